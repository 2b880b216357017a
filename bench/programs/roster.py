# The Python twin of roster.zol: the same 4,000 records (lists) from the same
# generator, sorted by the same three comparators (functools.cmp_to_key), the same
# checksum of the orders.
import sys, time
from functools import cmp_to_key
scale = int(sys.argv[1]) if len(sys.argv) > 1 else 28
t0 = time.perf_counter()

seed = 37
def random_int(n):
    global seed
    seed = seed * 2000 % 999983
    return seed % n + 1

departments = ["sales", "support", "research", "legal", "finance", "marketing", "design",
               "operations", "training", "security", "facilities", "purchasing"]
syllables = ["ka", "lo", "mi", "ne", "ru", "sa", "ti", "vo", "ze", "an", "el", "or"]
def new_name():
    return "".join(syllables[random_int(12) - 1] for _ in range(2 + random_int(3)))
records = []
for id in range(1, 4001):
    name = new_name()
    department = departments[random_int(12) - 1]
    salary = 1000 * random_int(90)
    records.append([id, name, department, salary, 19 + random_int(47)])

def by_department(a, b):
    if a[2] != b[2]:
        return -1 if a[2] < b[2] else 1
    if a[3] != b[3]:
        return -1 if a[3] > b[3] else 1
    return -1 if a[0] < b[0] else 1

def by_age(a, b):
    if a[4] != b[4]:
        return -1 if a[4] < b[4] else 1
    if a[1] != b[1]:
        return -1 if a[1] < b[1] else 1
    return -1 if a[0] < b[0] else 1

def by_salary(a, b):
    if a[3] == b[3]:
        return -1 if a[0] > b[0] else 1
    return -1 if a[3] < b[3] else 1

def order_hash(ordered):
    h = 0
    for r in ordered:
        h = (h * 31 + r[0]) % 1000003
    return h

checksum = 0
for _ in range(scale):
    for compare in [by_department, by_age, by_salary]:
        ordered = sorted(records, key=cmp_to_key(compare))
        checksum = (checksum * 7 + order_hash(ordered)) % 1000003

print("roster", time.perf_counter() - t0, checksum, 0)
