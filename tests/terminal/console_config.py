#!/usr/bin/python3
"""The configuration file (the history) when it cannot be saved, at a terminal:
zol in tmux panes of 80x24 (harness/tui.py) run by a shell under a file-size limit
of 512 bytes, with a configuration of about 2 KB already there.

Usage: console_config.py ZOL_BINARY EDIT_PROBE

`q` (or Ctrl+D on an empty line) at the prompt fails, prints the error and
prompts again, the old file whole; once the history is small enough to fit, `q`
saves it, private to its owner, and the shell sees status 0. SIGTERM at the
prompt, where no one can answer, reports the error and ends with 128 + 15, the
old file whole.
"""
import os
import shutil
import signal
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "harness"))
import tui  # noqa: E402
from tui import check, failures  # noqa: E402

ZOL = sys.argv[1]
OLD = "Zol [Purpose: \"x\"]\nhistory: [%s]\n" % " ".join(
    "\"line %d of the history\"" % i for i in range(80))


def session():
    """A pane whose zol has a configuration it cannot rewrite, and that file."""
    cache = tempfile.mkdtemp()
    folder = os.path.join(cache, "zol", "Zol-Console")
    os.makedirs(folder)
    config = os.path.join(folder, "console-cfg.zol")
    with open(config, "w") as f:
        f.write(OLD)
    p = tui.Pane(ZOL, shell="ulimit -f 1; {zol}; echo ENDED $?; sleep 600",
                 env={"XDG_CACHE_HOME": cache})
    p.files.append(config)
    return p, cache, config


def text_of(path):
    with open(path) as f:
        return f.read()


def ended(p, status):
    return p.wait_for(lambda: any(line.strip() == "ENDED %d" % status for line in p.lines()),
                      tui.WAIT)


def reports(p):
    return sum("cannot write" in line for line in p.lines())


def quit_at_the_prompt():
    p, cache, config = session()
    for n, (name, keys) in enumerate((("q", ["q", "Enter"]), ("Ctrl+D", ["C-d"]))):
        p.tmux("send-keys", "-t", "t", *keys)
        check("%s: the error is shown" % name,
              p.wait_for(lambda: reports(p) == n + 1, tui.WAIT), True)
        p.stable()
        lines = [line for line in p.lines() if line.strip()]
        check("%s: the console prompts again" % name, lines[-1].startswith(">>"), True)
        check("%s: it has not ended" % name, p.find("ENDED") is None, True)
        check("%s: the old file is whole" % name, text_of(config) == OLD, True)
    p.keys("clear system/console/history", "Enter")
    p.keys("q", "Enter")
    check("q with room: the shell sees 0", ended(p, 0), True)
    saved = text_of(config)
    check("q with room: the history is saved", 'history: ["q"]' in saved, True)
    check("q with room: the file is private", oct(os.stat(config).st_mode & 0o777), "0o600")
    check("q with room: nothing else is left", os.listdir(os.path.dirname(config)),
          ["console-cfg.zol"])
    p.close()
    shutil.rmtree(cache, ignore_errors=True)


def signal_at_the_prompt():
    p, cache, config = session()
    p.keys("6 * 7", "Enter")
    p.wait_for(lambda: p.find("== 42") is not None, tui.WAIT)
    p.stable()
    for pid in p.children():
        os.kill(pid, signal.SIGTERM)
    check("SIGTERM: the shell sees 128 + 15", ended(p, 128 + 15), True)
    check("SIGTERM: the error is shown", p.find("cannot write") is not None, True)
    check("SIGTERM: the old file is whole", text_of(config) == OLD, True)
    p.close()
    shutil.rmtree(cache, ignore_errors=True)


if shutil.which("tmux") is None:
    failures.append("tmux is not installed (tools/deps.sh installs it)")
else:
    quit_at_the_prompt()
    signal_at_the_prompt()

tui.report()
