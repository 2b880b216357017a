#!/usr/bin/python3
"""The console ended by SIGTERM or SIGHUP while it waits at its prompt, in tmux
panes of 80x24 (harness/tui.py) where a shell runs zol and then reads the
terminal's modes.

Usage: console_end.py ZOL_BINARY EDIT_PROBE

For each signal, with and without a half-typed line at the prompt: the shell sees
128 + the signal, `stty -g` reads as it did before zol started, the cursor shows,
and the configuration file holds the commands of the session, as after `q`; the
half-typed line is not among them.
"""
import glob
import os
import shutil
import signal
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "harness"))
import tui  # noqa: E402
from tui import check, failures  # noqa: E402

ZOL = sys.argv[1]


def temporary():
    handle, path = tempfile.mkstemp()
    os.close(handle)
    return path


def history_of(cache):
    """The configuration file's text, or "" while there is none."""
    found = glob.glob(os.path.join(cache, "**", "console-cfg.zol"), recursive=True)
    if not found:
        return ""
    with open(found[0], encoding="utf-8", errors="replace") as f:
        return f.read()


def ended_at_prompt(sig, half_typed):
    name = "%s at the prompt%s" % (sig.name, ", a line half typed" if half_typed else "")
    cache = tempfile.mkdtemp()
    modes = [temporary(), temporary()]
    shell = "stty -g > %s; {zol}; echo ENDED $?; stty -g > %s; sleep 600" % (modes[0], modes[1])
    p = tui.Pane(ZOL, shell=shell, env={"XDG_CACHE_HOME": cache})
    p.files += modes
    command = "kept-%s: 6 * 7" % sig.name
    p.keys(command, "Enter")
    check("%s: the command runs" % name, p.wait_for(lambda: p.find("== 42") is not None, tui.WAIT), True)
    p.stable()
    if half_typed:
        p.keys("half-typed")
        p.wait_for(lambda: p.find("half-typed") is not None, tui.WAIT)
    for pid in p.children():
        os.kill(pid, sig)
    p.wait_for(lambda: p.find("ENDED") is not None, tui.WAIT)
    p.wait_for(lambda: os.path.getsize(modes[1]) > 0, tui.WAIT)
    check("%s: the status tells the signal" % name,
          any(line.strip() == "ENDED %d" % (128 + sig) for line in p.lines()), True)
    with open(modes[0]) as before, open(modes[1]) as now:
        check("%s: stty as before" % name, now.read(), before.read())
    check("%s: the cursor shows" % name, p.flags()["cursor_flag"], "1")
    saved = history_of(cache)
    check("%s: the history is kept" % name, (command in saved, "half-typed" in saved), (True, False))
    p.close()
    shutil.rmtree(cache, ignore_errors=True)


if shutil.which("tmux") is None:
    failures.append("tmux is not installed (tools/deps.sh installs it)")
else:
    for sig, half_typed in ((signal.SIGTERM, False), (signal.SIGHUP, True)):
        ended_at_prompt(sig, half_typed)

tui.report()
