# The Python twin of matrix.zol: the same matrices from the same generator, held
# as lists of rows, multiplied with the same three loops, the same checksum.
import sys, time
size = int(sys.argv[1]) if len(sys.argv) > 1 else 170
t0 = time.perf_counter()

seed = 5
def random_int(n):
    global seed
    seed = seed * 2000 % 999983
    return seed % n + 1

def random_matrix(n):
    m = []
    for _ in range(n):
        row = []
        for _ in range(n):
            row.append(random_int(10))
        m.append(row)
    return m

def zero_matrix(n):
    return [[0] * n for _ in range(n)]

def multiply(a, b):
    n = len(a)
    c = zero_matrix(n)
    for i in range(n):
        for j in range(n):
            total = 0
            for k in range(n):
                total = total + a[i][k] * b[k][j]
            c[i][j] = total
    return c

a = random_matrix(size)
b = random_matrix(size)
c = multiply(a, b)
d = multiply(b, a)

checksum = 0
for m in (c, d):
    for row in m:
        for x in row:
            checksum = (checksum * 31 + x) % 1000003

print("matrix", time.perf_counter() - t0, checksum, 0)
