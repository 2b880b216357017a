#!/usr/bin/env bash
# Flat code against the general path (ZOL_GENERAL_EVAL=1) on code whose callee,
# object or comparator changes under a warm site: a global word switched between two
# functions, a list of function values made by func in a loop and called in turn, a
# table of handlers looked up by name, a function made again in the loop that calls
# it, an object's method replaced between calls, objects made from a prototype in a
# loop and asked through two methods, and sort/compare with a comparator chosen per
# round (bench/dynamic.zol). Each workload runs in a process of its own, timed inside,
# the two ways in turn, five rounds interleaved; the medians are printed with the
# ratio flat / general (below 1: flat code is faster), their geometric mean, and how
# many flat codes each workload made and dropped (ZOL_FLAT_STATS). Pin it to one
# core: taskset -c 5 bench/dynamic.sh.
# Usage: bench/dynamic.sh [ZOL_BINARY] (default build-bench/zol, then build/zol).
source "$(dirname "$0")/setup.sh"
source bench/peers.sh

workloads="switched made-list handlers remade method-replaced prototype comparators"
for _ in 1 2 3 4 5; do
  for w in $workloads; do
    run flat env -u ZOL_GENERAL_EVAL "$zol" bench/dynamic.zol $w
    run general env ZOL_GENERAL_EVAL=1 "$zol" bench/dynamic.zol $w
  done
done
for w in $workloads; do
  env -u ZOL_GENERAL_EVAL ZOL_FLAT_STATS=1 "$zol" bench/dynamic.zol $w 2>&1 >/dev/null |
    sed "s/^/$w /" >> "$work/codes"
done
awk "$times_awk"'
  END {
    nw = split(workloads, names, " ")
    product = 1
    printf "%-16s %9s %9s %13s\n", "workload", "flat s", "general s", "flat/general"
    for (i = 1; i <= nw; i++) {
      w = names[i]; f = median("flat " w, secs); g = median("general " w, secs)
      if (answer["flat " w] != answer["general " w])
        printf "%s: flat code answers %s, the general path %s\n", w, answer["flat " w], answer["general " w]
      printf "%-16s %9.3f %9.3f %13.2f\n", w, f, g, f / g
      product *= f / g
    }
    printf "%-16s %33.2f\n", "geometric mean", product ^ (1 / nw)
  }' workloads="$workloads" "$work/times"
echo "flat codes (ZOL_FLAT_STATS):"
cat "$work/codes"
