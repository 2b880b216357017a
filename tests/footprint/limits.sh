#!/usr/bin/env bash
# The program under an address-space limit (ulimit -v), as containers and shared
# hosts set one: under 1 GiB it runs the test programs and keeps 12000 nested calls;
# under a smaller limit the stack is smaller and deep recursion ends in a
# stack-overflow error; under a limit too small to start it says so in one line on
# standard error and exits with status 71.
# Usage: limits.sh ZOL_BINARY SANITIZED (ON in a sanitizer build, which reserves
# terabytes of shadow memory and so cannot run under any such limit: skipped, 77).
set -u
zol=$1
here=$(cd "$(dirname "$0")" && pwd)
source "$here/common.sh"
skip_if_sanitized "${2:-OFF}"

# under KIB SCRIPT: the script's output, standard error and exit status under the
# limit (without the collector's test modes: what is tested is the reservations).
under() {
  printf 'Zol []\n%s\n' "$2" > "$work/script.zol"
  (ulimit -v "$1" && env -u ZOL_GC_STRESS -u ZOL_GC_RANDOM "$zol" "$work/script.zol" 2>&1
   echo "exit $?")
}

# Every test program, without the collector's stress mode.
if (ulimit -v 1048576 && PROGRAM_MODES=plain bash "$here/../programs/run.sh" "$zol") \
     > "$work/programs" 2>&1; then
  passed=$((passed + 1))
else
  failed=$((failed + 1))
  echo "FAILED: the test programs under 1 GiB"
  cat "$work/programs"
fi

nested='f: func [n] [either n = 0 [0] [1 + f n - 1]]
print f 12000
print f 10'
check "12000 nested calls under 1 GiB" "$(printf '12000\n10\nexit 0')" "$(under 1048576 "$nested")"
# 64 MiB leaves an 8 MiB stack; a recursion deeper than the value and frame stacks
# hold ends in the error the interpreter raises for any recursion too deep (on the
# native stack or on those), and the program goes on.
check "deep recursion under 64 MiB" "$(printf 'stack-overflow\n10\nexit 0')" \
  "$(under 65536 'f: func [n] [either n = 0 [0] [1 + f n - 1]]
e: try [f 100000]
print e/id
print f 10')"
# 12 MiB is more than the dynamic loader needs to map the program and less than
# start-up needs.
check "a limit too small to start" \
  "$(printf 'zol: cannot start: the address-space limit (ulimit -v) of 12288 KiB is too small\nexit 71')" \
  "$(under 12288 'print "started"')"

finish limits
