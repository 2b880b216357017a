#!/usr/bin/env bash
# Runs each program in this folder through the zol binary and checks its transcript
# against the program's .out file: once with the collector left alone and, when the
# suite runs under the collector's stress mode, once more under it (a moving
# collection at series allocations). A NodeRef or pointer that C++ code keeps
# stale across an allocation changes the stressed transcript or ends the process.
# Usage: run.sh ZOL_BINARY [PROGRAM.zol ...]; the stress stride and offset come
# from ZOL_GC_STRESS / ZOL_GC_STRESS_OFFSET (a plain suite leaves them unset, and
# the programs then run plain only: tools/test.sh runs the stressed suites), and
# PROGRAM_MODES="plain" leaves out the stressed runs even then.
set -u
zol=$1
shift
here=$(cd "$(dirname "$0")" && pwd)
[ $# -gt 0 ] || set -- "$here"/*.zol
stride=${ZOL_GC_STRESS:-0}
offset=${ZOL_GC_STRESS_OFFSET:-0}
modes=plain
[ "$stride" -gt 0 ] && modes="plain stress"
modes=${PROGRAM_MODES:-$modes}
passed=0 failed=0
for program in "$@"; do
  expected=${program%.zol}.out
  for mode in $modes; do
    if [ $mode = plain ]; then
      got=$(env -u ZOL_GC_STRESS -u ZOL_GC_STRESS_OFFSET -u ZOL_GC_RANDOM "$zol" < "$program" 2>&1; echo "exit $?")
    else
      got=$(env -u ZOL_GC_RANDOM ZOL_GC_STRESS="$stride" ZOL_GC_STRESS_OFFSET="$offset" "$zol" < "$program" 2>&1; echo "exit $?")
    fi
    if [ "$got" = "$(cat "$expected")" ]; then
      passed=$((passed + 1))
    else
      failed=$((failed + 1))
      echo "FAILED: $(basename "$program") ($mode)"
      diff <(printf '%s\n' "$got") "$expected" | head -20
    fi
  done
done
echo "programs: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
