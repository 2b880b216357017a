#!/usr/bin/python3
"""The terminal after a view that did not end by itself, in tmux panes of 80x24
(harness/tui.py) where a shell runs zol and then reads the terminal's modes.

Usage: restore.py ZOL_BINARY EDIT_PROBE

- A view ended by SIGQUIT or SIGABRT (what abort raises) at the console, or by
  SIGINT in a script, full screen or inline: afterwards the alternate screen and
  mouse reporting are off, the cursor shows, `stty -g` reads as it did before zol
  started, and the process ended as the signal's default action ends it (the shell
  sees 128 + the signal).
- SIGINT at the console halts the view's command instead: the terminal is given
  back at once, a word set before keeps its value, and the session goes on.
- A busy actor (an endless loop behind a button) stops at Ctrl+C, at the console
  and in a script: the view closes, what follows it runs, the terminal is as before.
- `view` with standard input not a terminal, in a script and at a console reading
  a pipe: the error comes at once, and no cursor position request is written.
"""
import os
import re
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
# An actor that never ends by itself, telling first that it runs.
HANG = """view [button "Hang" [print "BUSY" forever []]]\n"""
# How long the shell gives a view without a terminal before it counts it as hung.
HUNG_S = 60


def temporary(text=""):
    handle, path = tempfile.mkstemp()
    with os.fdopen(handle, "w") as f:
        f.write(text)
    return path


def has_line(p, text):
    return any(line.strip() == text for line in p.lines())


def start(view, shown, script):
    """zol in a shell that saves the terminal's modes before and after it, running
    the view at the console's prompt (after setting `kept`) or as a script that
    prints AFTER-VIEW once the view is over; answers the pane and the modes' files."""
    modes = [temporary(), temporary()]
    # Ctrl+C reaches the whole foreground group: the shell, there with zol, must
    # outlive it (a trap, unlike an ignored signal, is not inherited).
    shell = "trap : INT; stty -g > %s; {zol}%s; echo ENDED $?; stty -g > %s; sleep 600"
    if script:
        path = temporary("Zol []\n%sprint \"AFTER-VIEW\"\n" % view)
        p = tui.Pane(ZOL, shell=shell % (modes[0], " " + path, modes[1]), ready=shown)
        p.files.append(path)
        p.stable()
        p.wait_for(lambda: re.search(r"(^|\s)-icanon(\s|$)", p.stty()) is not None, tui.WAIT)
    else:
        p = tui.Pane(ZOL, shell=shell % (modes[0], "", modes[1]))
        p.run_until_shown("kept: 42\n" + view, shown)
    p.files += modes
    return p, modes


def check_given_back(name, p, modes):
    """Once zol has ended: the UI's modes are off and stty reads as before."""
    p.wait_for(lambda: p.find("ENDED") is not None, tui.WAIT)
    p.wait_for(lambda: os.path.getsize(modes[1]) > 0, tui.WAIT)
    f = p.flags()
    check("%s: alternate screen, mouse reporting, cursor" % name,
          (f["alternate_on"], f["mouse_any_flag"], f["mouse_sgr_flag"], f["cursor_flag"]), ("0", "0", "0", "1"))
    with open(modes[0]) as before, open(modes[1]) as now:
        check("%s: stty as before" % name, now.read(), before.read())


def session_goes_on(name, p, modes):
    """At the console: a word set before the view keeps its value, and quit ends
    the session with status 0."""
    p.keys("print kept + 1", "Enter")
    check("%s: the session's words stay" % name, p.wait_for(lambda: has_line(p, "43"), tui.WAIT), True)
    p.keys("quit", "Enter")
    check_given_back(name, p, modes)
    check("%s: the session ends as asked" % name, has_line(p, "ENDED 0"), True)


def ended_by(sig, mode, script):
    name = "%s, %s%s" % (sig.name, mode, ", script" if script else "")
    p, modes = start(VIEWS[mode], "edit me", script)
    during = p.flags()
    check("%s: the view's modes are on" % name, (during["mouse_any_flag"], during["alternate_on"]),
          ("1", "1" if mode == "full screen" else "0"))
    for pid in p.children():
        os.kill(pid, sig)
    check_given_back(name, p, modes)
    check("%s: ended by the signal" % name, has_line(p, "ENDED %d" % (128 + sig)), True)
    p.close()


def halted_at_console():
    name = "SIGINT at the console"
    p, modes = start(VIEWS["full screen"], "edit me", False)
    for pid in p.children():
        os.kill(pid, signal.SIGINT)
    check("%s: the command halts" % name, p.wait_for(lambda: p.back_at_prompt("(halted)"), tui.WAIT), True)
    f = p.flags()
    check("%s: the modes are off at the prompt" % name,
          (f["alternate_on"], f["mouse_any_flag"], f["cursor_flag"]), ("0", "0", "1"))
    check("%s: line editing is back" % name, re.search(r"(^|\s)-icanon(\s|$)", p.stty()) is not None, True)
    session_goes_on(name, p, modes)
    p.close()


def busy_actor(script):
    name = "busy actor, %s" % ("script" if script else "console")
    p, modes = start(HANG, "Hang", script)
    p.keys("Enter")
    check("%s: the actor runs" % name, p.wait_for(lambda: p.find("BUSY") is not None, tui.WAIT), True)
    p.keys("C-c")
    if script:
        check("%s: what follows the view runs" % name,
              p.wait_for(lambda: p.find("AFTER-VIEW") is not None, tui.WAIT), True)
        check_given_back(name, p, modes)
        check("%s: the script ends well" % name, has_line(p, "ENDED 0"), True)
    else:
        check("%s: the prompt comes back" % name,
              p.wait_for(lambda: p.back_at_prompt("BUSY"), tui.WAIT), True)
        session_goes_on(name, p, modes)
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
    # The piped console reports on standard error (the pane), goes on, and ends
    # as a failure.
    check("no terminal: the console's error",
          (text.count("VIEW - standard input is not a terminal"), b"VIEW -" in written), (2, False))
    check("no terminal: the console goes on", (b"NEXT-LINE" in written, has_line(p, "PIPED 1")),
          (True, True))
    check("no terminal: no cursor position request", b"\x1b[6n" in written, False)
    p.close()


if shutil.which("tmux") is None:
    failures.append("tmux is not installed (tools/deps.sh installs it)")
else:
    for sig, mode, script in ((signal.SIGINT, "full screen", True), (signal.SIGQUIT, "inline", False),
                              (signal.SIGABRT, "full screen", False)):
        ended_by(sig, mode, script)
    halted_at_console()
    for script in (False, True):
        busy_actor(script)
    without_terminal()

tui.report()
