#!/usr/bin/env bash
# A steady workload keeps its heap: an LRU cache of 2,000 node objects, found in a
# map and linked from the most recently used to the least, whose oldest node goes
# (removed from the map and unlinked) at each miss once it is full. Its live data
# stays the same from the first 20,000 misses on, so its frames must not grow after
# them by as much as one frame (the test fails at 1 MB; frames are 2 MB).
# Two faults grew them: the map's table, rebuilt every few thousand removals with
# the collector held off, took a new frame whenever the frames happened to be full
# where a cycle would have freed room; and the collector's own fresh frames, read
# by the stack scan, held a stale reference to an evicted node, which names the
# node evicted after it, and so on, so that a cycle kept every node evicted since.
# Without the collector's test modes: stress moves every buffer at each chance and
# random mode runs cycles where the workload would not.
# Usage: steady_cache.sh ZOL_BINARY
set -u
zol=$1
here=$(cd "$(dirname "$0")" && pwd)
source "$here/common.sh"

cat > "$work/cache.zol" <<'ZOL'
Zol []
seed: 41
random-int: func [n] [seed: seed * 2000 // 999983  seed // n + 1]
node: make object! [key: none value: none prev: none next: none]
cache: make map! []
front: make node []
back: make node []
front/next: back
back/prev: front
misses: 0
settled: none
unlink: func [n] [n/prev/next: n/next  n/next/prev: n/prev]
push-front: func [n] [
    n/next: front/next  n/prev: front  front/next/prev: n  front/next: n
]
fetch: func [k /local n] [
    either n: select cache k [unlink n] [
        misses: misses + 1
        n: make node [key: k  value: k * 7919 // 10007]
        put cache k n
        if 2000 < length? cache [remove/key cache back/prev/key  unlink back/prev]
    ]
    push-front n
]
frame-bytes: does [pick stats/info 4]
loop 400000 [
    fetch either 1 = random-int 5 [random-int 100000] [random-int 3000]
    if all [none? settled  misses = 20000] [settled: frame-bytes]
]
print [to integer! frame-bytes - settled / 1024 misses]
ZOL

got=$(env -u ZOL_GC_STRESS -u ZOL_GC_STRESS_OFFSET -u ZOL_GC_RANDOM "$zol" "$work/cache.zol" 2>&1)
if [[ $got =~ ^(-?[0-9]+)\ 236306$ ]] && [ "${BASH_REMATCH[1]}" -lt 1024 ]; then
  passed=$((passed + 1))
else
  failed=$((failed + 1))
  echo "FAILED: the frames grew by less than 1 MB (KB grown, misses): $got"
fi
finish steady_cache
