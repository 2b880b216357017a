#!/usr/bin/python3
"""Windows laid out from VID blocks on a real terminal: `view` of a block in a tmux
pane of 80x24 (harness/tui.py).

Usage: vid.py ZOL_BINARY EDIT_PROBE

- A text, a field and a button show at their layout offsets; a click on the
  button runs its actor, whose printed line stays outside the UI.
- A panel with two faces per row puts the third face under the first.
- A tab-panel shows its first tab and not the second.
- A text in a coloured panel is painted in the panel's colour.
- A `loose` face dragged keeps the pointer until the release wherever the pointer
  jumps once the face moved: onto the window (`away` is told) or onto a face in
  another panel (no `away`); it lands under the pointer and `on-drop` runs.
"""
import os
import re
import shutil
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "harness"))
import tui  # noqa: E402
from tui import check, failures  # noqa: E402

ZOL = sys.argv[1]
def form_and_click():
    p = tui.Pane(ZOL)
    p.run_until_shown('view [text "Name:" field button "OK" [print "clicked-x"]]\n'
                      'print "VIEW-END"\n', "Name:")
    name, ok = p.find("Name:"), p.find("OK")
    # The text is at 1x1 and the button at 23x1 (text 10 + field 10 + spacing).
    check("the button is on the text's row", ok[1], name[1])
    check("the button is 22 columns right of the text", ok[0] - name[0], 22)
    p.click(ok[0], ok[1])
    p.wait_for(lambda: "clicked-x" in p.capture(), tui.WAIT)
    p.stable()
    lines = p.lines()
    printed = [i for i, line in enumerate(lines) if line.strip() == "clicked-x"]
    check("the actor's line is printed once, on a line of its own", len(printed), 1)
    ui_row = p.find("Name:")[1]
    check("the printed line is outside the UI", bool(printed) and printed[0] != ui_row, True)
    p.close()


def containers():
    p = tui.Pane(ZOL)
    p.run_until_shown(
        'view [panel 2 [text "AA" text "BB" text "CC"] '
        'tab-panel ["One" [text "first"] "Two" [text "second"]] '
        'panel 0.0.128 [text "colored"]]\n', "AA")
    p.wait_for(lambda: p.find("colored") is not None, tui.WAIT)
    aa, bb, cc = p.find("AA"), p.find("BB"), p.find("CC")
    check("divides 2: the second face on the first row", bb[1], aa[1])
    check("divides 2: the third face under the first", (cc[0], cc[1] > aa[1]), (aa[0], True))
    check("the first tab shows", p.find("first") is not None, True)
    check("the second tab is hidden", p.find("second"), None)
    # The text's cells carry the panel's background: the colour set before the
    # panel's first blank cell is the one in force where the text starts.
    row = [line for line in p.capture(True).split("\n") if "colored" in line]
    colours = re.findall(r"\x1b\[48;5;(\d+)m([^\x1b]*)", row[0]) if row else []
    painted = [c for c, text in colours if "colored" in text]
    check("the text is painted on the panel's colour (0.0.128 is entry 18)", painted, ["18"])
    p.close()


def drag():
    p = tui.Pane(ZOL)
    p.run_until_shown(
        'note: func [what face] [write/append log-file rejoin [what " " face/offset newline]]\n'
        'view [size 40x12 base 4x1 "DRAG" loose on-drag-start [note "START" face] '
        'on-drop [note "DROP" face] panel 20x3 [text "INNER"]]\n', "DRAG")

    def report(code, column, row, end="M"):
        return b"\x1b[<%d;%d;%d%s" % (code, column + 1, row + 1, end.encode())

    def offsets(notes):
        return [tuple(int(float(n)) for n in re.findall(r"-?[0-9.]+", note)) for note in notes]

    inner = p.find("INNER")
    grabbed = p.find("DRAG")
    # Where the pointer jumps after one step inside the face: the window's
    # background (the face's parent), or a face of the panel beside it.
    for name, (column, row) in (("onto the window", (grabbed[0] + 25, grabbed[1] + 7)),
                                ("onto a face in another panel", (inner[0] + 2, inner[1]))):
        before = len(p.notes())
        # Over the face's second cell, the press there, one step right, the jump
        # and the release: one write, as a fast mouse gives them.
        p.raw(report(35, grabbed[0] + 1, grabbed[1]) + report(0, grabbed[0] + 1, grabbed[1])
              + report(32, grabbed[0] + 2, grabbed[1]) + report(32, column, row)
              + report(0, column, row, "m"))
        p.wait_for(lambda: len(p.notes()) >= before + 2, tui.WAIT)
        p.stable()
        notes = p.notes()[before:]
        check("drag %s: a start and a drop" % name, [n.split()[0] for n in notes], ["START", "DROP"])
        moves = offsets(notes)
        if len(moves) == 2:
            check("drag %s: the face moved as far as the pointer" % name,
                  (moves[1][0] - moves[0][0], moves[1][1] - moves[0][1]),
                  (column - grabbed[0] - 1, row - grabbed[1]))
        # Its second cell stays under the pointer (in the panel, the panel covers it).
        grabbed = (column - 1, row)
        if name == "onto the window":
            check("drag %s: the face is drawn where it landed" % name, p.find("DRAG"), grabbed)
    p.close()


if shutil.which("tmux") is None:
    failures.append("tmux is not installed (tools/deps.sh installs it)")
else:
    form_and_click()
    containers()
    drag()

tui.report()
