# The Python twin of iterators.zol: the same pipelines made in each round, iterator
# objects of four classes, each with a `next` method answering None at the end; the
# mapping and filter functions made for the round by functions that return lambdas;
# the same checksum.
import sys, time
scale = int(sys.argv[1]) if len(sys.argv) > 1 else 150
t0 = time.perf_counter()

seed = 47
def random_int(n):
    global seed
    seed = seed * 2000 % 999983
    return seed % n + 1

class Counting:
    def __init__(self, first, last):
        self.current = first - 1
        self.last = last
    def next(self):
        if self.current < self.last:
            self.current = self.current + 1
            return self.current
        return None

class Mapping:
    def __init__(self, source, fn):
        self.source = source
        self.fn = fn
    def next(self):
        v = self.source.next()
        if v is None:
            return None
        return self.fn(v)

class Filtering:
    def __init__(self, source, keep):
        self.source = source
        self.keep = keep
    def next(self):
        while True:
            v = self.source.next()
            if v is None:
                return None
            if self.keep(v):
                return v

class Taking:
    def __init__(self, source, left):
        self.source = source
        self.left = left
    def next(self):
        if self.left > 0:
            self.left = self.left - 1
            return self.source.next()
        return None

def scaled_by(k):
    return lambda x: x * k + 1

def multiple_of(k):
    return lambda x: x % k == 0

checksum = 0
for _ in range(100 * scale):
    start = random_int(100)
    numbers = Counting(start, start + 150)
    mapped = Mapping(numbers, scaled_by(random_int(7)))
    kept = Filtering(mapped, multiple_of(1 + random_int(4)))
    firsts = Taking(kept, 5 + random_int(30))
    total = 0
    while True:
        v = firsts.next()
        if v is None:
            break
        total = total + v
    checksum = (checksum * 31 + total) % 1000003

print("iterators", time.perf_counter() - t0, checksum, 0)
