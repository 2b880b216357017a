# The Python side of bench/smallfiles.sh (see bench/smallfiles.zol): each file
# read whole (grep: and cut into its lines, all kept, as read/lines keeps them).
import os, sys, time
d, work, word = sys.argv[1] + "/", sys.argv[2], "needle"
t0 = time.perf_counter()
if work == "find":
    answer = 0
    for name in sorted(os.listdir(d)):
        with open(d + name, encoding="utf-8") as f:
            if word in f.read():
                answer += 1
else:
    found, lines = [], 0
    for name in sorted(os.listdir(d)):
        with open(d + name, encoding="utf-8") as f:
            for line in f.read().splitlines():
                lines += 1
                if word in line:
                    found.append(name)
    answer = lines * 1000 + len(found)
print(work, time.perf_counter() - t0, answer, 0)
