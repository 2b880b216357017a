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
source bench/peers.sh

/usr/bin/python3 - "$work" <<'PY'
import random, sys
rng = random.Random(89)
cities = ["Lyon", "Oslo", "Lima", "Kyiv", "Pune", "Cork", "Bern", "Riga"]
with open(sys.argv[1] + "/records.txt", "w") as f:
    for i in range(1, 200001):
        f.write("%d\tn%d\t%d\t%s\n" % (i, rng.randrange(100000), rng.randrange(1000000), rng.choice(cities)))
PY

for _ in 1 2 3 4 5; do
  for w in compare stable; do
    run zol "$zol" bench/records.zol "$work/records.txt" $w
    run lua lua5.4 bench/records.lua "$work/records.txt" $w
    run python /usr/bin/python3 bench/records.py "$work/records.txt" $w
  done
done
report "compare stable" "lua python"
