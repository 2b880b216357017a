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
# Warm recursion through each loop native, whose block runs as flat code that calls
# the function, which runs the loop native again: the native stack runs low without
# a call of the general path between, and the program still gets the error.
for body in 'loop 1 [if n > 0 [f n - 1]]' 'repeat i 1 [if n > 0 [f n - 1]]' \
            'foreach x [1] [if n > 0 [f n - 1]]' 'forever [if n > 0 [f n - 1] break]' \
            'c: 0 while [c < 1] [c: c + 1 if n > 0 [f n - 1]]' 'until [if n > 0 [f n - 1] true]' \
            'b: [1] forall b [if n > 0 [f n - 1]]' 'remove-each x [1] [if n > 0 [f n - 1] false]'; do
  check "warm recursion through $body under 64 MiB" "$(printf 'stack-overflow\n2\nexit 0')" \
    "$(under 65536 "f: func [n /local c b] [$body 2]  f 2 f 2 f 2
e: try [f 30000]
print e/id
print f 2")"
done
# A recursion too deep ends at the same call whether its warm bodies run as flat
# code or on the general path (ZOL_GENERAL_EVAL=1): the same Where and Near, at the
# same depth. Without a limit the 1 GiB native stack holds the general path's
# recursion down to the value and frame stacks' end (a sanitizer build's would not).
# s2's and t2's bodies start with a set-path, which flat code does not follow, so the
# general path counts their levels in either mode.
deep='s: func [n] [k: k + 1 if n > 0 [s n - 1]]  s2: func [n] [c/1: c/1 + 1 if n > 0 [s2 n - 1]]
t: func [n] [k: k + 1 either n > 0 [1 + t n - 1] [0]]  t2: func [n] [c/1: c/1 + 1 either n > 0 [1 + t2 n - 1] [0]]
k: 0 c: [0] s 3 s 3 t 3 t 3
foreach [f g] [s s2 t t2] [
  k: 0 c/1: 0 e: try [do reduce [f 1000000]] try [do reduce [g 1000000]]
  print [e/id e/where mold e/near k k = c/1]
]'
printf 'Zol []\n%s\n' "$deep" > "$work/deep.zol"
check "a recursion too deep ends at the same call in both modes" \
  "$(ZOL_GENERAL_EVAL=1 "$zol" "$work/deep.zol" 2>&1)" "$(env -u ZOL_GENERAL_EVAL "$zol" "$work/deep.zol" 2>&1)"
# 12 MiB is more than the dynamic loader needs to map the program and less than
# start-up needs.
check "a limit too small to start" \
  "$(printf 'zol: cannot start: the address-space limit (ulimit -v) of 12288 KiB is too small\nexit 71')" \
  "$(under 12288 'print "started"')"

finish limits
