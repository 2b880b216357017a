#!/usr/bin/python3
"""The growth of `do %file` while every load stays kept (the do-file workload of
bench/linear.sh): bench/linear-do.zol at n and 8n files against python3 importing
as many fresh modules (bench/linear-do.py). zol's growth exponent from n to 8n
must be at most 1.1, and its time at 8n at most 1.5 times python's. The side
table of a script's lines took its free place by a search over the loads still
kept, which made 32,000 kept loads quadratic (an exponent of about 1.4, slower
than python at 8n); n is as small as shows that.

The times are the CPU time each process takes (its start-up, measured apart,
taken off), which a shared machine's load changes far less than the time on the
clock. They still wander, so an attempt that misses is tried again, and the check
fails only when three in a row miss. A build with the sanitizers, or a run under
the collector's stress or random mode, verify mode or the general path, says
nothing of speed: the check is skipped there (status 77).

It is a benchmark, not part of the test suite: a time says nothing certain on a
shared machine, and the fixed build's exponent (1.0 to 1.06) sits close to the
limit. The suite checks the mechanism instead (the unit test
SourceLines.FreedPlacesServeLaterLoads: a load takes a place a dropped load left).

Usage: do_file_growth.py ZOL_BINARY SANITIZED (ON or OFF)
"""
import math
import os
import resource
import subprocess
import sys
import tempfile

N = 4000
MAX_EXPONENT = 1.1
MAX_RATIO = 1.5
BENCH = os.path.dirname(os.path.abspath(__file__))
SLOW_MODES = ("ZOL_GC_STRESS", "ZOL_GC_RANDOM", "ZOL_VERIFY_FORMS", "ZOL_GENERAL_EVAL")


def cpu_seconds(command) -> float:
    """The CPU time (user and system) the command's process takes."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL)
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    return (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)


def side(command, count: int, folder: str) -> float:
    """The CPU time of `count` files, start-up taken off."""
    work = cpu_seconds(command + [str(count), os.path.join(folder, "n%d" % count), "1"])
    start = cpu_seconds(command + ["0", os.path.join(folder, "empty"), "1"])
    return max(work - start, 1e-6)


def main() -> int:
    zol, sanitized = sys.argv[1], sys.argv[2].upper() in ("ON", "1", "TRUE")
    slow = [m for m in SLOW_MODES if os.environ.get(m)] + (["a sanitizer build"] if sanitized else [])
    if slow:
        print("skipped: %s" % ", ".join(slow))
        return 77
    zol_side = [zol, os.path.join(BENCH, "linear-do.zol")]
    python_side = ["/usr/bin/python3", os.path.join(BENCH, "linear-do.py")]
    for attempt in range(1, 4):
        with tempfile.TemporaryDirectory() as folder:
            small = side(zol_side, N, folder)
            large = side(zol_side, 8 * N, folder)
            python = side(python_side, 8 * N, folder)
        exponent, ratio = math.log(large / small) / math.log(8), large / python
        print("attempt %d: exponent %.2f, ratio to python3 at 8n %.2f "
              "(zol %.3f s and %.3f s of CPU, python3 %.3f s)"
              % (attempt, exponent, ratio, small, large, python))
        if exponent <= MAX_EXPONENT and ratio <= MAX_RATIO:
            return 0
    print("FAILED: do %file grows faster than linearly, or lags python3")
    return 1


if __name__ == "__main__":
    sys.exit(main())
