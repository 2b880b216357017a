#!/usr/bin/env bash
# Dropped chains go at the next cycle: a chain of 10,000 blocks, and one of 10,000
# objects, each link naming the one made before it. The collector takes any 4-byte
# word on the native stack that equals a live node's number, or that number times
# 8, for a reference; were node numbers small integers, a count, a length or an
# index left there would name some link and keep it, with every link before it,
# alive, in every run alike.
#
# The chain is made, and dropped, 300 calls deep with the collector off, and the
# cycle runs near the top of the stack, so that what the making left on the stack
# (real references among them) lies below the cycle's own frames, where no scan
# reads. A pointer kept there may still name a link by chance, one run in a few
# under the general path or AddressSanitizer, as its lower half (its address
# randomised) reads as a live node's number times 8: so each chain is tried in up
# to five processes, and it fails only when every one of them keeps more than a
# twentieth of the chain's nodes after the cycle. Without the collector's test
# modes, which change nothing of the numbering tested here: under stress in the
# AddressSanitizer build an object chain was kept in every process alike (12% or
# 69% of it, by offset), likely by a real reference left on the stack, since a node
# a cycle pins keeps its number while stress renumbers every other.
# An unoptimised build is skipped (77): its frames keep every local in memory until
# the function returns, so real references the making left there are still on the
# stack the cycle scans, whatever the numbering.
# Usage: dropped_chains.sh ZOL_BINARY [BUILD_TYPE]
set -u
zol=$1
if [ "${2:-}" = Debug ]; then
  echo "skipped: an unoptimised build keeps dead locals' references on the stack"
  exit 77
fi
here=$(cd "$(dirname "$0")" && pwd)
source "$here/common.sh"

# share LINK: the hundredths of a chain's nodes still in use after the cycle, the
# chain made by LINK (a function of the link before and the index).
share() {
  cat > "$work/chain.zol" <<ZOL
Zol []
nodes-in-use: func [/local n f] [n: 0  foreach f first stats/info [n: n + f/2]  n]
made-and-dropped: func [link [function!] /local chain] [
    recycle/off  chain: none  repeat i 10000 [chain: link chain i]  chain: none  nodes-in-use
]
deep: func [depth [integer!] link [function!]] [
    either depth > 0 [deep depth - 1 :link] [made-and-dropped :link]
]
before: (recycle nodes-in-use)
made: deep 300 $1
recycle/on  recycle
print to integer! (nodes-in-use - before) * 100 / (made - before)
ZOL
  env -u ZOL_GC_STRESS -u ZOL_GC_STRESS_OFFSET -u ZOL_GC_RANDOM "$zol" "$work/chain.zol" 2>&1
}

# goes NAME LINK: passes when one of five processes keeps at most a twentieth.
goes() {
  local shares="" got
  for try in 1 2 3 4 5; do
    got=$(share "$2")
    shares="$shares $got"
    if [[ $got =~ ^[0-9]+$ ]] && [ "$got" -lt 5 ]; then
      passed=$((passed + 1))
      return
    fi
  done
  failed=$((failed + 1))
  echo "FAILED: a dropped chain of $1 goes; hundredths kept in each try:$shares"
}

goes blocks 'func [next i] [reduce [next i]]'
goes objects "func [next i] [make object! reduce [to set-word! 'next next to set-word! 'value i]]"
goes "blocks, the link last" 'func [next i] [reduce [i next]]'
finish dropped_chains
