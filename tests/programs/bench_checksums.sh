#!/usr/bin/env bash
# Runs one of the whole programs of bench/programs.sh at a small scale, as flat code
# and on the general path (ZOL_GENERAL_EVAL=1), and checks both checksums against
# the one its Python twin prints at that scale. The scales are large enough that
# every loop block and function of the program runs warm (compiled into flat code)
# and small enough that a run takes well under a second: a wrong result of flat
# code on the programs' paths, set-paths, refinements and loops changes the
# checksum. Verify mode passes through to both runs; the collector's stress and
# random modes do not: a stressed collection moves everything live, and with the
# bank's 5,000 objects one stressed run took ten minutes.
# Usage: bench_checksums.sh ZOL_BINARY PROGRAM.zol
set -u
zol=$1
program=$2
name=$(basename "$program" .zol)
case $name in
  heap|groupby|bank|roster|lru|anagrams|inventory|glob) scale=1 ;;
  matrix) scale=8 ;;
  editdistance|calc|states|csv) scale=2 ;;
  ladder|iterators) scale=3 ;;
  trees) scale=6 ;;
  *) echo "no small scale for $name: add one to $0"; exit 1 ;;
esac

# The checksum a run prints (the third word of its line), or the whole output when
# it printed no such line.
checksum() {   # command...
  local out
  out=$("$@" 2>&1)
  awk -v n="$name" '$1 == n { print $3; found = 1 } END { exit !found }' <<< "$out" || echo "$out"
}

unstressed="-u ZOL_GC_STRESS -u ZOL_GC_STRESS_OFFSET -u ZOL_GC_RANDOM"
expected=$(checksum /usr/bin/python3 "${program%.zol}.py" "$scale")
passed=0 failed=0
for mode in flat general; do
  if [ $mode = flat ]; then
    got=$(checksum env -u ZOL_GENERAL_EVAL $unstressed "$zol" "$program" "$scale")
  else
    got=$(checksum env $unstressed ZOL_GENERAL_EVAL=1 "$zol" "$program" "$scale")
  fi
  if [ "$got" = "$expected" ]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAILED: $name at scale $scale ($mode): python3 answers $expected, zol:"
    echo "$got" | head -20
  fi
done
echo "$name: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
