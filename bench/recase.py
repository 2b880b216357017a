# The Python side of bench/recase.sh (see bench/recase.zol): lines split,
# trimmed, split into words, copied upper- and lower-cased, then joined.
# The joined texts count one newline more, as the Zol side ends every line
# with one.
import sys, time
text = open(sys.argv[1] + "/recase.txt", encoding="utf-8").read()
t0 = time.perf_counter()
upper, lower = [], []
words = 0
for line in text.split("\n"):
    line = line.strip()
    words += len(line.split(" "))
    upper.append(line.upper())
    lower.append(line.lower())
length = len("\n".join(upper)) + 1
length += len("\n".join(lower)) + 1
print("recase", time.perf_counter() - t0, "%d/%d" % (words, length), 0)
