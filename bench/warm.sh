#!/usr/bin/env bash
# Workloads whose cost is memory rather than instructions, against Python 3 (and
# Lua 5.4 where it has the workload without libraries): reading a 100 MB file line
# by line (Python streaming with `for line in open(f)` and keeping every line with
# `f.readlines()`, as read/lines does), word frequencies over a 20 MB text (split
# into lines and words, counted in a map), parse with plain rules over a 20 MB log
# read in the same clock (Python: re over `open(f).read()`), six rounds of a block
# of 300,000 integers made and filled by append, a loop that copies a block of 100
# integers and drops it 500,000 times beside a live heap of a million strings
# (churn), and SHA-256 of the 100 MB file and of the 20 MB text already in memory. Each workload runs in a process of its own
# (bench/warm.zol, warm.py, warm.lua), timed inside from after its data is made,
# with /usr/bin/time's peak resident size; the programs run in turn, five rounds
# interleaved, and the medians are printed with the ratios (Zol / peer; below 1:
# Zol is faster) and, for the line reader, the memory `stats` reports in use at
# the end. The files are written once by Python with a fixed seed. Pin it to one
# core: taskset -c 5 bench/warm.sh.
# Usage: bench/warm.sh [ZOL_BINARY] (default build-bench/zol, then build/zol).
source "$(dirname "$0")/setup.sh"

/usr/bin/python3 - "$work" <<'PY'
import random, sys
d = sys.argv[1]
rng = random.Random(81)
words = ["alpha", "Beta", "gamma", "delta", "epsilon", "Zeta", "theta", "iota", "kappa",
         "lambda", "omicron", "sigma", "upsilon", "omega", "ipsum", "dolor", "amet", "café"]
def text(size, seed_words):
    out, n = [], 0
    while n < size:
        line = " ".join(rng.choice(seed_words) for _ in range(rng.randrange(1, 16)))
        out.append(line)
        n += len(line) + 1
    return "\n".join(out) + "\n"
open(d + "/lines.txt", "w", encoding="utf-8").write(text(100_000_000, words))
vocabulary = words + ["w%d" % i for i in range(200_000)]
open(d + "/words.txt", "w", encoding="utf-8").write(text(20_000_000, vocabulary))
lines, size = [], 0
while size < 20_000_000:
    line = "2026-12-12 id=%d user=%s status=%s bytes=%d\n" % (
        rng.randrange(10**6), rng.choice(words) + str(rng.randrange(1000)),
        rng.choice(["ok", "fail", "retry"]), rng.randrange(10**5))
    lines.append(line)
    size += len(line)
open(d + "/log.txt", "w", encoding="utf-8").write("".join(lines))
PY

source bench/peers.sh
for _ in 1 2 3 4 5; do
  run zol "$zol" bench/warm.zol "$work" lines
  run python /usr/bin/python3 bench/warm.py "$work" lines-stream
  run python /usr/bin/python3 bench/warm.py "$work" lines-kept
  run lua lua5.4 bench/warm.lua "$work" lines
  for w in words parse blocks churn sha-file sha-text; do
    run zol "$zol" bench/warm.zol "$work" $w
    run python /usr/bin/python3 bench/warm.py "$work" $w
    case $w in words|blocks|churn) run lua lua5.4 bench/warm.lua "$work" $w ;; esac
  done
done
# Python's lines-kept answers under its own name; the medians are the third of five.
sed -i 's/^python lines-stream /python lines /' "$work/times"
sort -k1,1 -k2,2 -k3,3g "$work/times" | awk "$times_awk"'
  function ratio(z, key) { return (key in count) ? sprintf("%.2f", z / median(key, secs)) : "-" }
  END {
    split("lines words parse blocks churn sha-file sha-text", names, " ")
    for (i = 1; i <= 7; i++) {
      n = names[i]; z = median("zol " n, secs)
      if (answer["zol " n] != answer["python " n])
        printf "%s: zol answers %s, python %s\n", n, answer["zol " n], answer["python " n]
      printf "%-9s zol %.3f s %5.0f MB  python %.3f s %5.0f MB  zol/python %s", n, z,
        median("zol " n, peaks) / 1024, median("python " n, secs), median("python " n, peaks) / 1024,
        ratio(z, "python " n)
      if (n == "lines")
        printf "  zol/readlines %s (%.0f MB)  zol peak/in use %.2f", ratio(z, "python lines-kept"),
          median("python lines-kept", peaks) / 1024,
          median("zol " n, peaks) * 1024 / inuse["zol " n]
      if (("lua " n) in count) printf "  zol/lua %s", ratio(z, "lua " n)
      printf "\n"
    }
  }'
