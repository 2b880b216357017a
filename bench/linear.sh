#!/usr/bin/env bash
# Times, at four sizes n, 2n, 4n and 8n, operations that must grow linearly:
# remove-each over a block (its body a native, or a call of a function), the set
# operations on blocks of texts (distinct values and values repeated about eight
# times) and on texts, making many small objects (plain, and from a prototype with
# a method), calls of a function that raises an error caught by try on every
# third call, replace/all on a block and with a
# parse rule on a text, and find of a text in a block of texts, against the same
# work in /usr/bin/python3 (a list comprehension; dict.fromkeys and sets, which
# keep the order the set operations keep; class instances; re.sub; list.index). Each figure is the
# best of three rounds. Prints the times at each size, the growth exponent of each
# side (the slope of log time over log size from n to 8n) and the ratio Zol /
# Python at 8n (below 1: Zol is faster).
# Build first: cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release && ninja -C build-bench zol
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
zol=$(realpath "${ZOL:-$here/../build-bench/zol}")
base=${LINEAR_BASE:-25000}
read -r -d '' python_side <<'PY' || true
import random, sys, time
n = int(sys.argv[1])
rng = random.Random(1)
def best(make, run):
    least = None
    for _ in range(3):
        data = make()
        t = time.perf_counter(); run(data); t = time.perf_counter() - t
        least = t if least is None or t < least else least
    return least
def texts(count, top):
    return [str(rng.randrange(top) + 1) for _ in range(count)]
def report(name, seconds): print(name, seconds)
report("remove-each", best(lambda: list(range(1, n + 1)), lambda b: [x for x in b if x % 2 == 0]))
def keeps(v): return v % 2 == 1
report("remove-each-call", best(lambda: list(range(1, n + 1)), lambda b: [x for x in b if not keeps(x)]))
a, b = texts(n, n), texts(n, n)
r, s = texts(n, n // 8), texts(n, n // 8)
def difference(x, y):
    sx, sy = set(x), set(y)
    return list(dict.fromkeys([v for v in x if v not in sy] + [v for v in y if v not in sx]))
def intersect(x, y):
    sy = set(y)
    return list(dict.fromkeys(v for v in x if v in sy))
report("difference", best(lambda: None, lambda _: difference(a, b)))
report("difference-repeated", best(lambda: None, lambda _: difference(r, s)))
report("intersect", best(lambda: None, lambda _: intersect(a, b)))
report("intersect-repeated", best(lambda: None, lambda _: intersect(r, s)))
report("union", best(lambda: None, lambda _: list(dict.fromkeys(a + b))))
report("union-repeated", best(lambda: None, lambda _: list(dict.fromkeys(r + s))))
report("unique-repeated", best(lambda: None, lambda _: list(dict.fromkeys(r))))
letters = [chr(256 + i) for i in range(3000)]
ta = "".join(rng.choice(letters) for _ in range(n))
tb = "".join(rng.choice(letters) for _ in range(n))
report("text-difference", best(lambda: None, lambda _: "".join(difference(ta, tb))))
class Item:
    def __init__(self, name, id, score): self.name, self.id, self.score = name, id, score
report("make-object", best(lambda: None, lambda _: [Item("item", i, i * 2) for i in range(1, n + 1)]))
# Objects made from a prototype with a method: instances of a class with a method;
# 50,000 of them at 2n. The caught errors: raise and except, 100,000 calls at 4n.
class Scored:
    def __init__(self, id, score): self.name, self.id, self.score = "item", id, score
    def total(self): return self.id + self.score
report("make-from-prototype", best(lambda: None, lambda _: [Scored(i, i * 2) for i in range(1, n + 1)]))
def fails(i):
    if i % 3 == 0: raise ValueError(i)
    return i
def caught_errors(_):
    caught = 0
    for i in range(1, n + 1):
        try: fails(i)
        except ValueError: caught = caught + 1
report("caught-error", best(lambda: None, caught_errors))
def replace_all(d):
    for i, v in enumerate(d):
        if v == 3: d[i] = 30
report("replace-all", best(lambda: [i % 10 for i in range(1, n + 1)], replace_all))
import re
spaces = re.compile(" *")
report("replace-rule", best(lambda: "ab  c " * (n // 6), lambda t: spaces.sub("_", t)))
words = texts(n, 1000000)
def find_text(_):
    for _ in range(20):
        try: words.index("needle")
        except ValueError: pass
report("find-text", best(lambda: None, find_text))
PY
sizes="$base $((base * 2)) $((base * 4)) $((base * 8))"
runs=""
for size in $sizes; do
  runs+=$("$zol" "$here/linear.zol" "$size" | sed "s/^/zol $size /")$'\n'
  runs+=$(/usr/bin/python3 -c "$python_side" "$size" | sed "s/^/python $size /")$'\n'
  # do-file: `do` of size / 5 fresh scripts, each one's answer kept, against python3
  # importing as many fresh modules (linear-do.zol, linear-do.py).
  files=$(mktemp -d)
  runs+=$("$zol" "$here/linear-do.zol" $((size / 5)) "$files/zol" | sed "s/^/zol $size /")$'\n'
  runs+=$(/usr/bin/python3 "$here/linear-do.py" $((size / 5)) "$files/python" | sed "s/^/python $size /")$'\n'
  rm -rf "$files"
done
/usr/bin/python3 - "$runs" <<'PY'
import math, sys
seconds = {}
for line in sys.argv[1].splitlines():
    if line.strip():
        side, size, name, value = line.split()
        seconds.setdefault(name, {}).setdefault(side, {})[int(size)] = float(value)
print("%-20s %-31s %-31s %s" % ("workload", "zol s at n, 2n, 4n, 8n", "python s", "exponent zol/python  ratio at 8n"))
for name, sides in seconds.items():
    if len(sides) < 2: continue
    z, p = sides["zol"], sides["python"]
    sizes = sorted(z)
    slope = lambda t: math.log(t[sizes[-1]] / t[sizes[0]]) / math.log(sizes[-1] / sizes[0])
    row = lambda t: " ".join("%7.4f" % t[s] for s in sizes)
    print("%-20s %s  %s  %4.2f / %4.2f  %5.2f" % (name, row(z), row(p), slope(z), slope(p),
                                                 z[sizes[-1]] / p[sizes[-1]]))
PY
