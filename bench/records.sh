#!/usr/bin/env bash
# A sort of 200,000 records (blocks of four fields: id, name, score, city) with a
# compare function that reads the score by path, against Lua 5.4's table.sort with
# a comparator and Python 3's sorted() with a key function (which runs no Python
# code per comparison): `sort/compare` (compare) and `sort/stable/compare` (stable;
# Lua breaks ties by id, which gives the stable order). Each program reads the
# records (written once by Python with a fixed seed) before its clock starts and
# sorts a copy of them (bench/records.zol, records.py, records.lua), in a process
# of its own with /usr/bin/time's peak resident size; five rounds interleaved, the
# medians printed with the ratios (Zol / peer; below 1: Zol is faster). Pin it to
# one core: taskset -c 5 bench/records.sh.
# Usage: bench/records.sh [ZOL_BINARY] (default build-bench/zol, then build/zol).
source "$(dirname "$0")/setup.sh"

/usr/bin/python3 - "$work" <<'PY'
import random, sys
rng = random.Random(89)
cities = ["Lyon", "Oslo", "Lima", "Kyiv", "Pune", "Cork", "Bern", "Riga"]
with open(sys.argv[1] + "/records.txt", "w") as f:
    for i in range(1, 200001):
        f.write("%d\tn%d\t%d\t%s\n" % (i, rng.randrange(100000), rng.randrange(1000000), rng.choice(cities)))
PY

# Runs one program on one sort and appends "peer sort seconds answer in-use
# peak-kB" to the times.
run() {
  local peer=$1
  shift
  /usr/bin/time -f %M -o "$work/peak" "$@" > "$work/out"
  echo "$peer $(cat "$work/out") $(cat "$work/peak")" >> "$work/times"
}

: > "$work/times"
for _ in 1 2 3 4 5; do
  for w in compare stable; do
    run zol "$zol" bench/records.zol "$work/records.txt" $w
    run lua lua5.4 bench/records.lua "$work/records.txt" $w
    run python /usr/bin/python3 bench/records.py "$work/records.txt" $w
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
    split("compare stable", names, " ")
    for (i = 1; i <= 2; i++) {
      n = names[i]; z = median("zol " n, secs); l = median("lua " n, secs); p = median("python " n, secs)
      if (answer["zol " n] != answer["lua " n] || answer["zol " n] != answer["python " n])
        printf "%s: zol answers %s, lua %s, python %s\n", n, answer["zol " n], answer["lua " n], answer["python " n]
      printf "%-8s zol %.3f s %4.0f MB  lua %.3f s %4.0f MB  python %.3f s %4.0f MB  zol/lua %.2f  zol/python %.2f\n",
        n, z, median("zol " n, peaks) / 1024, l, median("lua " n, peaks) / 1024,
        p, median("python " n, peaks) / 1024, z / l, z / p
    }
  }' "$work/times"
