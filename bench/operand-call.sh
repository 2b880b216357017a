#!/usr/bin/env bash
# The cost of an operator whose right operand is a call, and of the loops around it:
# instructions per iteration of small loops (callgrind on N and 2N iterations, the
# difference over N, so that start-up drops out), then wall times of the map
# workload (200k string keys, 5 x 200k `total: total + select m k`) with each binary
# in turn, pinned to one core. Usage: bench/operand-call.sh BEFORE AFTER [ROUNDS]
# (release binaries of zol).
set -euo pipefail
before=$1 after=$2 rounds=${3:-5}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

loop_script() {   # name iterations setup body
  printf 'Zol []\n%s\nloop %s [%s]\n' "$3" "$2" "$4" > "$dir/$1-$2.zol"
}
declare -A setup body
setup[select]='s: "abc" n: make map! ["abc" 1] total: 0'; body[select]='total: total + select n s'
setup[length]='s: "abcdef" x: 0';                         body[length]='x: x + length? s'
setup[plus]='total: 0';                                    body[plus]='total: total + 1'
setup[call]='f: func [a] [a] x: 0';                        body[call]='x: x + f 1'
names=(select length plus call)
for name in "${names[@]}"; do
  loop_script "$name" 100000 "${setup[$name]}" "${body[$name]}"
  loop_script "$name" 200000 "${setup[$name]}" "${body[$name]}"
done

refs() {   # binary script
  valgrind --tool=callgrind --callgrind-out-file=/dev/null "$1" "$2" 2>&1 |
    awk '/refs:/ {gsub(",", "", $NF); print $NF}'
}
printf "%-8s %-34s %8s %8s\n" loop body before after
for name in "${names[@]}"; do
  row=()
  for zol in "$before" "$after"; do
    a=$(taskset -c 4 bash -c "$(declare -f refs); refs $zol $dir/$name-100000.zol")
    b=$(taskset -c 4 bash -c "$(declare -f refs); refs $zol $dir/$name-200000.zol")
    row+=($(( (b - a) / 100000 )))
  done
  printf "%-8s %-34s %8s %8s\n" "$name" "${body[$name]}" "${row[0]}" "${row[1]}"
done

cat > "$dir/map.zol" <<'EOF'
Zol []
keys: make block! 200000
repeat i 200000 [append keys rejoin ["key-" i * 7919 // 1000003]]
m: make map! 200000
foreach k keys [put m k 1]
t1: now/precise
total: 0
loop 5 [foreach k keys [total: total + select m k]]
print difference now/precise t1
EOF
echo "map selects, seconds (interleaved rounds, taskset -c 4): before / after"
for ((r = 0; r < rounds; r++)); do
  echo "$(taskset -c 4 "$before" "$dir/map.zol") / $(taskset -c 4 "$after" "$dir/map.zol")"
done
