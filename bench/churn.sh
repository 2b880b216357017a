#!/usr/bin/env bash
# Workloads that make many short-lived values, against Python 3: a group-by of
# 300,000 tab-separated orders split into four fields into a map of blocks
# (groupby), a 200,000-line access log taken apart by parse rules with eight
# `copy` captures (logscan; Python: a regular expression of eight groups), and
# 80,000 objects made from a prototype into a block (objects). The files are
# written once by Python with a fixed seed; each program (bench/churn.zol,
# churn.py) runs in a process of its own, timed inside from after its read, with
# /usr/bin/time's peak resident size; five rounds interleaved, the medians printed
# with the ratios (Zol / peer; below 1: Zol is faster). Pin it to one core:
# taskset -c 5 bench/churn.sh.
# ROUNDS=n sets the rounds (default 5).
# Usage: bench/churn.sh [ZOL_BINARY] [WORKLOAD...] (default build-bench/zol,
# then build/zol; every workload).
source "$(dirname "$0")/setup.sh"
source bench/peers.sh
shift || true
workloads=${*:-groupby logscan objects}

/usr/bin/python3 - "$work" <<'PY'
import random, sys
d = sys.argv[1]
rng = random.Random(96)
products = ["pen", "ink", "paper", "stapler", "folder", "tape", "glue", "clip", "marker"]
with open(d + "/orders.txt", "w", encoding="utf-8") as f:
    for i in range(300_000):
        f.write("c%d\t%s\t%d\t%d.%02d\n" % (rng.randrange(20_000), rng.choice(products),
                                             rng.randrange(1, 50), rng.randrange(1, 200),
                                             rng.randrange(100)))
paths = ["/", "/index.html", "/about", "/img/logo.png", "/api/items", "/api/items/%d",
         "/search?q=%d", "/static/app.js"]
agents = ["Mozilla/5.0 (X11; Linux x86_64)", "curl/8.5.0", "Wget/1.21"]
with open(d + "/access.txt", "w", encoding="utf-8") as f:
    for i in range(200_000):
        path = rng.choice(paths)
        if "%d" in path: path = path % rng.randrange(10_000)
        f.write('10.%d.%d.%d - %s [12/Dec/2026:%02d:%02d:%02d +0000] "%s %s HTTP/1.1" %s %d "-" "%s"\n' % (
            rng.randrange(256), rng.randrange(256), rng.randrange(256),
            rng.choice(["-", "ann", "bob"]), rng.randrange(24), rng.randrange(60), rng.randrange(60),
            rng.choice(["GET", "GET", "GET", "POST"]), path,
            rng.choice(["200", "200", "200", "200", "304", "404", "500"]), rng.randrange(10_000),
            rng.choice(agents)))
PY

for _ in $(seq ${ROUNDS:-5}); do
  for w in $workloads; do
    run zol "$zol" bench/churn.zol "$work" $w
    run python /usr/bin/python3 bench/churn.py "$work" $w
  done
done
report "$workloads" python
