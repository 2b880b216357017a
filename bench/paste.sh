#!/usr/bin/env bash
# A long line pasted at the prompt of an interactive console: zol's line editor
# and `python3 -i`'s (GNU readline), each on a pseudo-terminal of 80x24 that the
# script drives as a terminal would (it answers the cursor-position query zol asks
# at each edit). The line is `length? "xx...x"` for zol and `len("xx...x")` for
# python3, written to the terminal in one go at the prompt; the time runs from the
# first byte written to the result on the screen, and includes the echo of every
# character. The best of a few runs per size; the ratio is zol over python3.
# python3 is the system's own, not a version manager's shim found first on PATH.
# Build first: cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release && ninja -C build-bench zol
set -euo pipefail
cd "$(dirname "$0")/.."
zol=${ZOL:-./build-bench/zol}
runs=${RUNS:-3}
sizes=${SIZES:-"32000 128000 200000"}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_CACHE_HOME=$work/cache   # zol keeps its history here, not in the user's

/usr/bin/python3 - "$runs" "$zol" $sizes <<'PY'
import fcntl, os, pty, select, struct, sys, termios, time

runs, zol, sizes = int(sys.argv[1]), sys.argv[2], [int(n) for n in sys.argv[3:]]
CONSOLES = {
    "zol": ([zol], b">> ", lambda text: b'length? "' + text + b'"\r', lambda n: b"== %d" % n),
    "python3": (["/usr/bin/python3", "-i", "-q"], b">>> ",
                lambda text: b'len("' + text + b'")\r', lambda n: b"\n%d\r" % n),
}

def session(argv):
    pid, fd = pty.fork()
    if pid == 0:
        env = dict(os.environ, TERM="xterm", LANG="C.UTF-8", PYTHONSTARTUP="")
        os.execve(argv[0], argv, env)
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", 24, 80, 0, 0))
    return pid, fd

def pump(fd, seen, to_write=b"", until=lambda seen: False, seconds=600):
    """Writes what is given while reading everything the program writes, answering
    its cursor-position queries, until `until` holds."""
    end = time.time() + seconds
    while time.time() < end and not until(seen):
        want_write = [fd] if to_write else []
        readable, writable, _ = select.select([fd], want_write, [], 0.5)
        if readable:
            try:
                chunk = os.read(fd, 1 << 16)
            except OSError:
                break
            if b"\x1b[6n" in chunk:
                os.write(fd, b"\x1b[1;1R")
            seen += chunk
        if writable and to_write:
            n = os.write(fd, to_write[:4096])
            to_write = to_write[n:]
    return seen

def paste(name, n):
    argv, prompt, line, result = CONSOLES[name]
    pid, fd = session(argv)
    seen = pump(fd, bytearray(), until=lambda seen: prompt in seen, seconds=60)
    start = time.perf_counter()
    marker = result(n)
    seen = pump(fd, bytearray(), line(b"x" * n), until=lambda seen: marker in seen)
    took = time.perf_counter() - start
    ok = marker in seen
    os.write(fd, b"quit()\r" if name == "python3" else b"q\r")
    try:
        pump(fd, bytearray(), seconds=10, until=lambda seen: False if os.waitpid(pid, os.WNOHANG) == (0, 0) else True)
    finally:
        try:
            os.kill(pid, 9)
        except ProcessLookupError:
            pass
        try:
            os.waitpid(pid, 0)
        except ChildProcessError:
            pass
        os.close(fd)
    return took if ok else float("nan")

print("%-10s %10s %10s %12s" % ("characters", "zol s", "python3 s", "zol/python3"))
for n in sizes:
    times = {name: min(paste(name, n) for _ in range(runs)) for name in CONSOLES}
    print("%-10d %10.2f %10.2f %12.2f" % (n, times["zol"], times["python3"],
                                         times["zol"] / times["python3"]))
PY
