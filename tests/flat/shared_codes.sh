#!/usr/bin/env bash
# Copies of one method share one compiled code, and so do functions made again
# from one body: the counts ZOL_FLAT_STATS prints
# for a script that makes N objects from a prototype (and from objects made from
# it) and runs each one's method a few times, for two values of N. Every code the
# script makes past its first copy's would show as codes made growing with N; the
# copies attached to the shared code must grow by as many objects instead. A copy
# whose body was edited gets a code of its own: one code more, one copy fewer.
# Skipped (77) where no flat code runs (the general path) or where collections
# drop codes at will (the collector's stress and random modes).
# Usage: shared_codes.sh ZOL_BINARY
set -u
zol=$1
[ -n "${ZOL_GENERAL_EVAL:-}" ] || [ -n "${ZOL_GC_STRESS:-}" ] || [ -n "${ZOL_GC_RANDOM:-}" ] && exit 77
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The counts of one run: "BODIES ATTACHED ANSWER".
counts() {
  local objects=$1 edit=$2
  cat > "$work/s.zol" <<ZOL
Zol []
p: make object! [n: 0 bump: func [k] [n: n + k] twice: does [bump n]
  clamp: does [either n > 25 [n: n - 1] [if n < 0 [n: 0]]]]
q: make p [n: 1]
objects: copy []
repeat i $objects [append objects make either odd? i [p] [q] []]
$edit
foreach o objects [loop 3 [o/bump 2] loop 2 [o/twice] loop 2 [o/clamp]]
total: 0 foreach o objects [total: total + o/n]
print total
ZOL
  local out
  out=$(env -u ZOL_FLAT_STATS ZOL_FLAT_STATS=1 "$zol" "$work/s.zol" 2>&1) || { echo "run failed: $out"; exit 1; }
  local answer bodies attached
  answer=$(printf '%s\n' "$out" | head -1)
  bodies=$(printf '%s\n' "$out" | sed -n 's/.*made (\([0-9]*\) function bodies.*/\1/p')
  attached=$(printf '%s\n' "$out" | sed -n 's/.* \([0-9]*\) copies of methods attached.*/\1/p')
  echo "$bodies $attached $answer"
}

failed=0
expect() {
  if [ "$2" != "$3" ]; then
    echo "FAILED: $1: got $2, expected $3"
    failed=1
  fi
}

read -r b10 a10 t10 <<< "$(counts 10 '')"
read -r b60 a60 t60 <<< "$(counts 60 '')"
# Each object's n: 0 or 1, then 6 more, then doubled twice; past 25, one less at
# each clamp (its nested branch, inlined: each copy finds its own).
expect "answer of 10 objects" "$t10" $(( (5 * 24) + (5 * 26) ))
expect "answer of 60 objects" "$t60" $(( (30 * 24) + (30 * 26) ))
expect "codes made for 60 objects against 10" "$b60" "$b10"
expect "copies attached for 60 objects against 10" "$a60" $(( a10 + 3 * 50 ))

# Object 3's bump made to subtract: its n goes 0, -6, then stays 0 as it doubles.
read -r be ae te <<< "$(counts 10 "poke body-of :objects/3/bump 3 '-")"
expect "answer with one method edited" "$te" $(( t10 - 24 ))
expect "codes made with one method edited" "$be" $(( b10 + 1 ))
expect "copies attached with one method edited" "$ae" $(( a10 - 1 ))

# Object 4's clamp made to take 3 in its nested branch: 28, 25, 25.
read -r bn an tn <<< "$(counts 10 "poke pick body-of :objects/4/clamp 5 4 3")"
expect "answer with one nested branch edited" "$tn" $(( t10 - 1 ))
expect "codes made with one nested branch edited" "$bn" $(( b10 + 1 ))
expect "copies attached with one nested branch edited" "$an" $(( a10 - 1 ))

# Functions made by func from one body in a loop, each called once: the second
# one's run compiles the body, and every function made after keeps that code.
# "BODIES KEPT ANSWER".
made_again() {
  cat > "$work/f.zol" <<ZOL
Zol []
n: 0 repeat i $1 [f: func [x] [x + i] n: f n]
print n
ZOL
  local out
  out=$(env -u ZOL_FLAT_STATS ZOL_FLAT_STATS=1 "$zol" "$work/f.zol" 2>&1) || { echo "run failed: $out"; exit 1; }
  printf '%s %s %s\n' "$(printf '%s\n' "$out" | sed -n 's/.*made (\([0-9]*\) function bodies.*/\1/p')" \
    "$(printf '%s\n' "$out" | sed -n 's/.* \([0-9]*\) bodies made into a function again.*/\1/p')" \
    "$(printf '%s\n' "$out" | head -1)"
}
read -r fb10 fk10 fn10 <<< "$(made_again 10)"
read -r fb60 fk60 fn60 <<< "$(made_again 60)"
expect "answer of 60 functions" "$fn60" $(( 60 * 61 / 2 ))
expect "codes made for 60 functions against 10" "$fb60" "$fb10"
expect "functions that kept the code, 60 against 10" "$fk60" $(( fk10 + 50 ))

[ $failed -eq 0 ] && echo "shared codes: ok ($b10 codes, $a10 copies attached for 10 objects)"
exit $failed
