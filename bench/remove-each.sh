#!/usr/bin/env bash
# Times remove-each over n values (N, default 200000) with bodies that cannot see
# the series, which compact it in one pass, against /usr/bin/python3's list
# comprehension (a join for the text), both pinned to one core (CPU, default 2),
# in ROUNDS interleaved rounds (default 3); each side's figure is the median of its
# rounds, each round the median of five runs. Prints the seconds and the ratio Zol /
# Python (below 1: Zol is faster), then, with no peer, a body that reads the series
# (removals where they stand) at n / 10.
# Build first: cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release && ninja -C build-bench zol
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
zol=$(realpath "${ZOL:-$here/../build-bench/zol}")
n=${N:-200000}
cpu=${CPU:-2}
rounds=${ROUNDS:-3}
read -r -d '' python_side <<'PY' || true
import statistics, sys, time
n = int(sys.argv[1])
def median(make, run):
    times = []
    for _ in range(5):
        data = make()
        t = time.perf_counter(); run(data); times.append(time.perf_counter() - t)
    return statistics.median(times)
half, t = n // 2, [7, 8, 9, 10]
numbers = lambda: list(range(1, n + 1))
print("odd", median(numbers, lambda b: [x for x in b if x % 2 == 0]))
print("above", median(numbers, lambda b: [x for x in b if not x > half]))
print("find", median(numbers, lambda b: [x for x in b if x not in t]))
print("text", median(lambda: "abca" * (n // 4), lambda s: "".join([c for c in s if c != "a"])))
PY
runs=""
for _ in $(seq "$rounds"); do
  runs+=$(taskset -c "$cpu" "$zol" "$here/remove-each.zol" "$n" | sed "s/^/zol /")$'\n'
  runs+=$(taskset -c "$cpu" /usr/bin/python3 -c "$python_side" "$n" | sed "s/^/python /")$'\n'
done
/usr/bin/python3 - "$runs" "$n" <<'PY'
import statistics, sys
seconds = {}
for line in sys.argv[1].splitlines():
    if line.strip():
        side, name, value = line.split()
        seconds.setdefault(name, {}).setdefault(side, []).append(float(value))
n = int(sys.argv[2])
print("%-14s %10s %10s %7s" % ("body (n=%d)" % n, "zol s", "python s", "ratio"))
for name, sides in seconds.items():
    z = statistics.median(sides["zol"])
    if "python" in sides:
        p = statistics.median(sides["python"])
        print("%-14s %10.5f %10.5f %7.2f" % (name, z, p, z / p))
    else:
        print("%-14s %10.5f  (n / 10, no peer)" % (name, z))
PY
