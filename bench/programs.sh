#!/usr/bin/env bash
# Whole programs as a user writes them every day, against Python 3: sixteen scripts
# in bench/programs/ (each NAME.zol with its twin NAME.py: the same algorithm, the
# same data from the same seeded generator, the same checksum printed), none of
# them tuned to the evaluator:
#   heap          shortest paths with a binary heap of [distance node] blocks
#   groupby       records grouped into a map of maps, updated through set-paths
#   matrix        matrix products over blocks of rows (a/:i/:k, c/:i/:j: sum)
#   editdistance  edit distances over a table of rows read and written by paths
#   bank          account objects with methods, `case`, `switch`, o/f: v
#   calc          a tokenizer and a recursive-descent calculator
#   ladder        breadth-first searches over maps of four-letter words
#   states        a `switch`/`case` state machine over text
#   csv           a character state machine: `foreach` over a text, `switch` on the state
#   glob          a wildcard matcher: a `case` of `any`/`all` type tests in a `while`
#   roster        records sorted by comparators that read fields by path (a/3 <> b/3)
#   trees         binary trees built by `reduce [make-tree d - 1 make-tree d - 1]`
#   lru           an LRU cache of node objects linked by fields, found in a map
#   anagrams      words grouped in a map keyed by their sorted letters (text keys)
#   iterators     pipelines of iterator objects and `compose`d functions made each round
#   inventory     events validated by errors raised with `cause-error`, caught by `try`
# Each runs in a process of its own, timed inside from its first line to its
# answer (start-up left out), in three ways: zol as it is (flat code), zol with
# ZOL_GENERAL_EVAL=1 (the general path alone) and /usr/bin/python3; ROUNDS rounds
# (default 5) interleaved, medians printed with the ratios and the peak resident
# sizes of all three. Every run's checksum must be Python's: a difference is
# printed and the script fails. Pin it to one core: taskset -c 5 bench/programs.sh.
# SCALE=n runs every program at that scale instead of its own default (a small one
# checks the answers quickly: SCALE=2 ROUNDS=1).
# Usage: bench/programs.sh [ZOL_BINARY] [PROGRAM...] (default build-bench/zol, then
# build/zol; every program).
source "$(dirname "$0")/setup.sh"
source bench/peers.sh
shift || true
every_program="heap groupby matrix editdistance bank calc ladder states"
every_program+=" csv glob roster trees lru anagrams iterators inventory"
programs=${*:-$every_program}
scale=${SCALE:-}
# An empty cache folder: start-up reads the console's history from it.
export XDG_CACHE_HOME=$work/cache

for _ in $(seq "${ROUNDS:-5}"); do
  for p in $programs; do
    run flat "$zol" "bench/programs/$p.zol" $scale
    run general env ZOL_GENERAL_EVAL=1 "$zol" "bench/programs/$p.zol" $scale
    run python /usr/bin/python3 "bench/programs/$p.py" $scale
  done
done

# Every run's answer is counted: a program whose runs gave more than one answer
# (any round, any way) fails the script.
awk -v programs="$programs" "$times_awk"'
  !(($2, $4) in distinct) { distinct[$2, $4] = 1; answers[$2]++ }
  END {
    printf "%-13s %8s %8s %8s %8s %8s %8s %7s %7s %7s\n", "program", "flat s", "general", "python",
           "flat/py", "gen/py", "flat/gen", "MB flat", "MB gen", "MB py"
    n = split(programs, names, " ")
    wrong = 0
    log_flat = 0; log_general = 0
    for (i = 1; i <= n; i++) {
      p = names[i]
      f = median("flat " p, secs); g = median("general " p, secs); y = median("python " p, secs)
      if (answers[p] > 1) {
        printf "%s: the answers differ: flat code %s, the general path %s, python %s\n", p,
               answer["flat " p], answer["general " p], answer["python " p]
        wrong = 1
      }
      printf "%-13s %8.3f %8.3f %8.3f %8.2f %8.2f %8.2f %7.0f %7.0f %7.0f\n", p, f, g, y, f / y,
             g / y, f / g, median("flat " p, peaks) / 1024, median("general " p, peaks) / 1024,
             median("python " p, peaks) / 1024
      log_flat += log(f / y); log_general += log(g / y)
    }
    printf "%-13s %8s %8s %8s %8.2f %8.2f %8.2f\n", "geomean", "", "", "", exp(log_flat / n),
           exp(log_general / n), exp((log_flat - log_general) / n)
    exit wrong
  }' "$work/times"
