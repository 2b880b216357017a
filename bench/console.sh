#!/usr/bin/env bash
# The console loop on piped input, fed to zol, `python3 -i` and `lua5.4 -i` doing the
# same work (output to /dev/null).
#
# First table: 100 000 one-line commands, then one command of 5 000 lines. The
# one-line commands are `k * 2`, valid in all three, whose results each prints; the
# long command builds a list of 5 000 numbers, one per line, and prints its length,
# so each console reads an open command on every line it adds.
#
# Second table: commands of 8 000 lines, each read by the console a line at a time
# and, for zol, also run as a script (the same text after a header), whose
# loading the console's reading should cost about: a block of numbers; a block
# whose every line opens and closes values of every kind (a braced string, a
# block, a paren, a binary, a string, a file, a tag, a path); and a braced string
# (python3: a triple-quoted one). lua5.4 is left out of it.
#
# Each figure is the best of a few runs, less the program's start-up (the same
# program on empty input), and each ratio is zol over the other.
# python3 is the system's own, not a version manager's shim found first on PATH.
# Build first: cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release && ninja -C build-bench zol
set -euo pipefail
cd "$(dirname "$0")/.."
zol=${ZOL:-./build-bench/zol}
runs=${RUNS:-3}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_CACHE_HOME=$work/cache   # zol keeps its history here, not in the user's

seq 1 100000 | sed 's/$/ * 2/' > "$work/lines"
{ echo 'length? ['; seq 1 5000; echo ']'; } > "$work/long.zol"
{ echo 'len(['; seq 1 5000 | sed 's/$/,/'; echo '])'; } > "$work/long.py"
{ echo 'print(#{'; seq 1 5000 | sed 's/$/,/'; echo '})'; } > "$work/long.lua"
: > "$work/empty"

# The 8 000-line commands, for the console and as scripts.
{ echo 'length? ['; seq 1 8000; echo ']'; } > "$work/numbers.zol"
{ echo 'len(['; seq 1 8000 | sed 's/$/,/'; echo '])'; } > "$work/numbers.py"
{ echo 'length? ['; seq 1 8000 | sed 's|.*|    {a &} [b &] (c) #{00} "s" %f <t> a/b/c|'; echo ']'; } > "$work/mixed.zol"
{ echo 'len(['; seq 1 8000 | sed 's|.*|    ("a &", ["b", &], ("c",), b"\\x00", "s", "f", "<t>", a.b.c) if False else 0,|'; echo '])'; } > "$work/mixed.py"
{ echo 'length? {'; seq 1 8000 | sed 's/.*/    line & of a long text/'; echo '}'; } > "$work/text.zol"
{ echo 'len("""'; seq 1 8000 | sed 's/.*/    line & of a long text/'; echo '""")'; } > "$work/text.py"
for shape in numbers mixed text; do
  { echo 'Zol []'; echo 'print'; cat "$work/$shape.zol"; } > "$work/$shape-script.zol"
done

/usr/bin/python3 - "$runs" "$work" "$zol" <<'PY'
import subprocess, sys, time
runs, work, zol = int(sys.argv[1]), sys.argv[2], sys.argv[3]
consoles = {"zol": [zol], "python3": ["/usr/bin/python3", "-i"], "lua5.4": ["lua5.4", "-i"]}
inputs = {"zol": {"lines": "lines", "long": "long.zol"},
          "python3": {"lines": "lines", "long": "long.py"},
          "lua5.4": {"lines": "lines", "long": "long.lua"}}

def best(argv, name):
    times = []
    for _ in range(runs):
        with open("%s/%s" % (work, name), "rb") as stdin:
            start = time.perf_counter()
            subprocess.run(argv, stdin=stdin, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, check=True)
            times.append(time.perf_counter() - start)
    return min(times)

print("%-8s %16s %16s" % ("console", "100 000 lines s", "5 000-line cmd s"))
figures = {}
for name, argv in consoles.items():
    start_up = best(argv, "empty")
    figures[name] = [best(argv, inputs[name][kind]) - start_up for kind in ("lines", "long")]
    print("%-8s %16.3f %16.3f" % (name, figures[name][0], figures[name][1]))
for other in ("python3", "lua5.4"):
    print("zol / %-7s %9.2f %16.2f" % (other, figures["zol"][0] / figures[other][0],
                                       figures["zol"][1] / figures[other][1]))

# The console's reading costs what the script's loading costs plus the work of
# the loop on each line (prompt, read, append, check), the same for every shape:
# the last column, which the one-line commands above pay as well.
print()
print("%-11s %14s %13s %13s %12s %16s" % ("8 000 lines", "zol console s", "zol script s",
                                          "python3 -i s", "zol/python3", "con-script us/line"))
zol_start = best([zol], "empty")
python_start = best(consoles["python3"], "empty")
for shape in ("numbers", "mixed", "text"):
    console = best([zol], shape + ".zol") - zol_start
    script = best([zol, "%s/%s-script.zol" % (work, shape)], "empty") - zol_start
    python = best(consoles["python3"], shape + ".py") - python_start
    print("%-11s %14.3f %13.3f %13.3f %12.2f %16.1f" % (shape, console, script, python,
                                                       console / python,
                                                       (console - script) / 8000 * 1e6))
PY
