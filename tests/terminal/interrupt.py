#!/usr/bin/python3
"""Ctrl+C while the console runs a command: the command stops, the session goes on.

Usage: interrupt.py ZOL_BINARY EDIT_PROBE

- In tmux: a loop, a parse rule that loops, `wait`, `call/wait`, a read of a FIFO
  that no program writes and a stalled HTTP read (tests/data/http_server.py sends
  the headers of /stall and never its body) each stop within a second of Ctrl+C with "(halted)" and the prompt back, and a
  word defined before them keeps its value. So does a loop inside each construct
  that errors are caught in or pass through: try, attempt, a loop that raises and
  catches errors, a sort comparator, a parse action, remove-each, foreach, apply and
  a change handler, and the loop natives compiled as jumps in a warm body.
- On a pseudo-terminal: a second Ctrl+C while the first is still pending (the
  runtime busy in C++ code that reaches no check) ends the process with the
  terminal's modes restored; a script run from the command line, and the console
  reading piped commands, still end at the first Ctrl+C (killed by SIGINT: status
  130 in a shell), a script in `call/wait` once it has stopped the child, even
  one that ignores SIGINT.
"""
import os
import re
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "harness"))
import tui  # noqa: E402
from tui import check  # noqa: E402

ZOL = sys.argv[1]
# Stopping is at once; under the collector's stress mode printing "(halted)" and
# the next prompt is not.
BOUND = 20.0 if os.environ.get("ZOL_GC_STRESS") else 1.0

handle, LOG = tempfile.mkstemp(suffix=".log")
os.close(handle)
server = subprocess.Popen(["/usr/bin/python3", os.path.join(HERE, "..", "data", "http_server.py"), LOG],
                          stdin=subprocess.PIPE, stdout=subprocess.PIPE)
PORT = int(server.stdout.readline())
FIFO_FOLDER = tempfile.mkdtemp()
FIFO = os.path.join(FIFO_FOLDER, "fifo")
os.mkfifo(FIFO)


def logged(text):
    with open(LOG) as f:
        return text in f.read()


# --- in tmux: each command stopped, the session kept ------------------------------------

COMMANDS = [
    ("a loop", "n: 0 forever [n: n + 1]", None),
    ("a parse rule", 'parse "" [while [opt "b"]]', None),
    ("wait", "wait 30", None),
    ("call/wait", 'call/wait "sleep 30"', None),
    ("a read of a FIFO", "read %" + FIFO, None),
    ("a stalled HTTP read", "read http://127.0.0.1:%d/stall" % PORT, "GET /stall"),
    # Inside each construct an error can be raised and caught in: the halt passes
    # try and attempt, and leaves the natives that call Zol code back.
    ("a loop in try", "try [forever []]", None),
    ("a loop catching errors", "f: func [] [forever [try [1 / 0] attempt [cause-error 'script 'invalid-arg [1]]]] f", None),
    ("a comparator", "sort/compare [2 1] func [a b] [forever []]", None),
    ("a parse action", "parse [1] [integer! (forever [])]", None),
    ("remove-each", "remove-each x [1] [forever []]", None),
    ("foreach in attempt", "attempt [foreach x [1] [forever [attempt [g 1]]]]", None),
    ("apply", "apply func [] [forever []] []", None),
    ("a change handler", "o: make object! [n: 0 on-change*: func [w old new] [forever []]] o/n: 1", None),
    # The loop natives and switch compiled as jumps in a warm body: each step looks.
    ("loops in a warm body", "g: func [n /local k] [repeat k n [switch n [9 [foreach x [1] [until [forever [] false]]]]]] g 1 g 1 g 9", None),
]

def evaluating():
    """The edit has ended: the terminal is out of raw mode, Ctrl+C is a signal."""
    return re.search(r"(^|\s)icanon(\s|$)", pane.stty()) is not None


pane = tui.Pane(ZOL)
pane.keys("kept: 42", "Enter")
pane.wait_for(lambda: pane.capture().rstrip().endswith("== 42\n>>"), tui.WAIT)
for name, command, request in COMMANDS:
    # A clear screen first: the pane shows only its last rows, where the count of
    # "(halted)" stops growing once the earlier ones scroll away.
    pane.raw(b"\x0c")   # Ctrl+L
    pane.wait_for(lambda: "(halted)" not in pane.capture(), tui.WAIT)
    before = pane.capture().count("(halted)")
    pane.keys(command, "Enter")
    pane.wait_for(evaluating, tui.WAIT)
    if request:
        pane.wait_for(lambda: logged(request), tui.WAIT)
    time.sleep(0.3)   # the command is under way
    pane.keys("C-c")

    def back():
        text = pane.capture()
        return text.count("(halted)") > before and text.rstrip().endswith(">>")

    check(name + ": halted within a second", pane.wait_for(back, BOUND), True)
    pane.wait_for(back, tui.WAIT)
pane.keys("kept", "Enter")
pane.wait_for(lambda: "== 42" in pane.capture())
check("the word defined first", "== 42" in pane.capture(), True)
check("the session", pane.flags().get("pane_dead"), "0")
pane.close()
server.stdin.close()
server.wait()
os.unlink(LOG)
os.unlink(FIFO)
os.rmdir(FIFO_FOLDER)

# --- on a pseudo-terminal: the process ends ----------------------------------------------

# A long operation in C++ (shuffling and compressing 50 MB) reaches no check: a
# second Ctrl+C soon after the first ends the process.
p = tui.Pty(ZOL)
p.run('print "busy" length? compress random append/dup make binary! 1 #{0102030405} 10000000')
p.pump(tui.WAIT, lambda: b"busy" in p.out)
time.sleep(0.5)
p.send(b"\x03")
time.sleep(0.2)
p.send(b"\x03")
p.pump(tui.WAIT, lambda: p.proc.poll() is not None)
check("a second Ctrl+C ends the process", p.proc.poll(), -signal.SIGINT)
p.finish()
check("the modes after a second Ctrl+C", p.modes_after, p.modes_before)

# A script run from the command line, even on a terminal, ends at the first one.
handle, script = tempfile.mkstemp(suffix=".zol")
with os.fdopen(handle, "w") as f:
    f.write('Zol []\nprint "looping"\nforever []\n')
p = tui.Pty(ZOL, args=[script])
p.pump(tui.WAIT, lambda: b"looping" in p.out)
p.send(b"\x03")
p.pump(tui.WAIT, lambda: p.proc.poll() is not None)
check("a script ends at Ctrl+C", p.proc.poll(), -signal.SIGINT)
p.finish()
os.unlink(script)

# A script stopped during call/wait first stops its child, as the console does:
# one that ignores SIGINT is killed after the grace. Then it ends at the signal.
handle, script = tempfile.mkstemp(suffix=".zol")
pid_file = script + ".pid"
with os.fdopen(handle, "w") as f:
    f.write("Zol []\ncall/wait {sh -c 'trap \"\" INT; echo $$ > %s; exec sleep 60'}\n" % pid_file)
p = tui.Pty(ZOL, args=[script])
p.pump(tui.WAIT, lambda: os.path.exists(pid_file) and open(pid_file).read().endswith("\n"))
child = int(open(pid_file).read())
p.send(b"\x03")
p.pump(tui.WAIT, lambda: p.proc.poll() is not None)
check("a script in call/wait ends at Ctrl+C", p.proc.poll(), -signal.SIGINT)
try:
    os.kill(child, 0)
    child_left = True
    os.kill(child, signal.SIGKILL)
except ProcessLookupError:
    child_left = False
check("the child of a script stopped in call/wait", child_left, False)
p.finish()
os.unlink(script)
os.unlink(pid_file)

# So does the console reading its commands from a pipe.
piped = subprocess.Popen([ZOL], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
piped.stdin.write(b'print "looping"\nforever []\n')
piped.stdin.flush()
check("piped commands get no banner", piped.stdout.readline(), b"looping\n")
piped.send_signal(signal.SIGINT)
check("piped commands end at Ctrl+C", piped.wait(tui.WAIT), -signal.SIGINT)

tui.report()
