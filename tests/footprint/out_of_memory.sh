#!/usr/bin/env bash
# Running out of memory under an address-space limit (ulimit -v): every way of
# filling it raises no-memory, which a try catches and after which the script goes
# on, again and again; uncaught, the error is reported and the script ends with
# status 1; the console reports it and reads the next command. Nothing aborts.
# Usage: out_of_memory.sh ZOL_BINARY SANITIZED (ON in a sanitizer build, which
# reserves terabytes of shadow memory and so cannot run under any such limit:
# skipped, 77).
set -u
zol=$1
here=$(cd "$(dirname "$0")" && pwd)
source "$here/common.sh"
skip_if_sanitized "${2:-OFF}"

# The limit every case runs under: start-up takes about a third of it.
LIMIT_KIB=65536

# run SCRIPT [ARGS...]: the script's output, standard error and exit status under
# the limit. Without the collector's test modes: the stress mode copies the whole
# heap every few allocations, which for a heap filled to its limit takes minutes.
run() {
  printf 'Zol []\n%s\n' "$1" > "$work/script.zol"
  (ulimit -v "$LIMIT_KIB" && env -u ZOL_GC_STRESS -u ZOL_GC_RANDOM "$zol" "$work/script.zol" 2>&1 < /dev/null
   echo "exit $?")
}

# caught NAME FILL: FILL (code that never ends) runs in a try twice, the memory it
# held let go in between; each time the error is no-memory and the script goes on.
caught() {
  check "$1" "$(printf 'no-memory\nno-memory\nafter\nexit 0')" "$(run "
e: try [$2] print e/id
a: none recycle
e: try [$2] print e/id
a: none recycle
b: copy [] loop 1000 [append b copy \"x\"] print \"after\"")"
}

caught "small series in frames" "a: copy [] forever [append a make string! 100000]"
caught "big series" "a: copy [] forever [append a make string! 3000000]"
caught "many small series" "a: copy [] forever [append a copy \"abc\"]"
caught "one growing binary" "a: copy #{} forever [append a #{00000000000000000000000000000000}]"
caught "a file that never ends" "a: read/binary %/dev/zero"
caught "a child's output that never ends" "a: copy \"\" call/wait/output \"yes\" a"

# The handler runs with the heap still full of what the try built: the room given
# back at the raise is its memory, smaller than a frame under most of these limits,
# and a cycle the handler runs must not take it back. Where the heap ends against
# the limit moves with the binary's layout, hence a span of limits.
limits=$(seq 50000 1500 65000)
handler_runs=$(for limit in $limits; do
  LIMIT_KIB=$limit run '
e: try [a: none forever [a: reduce [a copy "abc"]]]
recycle h: copy [] loop 5000 [append h copy "handled"]
print e/id print length? h' | tr '\n' ' '
  echo
done)
check "a handler that runs a cycle with the heap full" \
  "$(for limit in $limits; do echo "no-memory 5000 exit 0 "; done)" "$handler_runs"

check "uncaught: reported, and the script ends" \
  "$(printf '*** Internal Error: not enough memory\nexit 1')" \
  "$(run 'a: copy [] forever [append a make string! 100000]' | grep -v '^\*\*\* \(Where\|Near\)')"

check "a script that never ends: the read is refused, nothing aborts" \
  "$(printf '*** Internal Error: not enough memory\nexit 1')" \
  "$( (ulimit -v "$LIMIT_KIB" && env -u ZOL_GC_STRESS -u ZOL_GC_RANDOM "$zol" /dev/zero < /dev/null 2>&1
       echo "exit $?") | grep -v '^\*\*\* \(Where\|Near\)\|^$')"

# The console reading piped commands: the error is reported, the next command runs,
# and the console ends as a failure.
check "the console goes on" "$(printf '*** Internal Error: not enough memory\nafter\nexit 1')" \
  "$( (ulimit -v "$LIMIT_KIB" &&
       printf 'a: copy [] forever [append a make string! 100000]\nprint "after"\n' |
       env -u ZOL_GC_STRESS -u ZOL_GC_RANDOM "$zol" 2>&1
       echo "exit $?") | grep '^\*\*\* Internal\|^after\|^exit')"

# An HTTP body that never ends, from the local test server.
coproc server { exec python3 "$here/../data/http_server.py" "$work/http.log"; }
read -r port <&"${server[0]}"
caught "an HTTP body that never ends" "a: read http://127.0.0.1:$port/endless"
exec {server[1]}>&-

finish out_of_memory
