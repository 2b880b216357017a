# The Python twin of trees.zol: the same trees of two-element lists, made and counted
# by the same recursive functions, at the same depths; the same checksum.
import sys, time
scale = int(sys.argv[1]) if len(sys.argv) > 1 else 14
t0 = time.perf_counter()

def make_tree(depth):
    if depth == 0:
        return [None, None]
    return [make_tree(depth - 1), make_tree(depth - 1)]

def check(tree):
    if tree[0] is None:
        return 1
    return 1 + check(tree[0]) + check(tree[1])

checksum = check(make_tree(scale + 1))
long_lived = make_tree(scale)
depth = 4
while depth <= scale:
    total = 0
    iterations = 1
    for _ in range(scale - depth + 4):
        iterations = iterations * 2
    for _ in range(iterations):
        total = total + check(make_tree(depth))
    checksum = (checksum * 31 + total) % 1000003
    depth = depth + 2
checksum = (checksum * 31 + check(long_lived)) % 1000003

print("trees", time.perf_counter() - t0, checksum, 0)
