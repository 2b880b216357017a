#!/usr/bin/env bash
# Text operations against Python 3 and Lua 5.4, each timed alone on data prepared
# before its clock starts (bench/text.zol, text.py, text.lua): counting a word
# with a search loop and one search for an absent word, exactly and ignoring case
# (Python and Lua: lower the text, then search), replacing every match of a word,
# pulling one field from each line of a log with parse's thru and to (Python: re;
# Lua: gmatch), sorting 200k strings, and 200k string keys put into a map then
# read 5 times over. The data (a 10 MB text of words, a 20 MB log, the strings) is
# written once by Python with a fixed seed. The three programs run in turn, five
# rounds interleaved; the median of each is printed with the ratios (Zol / peer;
# below 1: Zol is faster). Pin it to one core: taskset -c 5 bench/text.sh.
# Usage: bench/text.sh [ZOL_BINARY] (default build-bench/zol, then build/zol).
source "$(dirname "$0")/setup.sh"

/usr/bin/python3 - "$work" <<'PY'
import random, sys
d = sys.argv[1]
rng = random.Random(68)
words = ["alpha", "Beta", "gamma", "delta", "epsilon", "Zeta", "theta", "iota", "kappa",
         "lambda", "omicron", "sigma", "upsilon", "omega", "ipsum", "dolor", "amet"]
out, size = [], 0
while size < 10_000_000:
    w = "lorem" if rng.random() < 0.01 else rng.choice(words)
    out.append(w)
    size += len(w) + 1
    if rng.random() < 0.1:
        out.append("\n")
open(d + "/text.txt", "w").write(" ".join(out))
lines, size = [], 0
while size < 20_000_000:
    line = "2026-12-12 id=%d user=%s status=%s bytes=%d\n" % (
        rng.randrange(10**6), rng.choice(words) + str(rng.randrange(1000)),
        rng.choice(["ok", "fail", "retry"]), rng.randrange(10**5))
    lines.append(line)
    size += len(line)
open(d + "/log.txt", "w").write("".join(lines))
letters = "abcdefghijklmnopqrstuvwxyz"
open(d + "/strings.txt", "w").write("\n".join(
    "".join(rng.choice(letters) for _ in range(rng.randrange(4, 20))) for _ in range(200_000)) + "\n")
PY

: > "$work/times"
for _ in 1 2 3 4 5; do
  "$zol" bench/text.zol "$work" | sed 's/^/zol /' >> "$work/times"
  /usr/bin/python3 bench/text.py "$work" | sed 's/^/python /' >> "$work/times"
  lua5.4 bench/text.lua "$work" | sed 's/^/lua /' >> "$work/times"
done
sort -k1,1 -k2,2 -k3,3g "$work/times" | awk '
  { key = $1 " " $2; times[key, ++count[key]] = $3; answer[key] = $4 }
  END {
    split("find-exact find-fold replace-all parse sort map", names, " ")
    for (i = 1; i <= 6; i++) {
      n = names[i]
      z = times["zol " n, 3]; p = times["python " n, 3]; l = times["lua " n, 3]
      if (answer["zol " n] != answer["python " n]) printf "%s: zol answers %s, python %s\n", n, answer["zol " n], answer["python " n]
      printf "%-11s zol %.3f s  python %.3f s  lua %.3f s  zol/python %.2f  zol/lua %.2f\n", n, z, p, l, z / p, z / l
    }
  }'
