# The Python twin of inventory.zol: the same events from the same generator replayed
# against a dict of quantities, each checked by a function that raises an exception
# (its reason the id the Zol side raises) and applied under try/except; the same
# counts and checksum.
import sys, time
scale = int(sys.argv[1]) if len(sys.argv) > 1 else 30
t0 = time.perf_counter()

seed = 53
def random_int(n):
    global seed
    seed = seed * 2000 % 999983
    return seed % n + 1

class Rejected(Exception):
    def __init__(self, reason, value):
        super().__init__(reason, value)
        self.reason = reason

stock = {}
for item in range(1, 501):
    stock[item] = 10 + random_int(40)

kinds = ["receive", "ship", "ship", "return"]
events = []
for _ in range(10000 * scale):
    kind = kinds[random_int(4) - 1]
    item = 500 + random_int(100) if random_int(50) == 1 else random_int(500)
    quantity = 0 if random_int(60) == 1 else random_int(12)
    events.append([kind, item, quantity])

def checked(event):
    held = stock.get(event[1])
    if held is None:
        raise Rejected("invalid-arg", event[1])
    if event[2] <= 0:
        raise Rejected("invalid-data", event[2])
    if event[0] == "ship":
        if event[2] > held:
            raise Rejected("out-of-range", event[2])
        return held - event[2]
    return held + event[2]

applied = 0
rejected = {}
for event in events:
    try:
        stock[event[1]] = checked(event)
    except Rejected as e:
        rejected[e.reason] = rejected.get(e.reason, 0) + 1
    else:
        applied = applied + 1

checksum = applied
for count in rejected.values():
    checksum = (checksum * 31 + count) % 1000003
for held in stock.values():
    checksum = (checksum * 31 + held) % 1000003

print("inventory", time.perf_counter() - t0, checksum, 0)
