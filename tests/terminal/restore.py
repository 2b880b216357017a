#!/usr/bin/python3
"""The terminal after a view that did not end by itself, in tmux panes of 80x24
(harness/tui.py) where a shell runs zol and then reads the terminal's modes.

Usage: restore.py ZOL_BINARY EDIT_PROBE

- A view ended by SIGINT, SIGQUIT or SIGABRT (what abort raises), full screen or
  inline: afterwards the alternate screen and mouse reporting are off, the cursor
  shows, `stty -g` reads as it did before zol started, and the process ended as the
  signal's default action ends it (the shell sees 128 + the signal).
- `view` with standard input not a terminal, in a script and at a console reading
  a pipe: the error comes at once, and no cursor position request is written.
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
FACES = """[text "x" f: field 30 "edit me" button "Quit" [unview]]"""
VIEWS = {"full screen": "view/flags %s 'fullscreen\n" % FACES, "inline": "view %s\n" % FACES}
# How long the shell gives a view without a terminal before it counts it as hung.
HUNG_S = 60


def temporary(text=""):
    handle, path = tempfile.mkstemp()
    with os.fdopen(handle, "w") as f:
        f.write(text)
    return path


def has_line(p, text):
    return any(line.strip() == text for line in p.lines())


def ended_by(sig, mode):
    name = "%s, %s" % (sig.name, mode)
    modes = [temporary(), temporary()]
    p = tui.Pane(ZOL, shell="stty -g > %s; {zol}; echo ENDED $?; stty -g > %s; sleep 600" % tuple(modes))
    p.files += modes
    p.run_until_shown(VIEWS[mode], "edit me")
    during = p.flags()
    check("%s: the view's modes are on" % name, (during["mouse_any_flag"], during["alternate_on"]),
          ("1", "1" if mode == "full screen" else "0"))
    for pid in p.children():
        os.kill(pid, sig)
    p.wait_for(lambda: p.find("ENDED") is not None, tui.WAIT)
    p.wait_for(lambda: os.path.getsize(modes[1]) > 0, tui.WAIT)
    check("%s: ended by the signal" % name, has_line(p, "ENDED %d" % (128 + sig)), True)
    f = p.flags()
    check("%s: alternate screen, mouse reporting, cursor" % name,
          (f["alternate_on"], f["mouse_any_flag"], f["mouse_sgr_flag"], f["cursor_flag"]), ("0", "0", "0", "1"))
    with open(modes[0]) as before, open(modes[1]) as now:
        check("%s: stty as before" % name, now.read(), before.read())
    p.close()


def without_terminal():
    script = temporary("Zol []\nprint \"BEFORE\"\nview [button \"x\" [unview]]\nprint \"NOT-REACHED\"\n")
    piped = temporary("view [button \"x\" [unview]]\nprint \"NEXT-LINE\"\n")
    out = temporary()
    p = tui.Pane(ZOL, shell="timeout %d {zol} %s < /dev/null; echo SCRIPT $?; "
                            "timeout %d {zol} < %s > %s; echo PIPED $?; sleep 600"
                            % (HUNG_S, script, HUNG_S, piped, out), ready="PIPED")
    p.files += [script, piped, out]
    text = p.capture()
    check("no terminal: the script's error", "VIEW - standard input is not a terminal" in text, True)
    check("no terminal: the script ends there with status 1",
          ("BEFORE" in text, "NOT-REACHED" in text, has_line(p, "SCRIPT 1")), (True, False, True))
    with open(out, "rb") as f:
        written = f.read()
    check("no terminal: the console's error", b"VIEW - standard input is not a terminal" in written, True)
    check("no terminal: the console goes on", (b"NEXT-LINE" in written, has_line(p, "PIPED 0")),
          (True, True))
    check("no terminal: no cursor position request", b"\x1b[6n" in written, False)
    p.close()


if shutil.which("tmux") is None:
    failures.append("tmux is not installed (tools/deps.sh installs it)")
else:
    for sig, mode in ((signal.SIGINT, "full screen"), (signal.SIGQUIT, "inline"),
                      (signal.SIGABRT, "full screen")):
        ended_by(sig, mode)
    without_terminal()

tui.report()
