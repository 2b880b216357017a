#!/usr/bin/env bash
# 2,000 small files (2 to 6 KB of lines of words, a few holding the word
# "needle"), written once by Python with a fixed seed, listed, read and searched
# by Zol, Python 3 and Lua 5.4 (bench/smallfiles.zol, smallfiles.py,
# smallfiles.lua): find reads each file whole and looks for the word in it; grep
# reads each file as lines (all kept, as read/lines keeps them) and keeps the file
# of every line that holds the word. Each run is a process of its own, timed inside
# from the listing on (the files are in the page cache after the first round), with
# /usr/bin/time's peak resident size; seven rounds interleaved, the medians printed
# with the ratios (Zol / peer; below 1: Zol is faster). Pin it to one core:
# taskset -c 5 bench/smallfiles.sh.
# Usage: bench/smallfiles.sh [ZOL_BINARY] (default build-bench/zol, then build/zol).
source "$(dirname "$0")/setup.sh"
source bench/peers.sh

/usr/bin/python3 - "$work" <<'PY'
import os, random, sys
rng = random.Random(89)
words = ["alpha", "beta", "gamma", "delta", "error", "warning", "info", "debug", "kappa",
         "lambda", "omega", "sigma"]
d = os.path.join(sys.argv[1], "files")
os.makedirs(d)
for i in range(2000):
    size, out = rng.randrange(2000, 6000), []
    while sum(len(line) + 1 for line in out) < size:
        line = " ".join(rng.choice(words) for _ in range(rng.randrange(3, 12)))
        out.append(line + " needle" if rng.random() < 0.002 else line)
    open(os.path.join(d, "f%04d.txt" % i), "w").write("\n".join(out) + "\n")
PY

for _ in 1 2 3 4 5 6 7; do
  for w in find grep; do
    run zol "$zol" bench/smallfiles.zol "$work/files" $w
    run python /usr/bin/python3 bench/smallfiles.py "$work/files" $w
    run lua lua5.4 bench/smallfiles.lua "$work/files" $w
  done
done
report "find grep" "python lua"
