#!/usr/bin/env bash
# Start-up: times zol running an empty script against Debian's /usr/bin/python3
# -c pass, python3 -S -c pass and lua5.4 -e '' in one run, interleaved round by
# round (zol, then each peer) on one processor, and prints for each the median wall
# time with its spread (10th to 90th percentile, min and max), and the median of the
# per-round ratios zol / peer. Then each program started and waiting for a line of
# input: its resident size, its peak resident size, its address space and the
# files it has mapped as code (the program and its shared objects). A peer
# that is not installed is skipped. zol's start-up split into decoding the boot
# image and evaluating the library follows when bench_startup is built.
# RUNS=n rounds (default 200), CPU=n the processor to pin to (default 7; empty: no
# pinning), ZOL=path the binary (default ./build-bench/zol).
# Build first: cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DZOL_BENCH=ON
# && ninja -C build-bench zol bench_startup
set -euo pipefail
cd "$(dirname "$0")/.."
zol=${ZOL:-./build-bench/zol}
/usr/bin/python3 - "${RUNS:-200}" "${CPU-7}" "$zol" <<'PY'
import os, shutil, subprocess, sys, tempfile, time

runs, cpu, zol = int(sys.argv[1]), sys.argv[2], sys.argv[3]
if cpu:
    os.sched_setaffinity(0, {int(cpu)})   # children inherit the processor
work = tempfile.mkdtemp()
os.environ["XDG_CACHE_HOME"] = work      # the console's history stays out of the user's
empty = os.path.join(work, "empty.zol")
waiting = os.path.join(work, "wait.zol")
with open(empty, "w") as f:
    f.write("Zol []\n")
with open(waiting, "w") as f:
    f.write("Zol []\ninput\n")

# name, argv of the start-up, argv of the same program waiting for a line.
programs = [
    ("zol", [zol, empty], [zol, waiting]),
    ("python3", ["/usr/bin/python3", "-c", "pass"], ["/usr/bin/python3", "-c", "input()"]),
    ("python3 -S", ["/usr/bin/python3", "-S", "-c", "pass"],
     ["/usr/bin/python3", "-S", "-c", "input()"]),
    ("lua5.4", ["lua5.4", "-e", ""], ["lua5.4", "-e", "io.read()"]),
]
programs = [p for p in programs if shutil.which(p[1][0])]
missing = {"zol", "python3", "python3 -S", "lua5.4"} - {p[0] for p in programs}
if "zol" in missing:
    sys.exit("no zol binary at %s" % zol)

def run(argv):
    """Wall milliseconds of one run."""
    start = time.perf_counter()
    status = subprocess.run(argv, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL).returncode
    elapsed = (time.perf_counter() - start) * 1000
    if status != 0:
        sys.exit("%s failed (status %d)" % (" ".join(argv), status))
    return elapsed

def percentile(sorted_values, q):
    return sorted_values[min(len(sorted_values) - 1, int(q * len(sorted_values)))]

for name, argv, _ in programs:   # warm the page cache
    run(argv)
times = {name: [] for name, _, _ in programs}
for _ in range(runs):
    for name, argv, _ in programs:
        times[name].append(run(argv))

print("%d interleaved rounds%s" % (runs, ", pinned to processor " + cpu if cpu else ""))
print("%-11s %9s %9s %9s %9s %9s" %
      ("program", "median ms", "p10 ms", "p90 ms", "min ms", "max ms"))
for name, _, _ in programs:
    t = sorted(times[name])
    print("%-11s %9.2f %9.2f %9.2f %9.2f %9.2f" %
          (name, percentile(t, 0.5), percentile(t, 0.1), percentile(t, 0.9), t[0], t[-1]))
for name, _, _ in programs[1:]:
    ratios = sorted(z / p for z, p in zip(times["zol"], times[name]))
    print("zol / %-10s %.2f (median of the rounds' ratios; p10 %.2f, p90 %.2f)" %
          (name, percentile(ratios, 0.5), percentile(ratios, 0.1), percentile(ratios, 0.9)))
for name in sorted(missing):
    print("%s: not installed, skipped" % name)

# Started and waiting for a line: what the kernel says the process holds.
print("\n%-11s %12s %17s %17s %8s" %
      ("waiting", "resident KiB", "peak resident KiB", "address space KiB", "objects"))
for name, _, argv in programs:
    child = subprocess.Popen(argv, stdin=subprocess.PIPE, stdout=subprocess.DEVNULL)
    status, previous = {}, None
    for _ in range(300):   # until every thread sleeps and the size stays put
        time.sleep(0.01)
        with open("/proc/%d/status" % child.pid) as f:
            status = dict(line.split(":", 1) for line in f)
        tasks = os.listdir("/proc/%d/task" % child.pid)
        states = set()
        for task in tasks:
            with open("/proc/%d/task/%s/stat" % (child.pid, task)) as f:
                states.add(f.read().rsplit(")", 1)[1].split()[0])
        if states == {"S"} and status["VmRSS"] == previous:
            break
        previous = status["VmRSS"]
    with open("/proc/%d/maps" % child.pid) as f:
        code = {fields[5] for fields in (line.split() for line in f)
                if len(fields) > 5 and "x" in fields[1] and fields[5].startswith("/")}
    child.stdin.write(b"\n")
    child.stdin.close()
    child.wait()
    kib = lambda field: status[field].split()[0]
    print("%-11s %12s %17s %17s %8d" %
          (name, kib("VmRSS"), kib("VmHWM"), kib("VmSize"), len(code)))
shutil.rmtree(work)
PY
startup=$(dirname "$zol")/bench/bench_startup
if [ -x "$startup" ]; then
  echo
  "$startup"
fi
