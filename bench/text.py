# The text benchmark's Python side (run by bench/text.sh): the operations of
# bench/text.zol, each timed alone on data made before its clock starts.
import re, sys, time
d = sys.argv[1]
text = open(d + "/text.txt", encoding="utf-8").read()

# The search loop both find timings share: count a word, then look for an absent one.
def count_word(hay):
    n, at = 0, hay.find("lorem")
    while at >= 0:
        n += 1
        at = hay.find("lorem", at + 5)
    hay.find("zyxwvutsr")
    return n

t0 = time.perf_counter()
n = count_word(text)
print("find-exact", time.perf_counter() - t0, n)

t0 = time.perf_counter()
n = count_word(text.lower())
print("find-fold", time.perf_counter() - t0, n)

t0 = time.perf_counter()
copied = text.replace("lorem", "ipsum!")
print("replace-all", time.perf_counter() - t0, len(copied))

log = open(d + "/log.txt", encoding="utf-8").read()
t0 = time.perf_counter()
users = re.findall(r"user=([^ ]*) ", log)
print("parse", time.perf_counter() - t0, len(users))

strings = [s for s in open(d + "/strings.txt", encoding="utf-8").read().split("\n") if s]
t0 = time.perf_counter()
strings.sort()
print("sort", time.perf_counter() - t0, len(strings))

keys = ["key-" + str(i * 7919 % 1000003) for i in range(1, 200001)]
t0 = time.perf_counter()
m = {}
for k in keys:
    m[k] = 1
total = 0
for _ in range(5):
    for k in keys:
        total += m[k]
print("map", time.perf_counter() - t0, total)
