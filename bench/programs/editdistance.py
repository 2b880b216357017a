# The Python twin of editdistance.zol: the same pairs of strings from the same
# generator, the same table of rows filled cell by cell, the same checksum.
import sys, time
scale = int(sys.argv[1]) if len(sys.argv) > 1 else 120
t0 = time.perf_counter()

seed = 3
def random_int(n):
    global seed
    seed = seed * 2000 % 999983
    return seed % n + 1

alphabet = "acgt"
def random_text(n):
    s = []
    for _ in range(n):
        s.append(alphabet[random_int(4) - 1])
    return "".join(s)

def mutate(s):
    out = []
    for c in s:
        k = random_int(24)
        if k == 1:
            out.append(alphabet[random_int(4) - 1])
        elif k == 2:
            pass
        elif k == 3:
            out.append(c)
            out.append(c)
        else:
            out.append(c)
    return "".join(out)

def distance(s, t):
    m = len(s)
    n = len(t)
    d = [[0] * (n + 1) for _ in range(m + 1)]
    for i in range(m + 1):
        d[i][0] = i
    for j in range(n + 1):
        d[0][j] = j
    for i in range(1, m + 1):
        for j in range(1, n + 1):
            cost = 0 if s[i - 1] == t[j - 1] else 1
            d[i][j] = min(d[i - 1][j - 1] + cost, min(d[i - 1][j] + 1, d[i][j - 1] + 1))
    return d[m][n]

checksum = 0
for _ in range(scale):
    original = random_text(100 + random_int(40))
    changed = mutate(original)
    checksum = (checksum * 31 + distance(original, changed)) % 1000003

print("editdistance", time.perf_counter() - t0, checksum, 0)
