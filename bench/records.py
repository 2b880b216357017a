# The Python side of bench/records.sh (see bench/records.zol): sorted() with a key
# function, which runs no Python code per comparison; the same order for both
# sorts (Python's sort is stable).
import sys, time
path, work = sys.argv[1], sys.argv[2]
records = []
with open(path, encoding="utf-8") as f:
    for line in f:
        i, name, score, city = line.rstrip("\n").split("\t")
        records.append([int(i), name, int(score), city])
data = list(records)
t0 = time.perf_counter()
data = sorted(data, key=lambda r: r[2])
seconds = time.perf_counter() - t0
field = 0 if work == "stable" else 2
total = sum(r[field] % 1000 * ((i + 1) % 7) for i, r in enumerate(data))
print(work, seconds, total, 0)
