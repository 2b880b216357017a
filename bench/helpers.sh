#!/usr/bin/env bash
# The library helpers in the loops scripts write, against Python 3 and Lua 5.4:
# building a million strings with rejoin (Python: str() and +; Lua: ..), counting
# the words of a million-word text with split and a map (Python: str.split and a
# dict; Lua: gmatch and a table), and a 1.25M-step loop summing i // 7 against the
# same loop with % (Python and Lua: %). The three programs run in turn, three
# rounds interleaved; the best time of each is printed with the ratios (Zol /
# peer; below 1: Zol is faster) and, for the loop, // against %.
# Usage: bench/helpers.sh [ZOL_BINARY] (default build-bench/zol, then build/zol).
source "$(dirname "$0")/setup.sh"

cat > "$work/helpers.py" <<'PY'
import time
start = time.perf_counter()
for i in range(1, 1000001):
    s = "item-" + str(i) + "-" + str(i * 2)
print("rejoin", time.perf_counter() - start)
vocabulary = ["alpha", "beta", "gamma", "delta", "epsilon", "zeta", "eta", "theta", "iota", "kappa"]
parts = []
for i in range(1, 1000001):
    parts.append(vocabulary[i % 10] + " ")
    if i % 7 == 0:
        parts.append("w" + str(i % 1000) + " ")
text = "".join(parts)
start = time.perf_counter()
counts = {}
for word in text.split(" "):
    counts[word] = counts.get(word, 0) + 1
print("words", time.perf_counter() - start)
start = time.perf_counter()
x = 0
for i in range(1, 1250001):
    x = x + i % 7
print("modulo", time.perf_counter() - start)
PY
cat > "$work/helpers.lua" <<'LUA'
local start = os.clock()
local s
for i = 1, 1000000 do s = "item-" .. i .. "-" .. i * 2 end
print("rejoin", os.clock() - start)
local vocabulary = {"alpha", "beta", "gamma", "delta", "epsilon", "zeta", "eta", "theta", "iota", "kappa"}
local parts = {}
for i = 1, 1000000 do
  parts[#parts + 1] = vocabulary[i % 10 + 1] .. " "
  if i % 7 == 0 then parts[#parts + 1] = "w" .. (i % 1000) .. " " end
end
local text = table.concat(parts)
start = os.clock()
local counts = {}
for word in string.gmatch(text, "([^ ]*) ") do counts[word] = (counts[word] or 0) + 1 end
print("words", os.clock() - start)
start = os.clock()
local x = 0
for i = 1, 1250000 do x = x + i % 7 end
print("modulo", os.clock() - start)
LUA

: > "$work/times"
for _ in 1 2 3; do
  "$zol" bench/helpers.zol | sed 's/^/zol /' >> "$work/times"
  /usr/bin/python3 "$work/helpers.py" | sed 's/^/python /' >> "$work/times"
  lua5.4 "$work/helpers.lua" | sed 's/^/lua /' >> "$work/times"
done
awk '
  { key = $1 " " $2; if (!(key in best) || $3 < best[key]) best[key] = $3 }
  END {
    split("rejoin words modulo", names, " ")
    for (i = 1; i <= 3; i++) {
      n = names[i]; z = best["zol " n]; p = best["python " n]; l = best["lua " n]
      printf "%-7s zol %.3f s  python %.3f s  lua %.3f s  zol/python %.2f  zol/lua %.2f\n", n, z, p, l, z / p, z / l
    }
    printf "loop with // against the same loop with %%: %.3f s / %.3f s = %.2f\n",
      best["zol modulo"], best["zol remainder"], best["zol modulo"] / best["zol remainder"]
  }' "$work/times"
