#!/usr/bin/python3
"""What a newcomer meets in a first session at the terminal, in tmux panes of
80x24 (harness/tui.py) where a shell runs zol and then reports what it saw.

Usage: newcomer.py ZOL_BINARY EDIT_PROBE

- Tab on the name of a folder in quotes (it holds a blank) leaves the cursor
  inside the quotes, as a shell leaves it after "sp\\ dir/": the name typed next
  and its Tab go on inside the folder, and Enter runs the command typed.
- Ctrl+C at a script's `ask` ends the script (status 130), the typed line kept
  on a line of its own: what the shell writes next starts below it.
- The console at the terminal greets, shows each failure's report beside the
  results and ends with status 0 at `q`; commands piped in get no banner, their
  failures go to standard error, every command still runs, and the status is 1.
"""
import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "harness"))
import tui  # noqa: E402
from tui import check  # noqa: E402

ZOL = os.path.abspath(sys.argv[1])
FOLDER = tempfile.mkdtemp(prefix="zol-newcomer-")
CACHE = os.path.join(FOLDER, "cache")


def write(name, text):
    path = os.path.join(FOLDER, name)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(text)
    return path


def pane(shell):
    """A shell in the test's folder running `shell`, then waiting, so that its
    last words stay on the pane."""
    return tui.Pane(ZOL, shell="cd %s && %s; sleep 600" % (FOLDER, shell),
                    env={"XDG_CACHE_HOME": CACHE}, ready="")


def has_line(p, text):
    return any(line.rstrip() == text for line in p.lines())


# --- Tab in a folder's quoted name ------------------------------------------------------

write("sp dir/inner.txt", "found it")
write("sp dir/other.txt", "")
p = pane("{zol}")
p.wait_for(lambda: ">>" in p.capture(), tui.WAIT)
p.keys("read %sp", "Tab")
check("a folder's quoted name is completed",
      p.wait_for(lambda: p.find('read %"sp dir/"') is not None, tui.WAIT), True)
p.keys("in", "Tab")
check("the name typed next completes inside the folder",
      p.wait_for(lambda: p.find('read %"sp dir/inner.txt"') is not None, tui.WAIT), True)
p.keys("Enter")
check("Enter runs the command typed", p.wait_for(lambda: p.find('== "found it"') is not None, tui.WAIT),
      True)
p.close()

# --- Ctrl+C at a script's ask --------------------------------------------------------------

write("ask.zol", 'Zol []\nname: ask "name? "\nprint ["hello" name]\n')
p = pane("{zol} ask.zol; echo ENDED $?")
p.wait_for(lambda: p.find("name?") is not None, tui.WAIT)
p.keys("half typed")
p.wait_for(lambda: p.find("name? half typed") is not None, tui.WAIT)
p.keys("C-c")
check("Ctrl+C at a script's ask ends it", p.wait_for(lambda: has_line(p, "ENDED 130"), tui.WAIT), True)
lines = [line.rstrip() for line in p.lines()]
typed = lines.index("name? half typed") if "name? half typed" in lines else -1
check("the typed line stays, the shell writes below it",
      (typed >= 0, lines[typed + 1:typed + 2]), (True, ["ENDED 130"]))
p.close()

# --- the console at the terminal and piped ---------------------------------------------

p = pane("{zol}; echo ENDED $?")
p.wait_for(lambda: ">>" in p.capture(), tui.WAIT)
p.keys("prnt 1", "Enter", "6 * 7", "Enter")
p.wait_for(lambda: p.find("== 42") is not None, tui.WAIT)
p.keys("q", "Enter")
p.wait_for(lambda: p.find("ENDED") is not None, tui.WAIT)
text = p.capture()
check("at the terminal: the banner, the report and the results",
      ("--== Zol" in text, "*** Script Error: prnt has no value" in text, "== 42" in text),
      (True, True, True))
check("at the terminal: q ends the session well", has_line(p, "ENDED 0"), True)
p.close()

write("commands.txt", "prnt 1\nprint 6 * 7\n1 / 0\nprint \"last\"\n")
p = pane("{zol} < commands.txt 2> errors.txt; echo PIPED $?")
p.wait_for(lambda: p.find("PIPED") is not None, tui.WAIT)
text = p.capture()
with open(os.path.join(FOLDER, "errors.txt")) as f:
    errors = f.read()
check("piped: no banner, every command runs", ("--== Zol" in text, "42" in text, "last" in text),
      (False, True, True))
check("piped: the reports on standard error",
      ("*** Script Error: prnt has no value" in errors, "*** Math Error" in errors, "***" in text),
      (True, True, False))
check("piped: a failure makes the status 1", has_line(p, "PIPED 1"), True)
p.close()

shutil.rmtree(FOLDER)
tui.report()
