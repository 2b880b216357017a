# The Python twin of lru.zol: the same cache of node objects (a class with key,
# value, prev and next) in a dict and a doubly linked list with two sentinels, the
# same requests from the same generator; the same checksum.
import sys, time
scale = int(sys.argv[1]) if len(sys.argv) > 1 else 40
t0 = time.perf_counter()

seed = 41
def random_int(n):
    global seed
    seed = seed * 2000 % 999983
    return seed % n + 1

class Node:
    def __init__(self, key=None, value=None):
        self.key = key
        self.value = value
        self.prev = None
        self.next = None

capacity = 2000
cache = {}
front = Node()
back = Node()
front.next = back
back.prev = front
hits = misses = evicted = 0

def unlink(n):
    n.prev.next = n.next
    n.next.prev = n.prev

def push_front(n):
    n.next = front.next
    n.prev = front
    front.next.prev = n
    front.next = n

def fetch(k):
    global hits, misses, evicted
    n = cache.get(k)
    if n is not None:
        hits = hits + 1
        unlink(n)
    else:
        misses = misses + 1
        n = Node(k, k * 7919 % 10007)
        cache[k] = n
        if capacity < len(cache):
            evicted = evicted + 1
            del cache[back.prev.key]
            unlink(back.prev)
    push_front(n)
    return n.value

total = 0
for _ in range(10000 * scale):
    k = random_int(100000) if random_int(5) == 1 else random_int(3000)
    total = (total + fetch(k)) % 1000003

order = 0
n = front.next
while n is not back:
    order = (order * 31 + n.key) % 1000003
    n = n.next
checksum = 0
for n in [hits, misses, evicted, total, order]:
    checksum = (checksum * 1000 + n) % 1000003

print("lru", time.perf_counter() - t0, checksum, 0)
