#!/usr/bin/env bash
# Instructions per call of the library helpers, counted by callgrind: for each
# expression, a loop of 20 000 steps assigning it against the same loop assigning
# a constant; the difference over 20 000 is printed. Start-up and the loop itself
# are in both runs and cancel out.
# Usage: bench/helpers-calls.sh [ZOL_BINARY] (default build-bench/zol, then build/zol).
source "$(dirname "$0")/setup.sh"
steps=20000

# Each row: the expression, evaluated with i the step, b a block, s a string.
calls=(
  'rejoin ["item-" i "-"]'
  'rejoin ["item-" i "-" i * 2]'
  'integer? i'
  'series? b'
  'to-integer s'
  'to-string i'
  'sum b'
  'extract b 2'
  'collect [keep i]'
  'collect [repeat j 10 [keep j]]'
  'empty? b'
)

instructions() {   # the program's total instructions
  cat > "$work/run.zol" <<ZOL
Zol []
b: [1 2 3 4] s: "12"
repeat i $steps [x: $1]
ZOL
  valgrind --tool=callgrind --callgrind-out-file="$work/out" "$zol" "$work/run.zol" \
    > /dev/null 2>&1
  awk '/^summary:/ { print $2 }' "$work/out"
}

base=$(instructions 0)
for call in "${calls[@]}"; do
  total=$(instructions "$call")
  printf '%-32s %8d\n' "$call" $(( (total - base) / steps ))
done
