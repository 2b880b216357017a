#!/usr/bin/env bash
# Many short-lived strings, against Python 3 and Lua 5.4: a 20 MB text split
# into lines, each line trimmed, split into words (counted) and copied upper- and
# lower-cased, the copies then joined into two texts (bench/recase.zol,
# recase.py, recase.lua). The text, written once by Python with a fixed seed, is
# lines of 1 to 12 words, some with spaces or tabs around them; a few words are
# Latin-1 (café) and one line in 75 holds a character beyond it (€, Ω, an
# em dash), so the text as a whole is wide while most of its lines are not. Each
# program runs in a process of its own, timed inside from after its read, with
# /usr/bin/time's peak resident size; five rounds interleaved, medians printed
# with the ratios (Zol / peer; below 1: Zol is faster) and, for Zol, the bytes
# `stats` reports in use at the end. Pin it to one core:
# taskset -c 5 bench/recase.sh.
# Usage: bench/recase.sh [ZOL_BINARY] (default build-bench/zol, then build/zol).
source "$(dirname "$0")/setup.sh"

/usr/bin/python3 - "$work" <<'PY'
import random, sys
d = sys.argv[1]
rng = random.Random(89)
words = ["alpha", "Beta", "gamma", "Delta", "epsilon", "Zeta", "theta", "iota", "Kappa",
         "lambda", "omicron", "Sigma", "upsilon", "omega", "Lorem", "ipsum", "dolor", "amet",
         "café", "Naïve", "élan"]
wide = ["€uro", "Ωmega", "naïve—"]
out, n = [], 0
while n < 20_000_000:
    line = " ".join(rng.choice(wide if rng.random() < 0.002 else words)
                    for _ in range(rng.randrange(1, 13)))
    if rng.random() < 0.3: line = " " * rng.randrange(1, 4) + line
    if rng.random() < 0.3: line = line + rng.choice([" ", "  ", "\t", " \t"])
    out.append(line)
    n += len(line) + 1
open(d + "/recase.txt", "w", encoding="utf-8").write("\n".join(out) + "\n")
PY

source bench/peers.sh
for _ in 1 2 3 4 5; do
  run zol "$zol" bench/recase.zol "$work"
  run python /usr/bin/python3 bench/recase.py "$work"
  run lua lua5.4 bench/recase.lua "$work"
done
report recase "python lua"
