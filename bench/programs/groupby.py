# The Python twin of groupby.zol: the same records from the same generator, grouped
# into a dict of dicts of [count, quantity, revenue] lists updated in place, then
# the same report in key order and the same checksum.
import sys, time
scale = int(sys.argv[1]) if len(sys.argv) > 1 else 30
t0 = time.perf_counter()

seed = 11
def random_int(n):
    global seed
    seed = seed * 2000 % 999983
    return seed % n + 1

regions = ["north", "south", "east", "west", "centre", "islands", "coast", "hills"]
products = ["item-%d" % i for i in range(1, 61)]

records = []
for _ in range(10000 * scale):
    records.append([regions[random_int(8) - 1], products[random_int(60) - 1],
                    random_int(20), random_int(5000)])

groups = {}
for record in records:
    by_product = groups.get(record[0])
    if by_product is None:
        by_product = groups[record[0]] = {}
    r = by_product.get(record[1])
    if r:
        r[0] = r[0] + 1
        r[1] = r[1] + record[2]
        r[2] = r[2] + record[2] * record[3]
    else:
        by_product[record[1]] = [1, record[2], record[2] * record[3]]

checksum = 0
for region in sorted(groups):
    for product in sorted(groups[region]):
        r = groups[region][product]
        checksum = (checksum * 7 + r[0] + r[1] + r[2] % 1000003) % 1000003

print("groupby", time.perf_counter() - t0, checksum, 0)
