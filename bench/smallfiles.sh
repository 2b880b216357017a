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

# Runs one program on one workload and appends "peer workload seconds answer
# in-use peak-kB" to the times.
run() {
  local peer=$1
  shift
  /usr/bin/time -f %M -o "$work/peak" "$@" > "$work/out"
  echo "$peer $(cat "$work/out") $(cat "$work/peak")" >> "$work/times"
}

: > "$work/times"
for _ in 1 2 3 4 5 6 7; do
  for w in find grep; do
    run zol "$zol" bench/smallfiles.zol "$work/files" $w
    run python /usr/bin/python3 bench/smallfiles.py "$work/files" $w
    run lua lua5.4 bench/smallfiles.lua "$work/files" $w
  done
done
awk '
  { key = $1 " " $2; n = ++count[key]; secs[key, n] = $3; answer[key] = $4; peaks[key, n] = $6 }
  function median(key, table,   i, j, v, a) {
    for (i = 1; i <= count[key]; i++) a[i] = table[key, i]
    for (i = 1; i <= count[key]; i++) for (j = i + 1; j <= count[key]; j++)
      if (a[j] < a[i]) { v = a[i]; a[i] = a[j]; a[j] = v }
    return a[int((count[key] + 1) / 2)]
  }
  END {
    split("find grep", names, " ")
    for (i = 1; i <= 2; i++) {
      n = names[i]; z = median("zol " n, secs); p = median("python " n, secs); l = median("lua " n, secs)
      if (answer["zol " n] != answer["python " n] || answer["zol " n] != answer["lua " n])
        printf "%s: zol answers %s, python %s, lua %s\n", n, answer["zol " n], answer["python " n], answer["lua " n]
      printf "%-5s zol %.3f s %3.0f MB  python %.3f s %3.0f MB  lua %.3f s %3.0f MB  zol/python %.2f  zol/lua %.2f\n",
        n, z, median("zol " n, peaks) / 1024, p, median("python " n, peaks) / 1024,
        l, median("lua " n, peaks) / 1024, z / p, z / l
    }
  }' "$work/times"
