# The Python side of bench/warm.sh: the workload named by the second argument on
# the files in the folder named by the first (see bench/warm.zol). lines-stream
# reads line by line, lines-kept keeps every line as the Zol side does.
import hashlib, re, sys, time
d, work = sys.argv[1], sys.argv[2]

def report(t0, answer):
    print(work, time.perf_counter() - t0, answer, 0)

if work == "lines-stream":
    t0 = time.perf_counter()
    n = 0
    with open(d + "/lines.txt", encoding="utf-8", errors="replace") as f:
        for line in f:
            n += len(line.rstrip("\r\n"))
    report(t0, n)
elif work == "lines-kept":
    t0 = time.perf_counter()
    n = 0
    with open(d + "/lines.txt", encoding="utf-8", errors="replace") as f:
        for line in f.readlines():
            n += len(line.rstrip("\r\n"))
    report(t0, n)
elif work == "words":
    text = open(d + "/words.txt", encoding="utf-8").read()
    t0 = time.perf_counter()
    counts = {}
    for line in text.split("\n"):
        for w in line.split(" "):
            counts[w] = counts.get(w, 0) + 1
    report(t0, len(counts))
elif work == "parse":
    t0 = time.perf_counter()
    n = len(re.findall(r"user=([^ ]*) ", open(d + "/log.txt", encoding="utf-8").read()))
    report(t0, n)
elif work == "blocks":
    t0 = time.perf_counter()
    for _ in range(6):
        b = []
        for i in range(1, 300001):
            b.append(i)
    report(t0, len(b))
elif work == "churn":
    keep = []
    for i in range(1, 1000001):
        keep.append("kept-" + str(i))
    b = list(range(1, 101))
    t0 = time.perf_counter()
    for _ in range(500000):
        c = b[:]
    report(t0, len(c))
elif work == "sha-file":
    t0 = time.perf_counter()
    with open(d + "/lines.txt", "rb") as f:
        digest = hashlib.file_digest(f, "sha256").hexdigest().upper()
    report(t0, digest)
elif work == "sha-text":
    text = open(d + "/words.txt", encoding="utf-8").read()
    t0 = time.perf_counter()
    digest = hashlib.sha256(text.encode()).hexdigest().upper()
    report(t0, digest)
