#!/usr/bin/python3
"""What a shown view paints for rich text, and after edits made in place inside its
faces' data: one VID window in a tmux pane of 80x24 (harness/tui.py), its keys
handled by the window's actor, attributes read with `capture-pane -e`.

Usage: repaint.py ZOL_BINARY EDIT_PROBE

- A rich-text face from the rich-text dialect shows each range in its own style:
  bold, italic, underline, strike, a colour, a backdrop; the text between them
  plain on the face's colour.
- Pokes into a shown image's pixels are redrawn at once, and again after the
  image was released and owned once more (what a face does when it is given the
  same image again).
- A text list shows its entries as they are once `remove`, `take` and `clear`
  have done their work.
"""
import os
import shutil
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "harness"))
import tui  # noqa: E402
from tui import check, failures  # noqa: E402

ZOL = sys.argv[1]
WINDOW = r"""
note: func [text] [write/append log-file append copy text newline]
blue: make image! reduce [4x4 0.0.255]
w: layout [
    r: rich-text 40x1 data [
        "<" b "bold" /b " x " 255.0.0 ["hot"] " " i ["it"] " " u ["un"] " " s ["st"]
        " " bg 0.255.0 ["bd"] ">"
    ]
    return
    img: image blue 4x2
    tl: text-list 10x3 data ["a1" "b2" "c3" "d4"]
    st: text 10x1 "ready"
]
; Each key edits in place, then writes its name in the status text: once that
; shows, the edit's own redraw is in the same frame or an earlier one.
done: func [what] [st/text: what note what]
w/actors: make object! [
    on-key: func [f e] [
        switch e/key [
            #"p" [poke img/image 1 255.0.0 poke img/image 5 255.0.0 done "poked"]
            #"o" [
                modify img/image 'owned none
                modify img/image 'owned reduce [img 'image]
                poke img/image 2 0.255.0 poke img/image 6 0.255.0
                done "reowned"
            ]
            #"r" [remove tl/data done "removed"]
            #"t" [take/last tl/data done "taken"]
            #"c" [clear tl/data done "cleared"]
            #"q" [unview]
        ]
        none
    ]
]
view w
print "VIEW-END"
"""


def style_of(cells, text):
    """The styles of the characters of the first appearance of text in a styled line."""
    chars = "".join(c for c, _ in cells)
    at = chars.find(text)
    return None if at < 0 else [s for _, s in cells[at:at + len(text)]]


def rich_text(p):
    line = next((l for l in p.styled_lines() if "bold" in "".join(c for c, _ in l)), None)
    if line is None:
        failures.append("rich text: not shown")
        return
    plain = style_of(line, "<")[0]
    check("rich text: the face's colour behind it", any(a.startswith("bg=") for a in plain), True)
    for text, added in (("bold", {"bold"}), ("it", {"italic"}), ("un", {"underline"}),
                        ("st", {"strike"}), ("hot", {"fg=38;5;196"})):
        check("rich text: %r" % text, style_of(line, text), [plain | added] * len(text))
    check("rich text: a backdrop", style_of(line, "bd"),
          [frozenset(a for a in plain if not a.startswith("bg=")) | {"bg=48;5;46"}] * 2)
    check("rich text: plain between the ranges", style_of(line, " x "), [plain] * 3)


def image_row(p):
    """The styles of the image's first row of half blocks."""
    for line in p.styled_lines():
        cells = [s for c, s in line if c == "\u2584"]
        if cells:
            return cells[:4]
    return []


def after(p, key, status):
    """Sends the key and waits until the status text shows that its edit is done."""
    p.keys(key)
    p.wait_for(lambda: status in p.notes() and p.find(status) is not None, tui.WAIT)
    p.stable()


def pixels(p):
    red, green, blue = "196", "46", "21"
    before = image_row(p)
    check("image: blue to start with", before, [frozenset({"fg=38;5;" + blue, "bg=48;5;" + blue})] * 4)
    after(p, "p", "poked")
    check("image: a poked pixel is redrawn", image_row(p)[:2],
          [frozenset({"fg=38;5;" + red, "bg=48;5;" + red}), frozenset({"fg=38;5;" + blue, "bg=48;5;" + blue})])
    after(p, "o", "reowned")
    check("image: redrawn after release and owning again", image_row(p)[1],
          frozenset({"fg=38;5;" + green, "bg=48;5;" + green}))


def text_list(p):
    column, row = p.find("a1")

    def entries():
        return [l[column:column + 2].strip() for l in p.lines()[row:row + 3]]

    check("text list: shown", entries(), ["a1", "b2", "c3"])
    for key, status, want in (("r", "removed", ["b2", "c3", "d4"]), ("t", "taken", ["b2", "c3", ""]),
                              ("c", "cleared", ["", "", ""])):
        after(p, key, status)
        check("text list: after %s" % status, entries(), want)


def session():
    p = tui.Pane(ZOL)
    p.run_until_shown(WINDOW, "ready")
    rich_text(p)
    pixels(p)
    text_list(p)
    p.keys("q")
    p.wait_for(lambda: p.back_at_prompt("VIEW-END"), tui.WAIT)
    p.close()


if shutil.which("tmux") is None:
    failures.append("tmux is not installed (tools/deps.sh installs it)")
else:
    session()

tui.report()
