#!/usr/bin/python3
"""The line editor and the console driver on a real terminal, and the driver and
output layer through pipes.

Usage: line_editor.py ZOL_BINARY EDIT_PROBE

- Keys go to `zol` through a pseudo-terminal; the checks are mostly on the "=="
  lines of what the keys made, on the exit status and on the terminal's modes
  after it ended. The harness answers the editor's cursor-column query.
- Screen layout at a narrow width is read from tmux (cursor position and pane
  text), running the edit probe, which takes the prompt and the hidden flag.
- Pipes: the bytes written and the status for redirected input.
"""
import fcntl
import os
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import time

ZOL, PROBE = sys.argv[1], sys.argv[2]
failures = []


def check(name, got, want):
    if got != want:
        failures.append("%s: got %r, want %r" % (name, got, want))


# --- pseudo-terminal ----------------------------------------------------------

KEYS = {"Enter": b"\r", "Left": b"\x1b[D", "Right": b"\x1b[C", "Up": b"\x1b[A",
        "Down": b"\x1b[B", "Home": b"\x1b[H", "End": b"\x1b[F", "Delete": b"\x1b[3~",
        "Home~": b"\x1b[1~", "End~": b"\x1bOF", "Tab": b"\t", "Esc": b"\x1b",
        "BS": b"\x7f", "PgUp": b"\x1b[5~", "F5": b"\x1b[15~"}
for letter in "ABCDEFGKLNPRUW":
    KEYS["C-" + letter] = bytes([ord(letter) - 64])


def key_bytes(k):
    return KEYS.get(k, k.encode() if isinstance(k, str) else k)


# Keys that end an edit. The terminal is out of raw mode until the next edit
# starts (a Ctrl+C typed then would be a signal), so the key after one of these
# waits for the next edit's cursor query. "C-D!" is a Ctrl+D on an empty line,
# which ends it too (elsewhere Ctrl+D deletes a character and the edit goes on);
# "Esc*" is an Escape that ends only a Ctrl+R search. An ending key sent under a
# plain name leaves the harness believing the edit still runs, so `finish` would
# not wait for the exit and its Ctrl+C would reach a console still shutting down
# as SIGINT (status -2 on slow builds); an ending name for a key that does not end
# the edit makes the harness wait for an edit that has begun already.
ENDING = {"Enter", "Esc", "C-C", "C-D!"}
KEYS["C-D!"] = b"\x04"
KEYS["Esc*"] = b"\x1b"
# Generous: under the collector's stress mode start-up and evaluation are slow.
WAIT = 120


# Every session gets a cache folder of its own, so that the history one session
# saves never reaches the next.
CACHES = tempfile.TemporaryDirectory(prefix="zol-editor-cache-")


class Pty:
    """zol on a pseudo-terminal of the given width."""
    sessions = 0

    def __init__(self, argv, columns=80, cache=None):
        Pty.sessions += 1
        self.cache = cache or os.path.join(CACHES.name, str(Pty.sessions))
        self.master, slave = os.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 24, columns, 0, 0))
        self.modes_before = termios.tcgetattr(slave)
        self.slave = slave
        self.proc = subprocess.Popen(argv, stdin=slave, stdout=slave, stderr=slave,
                                     start_new_session=True,
                                     env=dict(os.environ, XDG_CACHE_HOME=self.cache),
                                     preexec_fn=lambda: fcntl.ioctl(0, termios.TIOCSCTTY, 0))
        self.out = b""
        self.edits = 0      # cursor queries answered: edits started
        self.ended = 0      # ending keys sent

    def pump(self, seconds, until=lambda: False):
        end = time.time() + seconds
        while time.time() < end and not until():
            ready, _, _ = select.select([self.master], [], [], 0.02)
            if not ready:
                if self.proc.poll() is not None:
                    return
                continue
            try:
                data = os.read(self.master, 65536)
            except OSError:
                return
            if not data:
                return
            self.out += data
            for _ in range(data.count(b"\x1b[6n")):
                os.write(self.master, b"\x1b[1;1R")
                self.edits += 1

    def editing(self):
        return self.edits > self.ended

    def keys(self, *keys):
        for k in keys:
            self.pump(WAIT, self.editing)
            os.write(self.master, key_bytes(k))
            self.ended += k in ENDING
            # A lone Escape is told from Alt with the next key by the time between.
            self.pump(0.3 if k == "Esc*" else 0.05)
        self.pump(WAIT, lambda: self.editing() or self.proc.poll() is not None)
        self.pump(0.1)

    def finish(self):
        """Ends the session with Ctrl+C when it has not ended; answers the status."""
        self.pump(WAIT, lambda: self.editing() or self.proc.poll() is not None)
        if self.proc.poll() is None:
            os.write(self.master, b"\x03")
        try:
            status = self.proc.wait(timeout=WAIT)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            status = "hung"
        self.pump(0.1)
        self.modes_after = termios.tcgetattr(self.slave)
        os.close(self.master)
        os.close(self.slave)
        return status

    def results(self):
        text = self.out.decode("utf-8", "replace").replace("\r", "")
        return [line for line in text.split("\n") if line.startswith("==")]


def last_result(keys, columns=80, cache=None):
    p = Pty([ZOL], columns, cache)
    p.keys(*keys)
    p.finish()
    found = p.results()
    return found[-1] if found else None


# --- the keys and their Ctrl forms --------------------------------------------------

EDITS = [
    (["12", "Left", "3", "Enter"], "== 132"),
    (["12", "C-B", "3", "Enter"], "== 132"),
    (["12", "Left", "Left", "Right", "3", "Enter"], "== 132"),
    (["12", "C-B", "C-B", "C-F", "3", "Enter"], "== 132"),
    (["23", "Home", "1", "Enter"], "== 123"),
    (["23", "Home~", "1", "Enter"], "== 123"),
    (["23", "C-A", "1", "Enter"], "== 123"),
    (["12", "Home", "End", "3", "Enter"], "== 123"),
    (["12", "Home", "End~", "3", "Enter"], "== 123"),
    (["12", "C-A", "C-E", "3", "Enter"], "== 123"),
    (["123", "Left", "BS", "Enter"], "== 13"),
    (["123", "BS", "4", "Enter"], "== 124"),
    (["123", "Home", "Delete", "Enter"], "== 23"),
    (["123", "Home", "C-D", "Enter"], "== 23"),
    (["12", "C-D", "3", "Enter"], "== 123"),          # at the end of a line: nothing
    (["1234", "Left", "Left", "C-K", "Enter"], "== 12"),
    (["12", "PgUp", "F5", "3", "Enter"], "== 123"),    # keys without an action
    (["length? \"a", "Tab", "b\"", "Enter"], "== 3"),  # no completion: a Tab is typed
    (["\"√Ω中\"", "Left", "Left", "x", "Enter"], '== "√Ωx中"'),
    (["1 + ", "Esc", "2", "Enter"], "== 2"),            # Escape drops the command
    # An escape byte with a key in the same read is Alt with it: ignored whole, the
    # line kept (Alt+B, Alt+F, Alt+D, Alt+Backspace, Alt+Up, Alt+é).
    (["1", "\x1bb", "2", "\x1bf", "\x1bd", "\x1b\x7f", "\x1b\x1b[A", "\x1bé", "3", "Enter"], "== 123"),
    (["length? [1", "Enter", "2]", "Enter"], "== 2"),    # a continued command
    (["length? %{a", "Enter", "b}%", "Enter"], "== 3"),  # a raw string across lines
    # Ctrl+U kills from the cursor back to the line's start; Ctrl+W deletes the
    # word before the cursor and the blanks between it and the cursor.
    (["9 + 9", "C-U", "1 + 2", "Enter"], "== 3"),
    (["9 + 12", "Left", "C-U", "3", "Enter"], "== 32"),
    (["1 + 22", "C-W", "3", "Enter"], "== 4"),
    (["1 + 2 \t ", "C-W", "3", "Enter"], "== 4"),
    (["10 + 20 30", "Left", "Left", "Left", "C-W", "Enter"], "== 40"),
    (["1 +", "C-W", "C-W", "C-W", "5", "Enter"], "== 5"),
    (["12", "Home", "C-U", "C-W", "3", "Enter"], "== 312"),   # at the start: nothing
    (["1 + 2", "C-L", "0", "Enter"], "== 21"),                # Ctrl+L keeps the line
]
for keys, want in EDITS:
    check("keys %r" % keys, last_result(keys), want)

# A Tab shows as four spaces; Escape prints the console's "(escape)".
p = Pty([ZOL])
p.keys("\"a", "Tab", "b\"", "Enter", "1", "Esc")
p.finish()
check("tab shown", b"a    b" in p.out, True)
check("escape shown", b"(escape)" in p.out, True)

# --- completion: Tab calls complete-input when it holds a function ------------------

COMPLETIONS = [
    # one candidate: the line becomes it, the cursor at the candidate's index
    ('complete-input: func [s f] [reduce [skip "1 + 4" 5]]', ["Tab", "1", "Enter"], "== 42"),
    ('complete-input: func [s f] [reduce ["2 + 4"]]', ["Tab", "1", "Enter"], "== 16"),
    # the function sees the line at the cursor
    ('complete-input: func [s f] [reduce [append copy "1 + " length? s]]',
     ["abcd", "Left", "Tab", "End", "0", "Enter"], "== 11"),
    # several: the candidates are listed, the line is the first, the edit goes on
    ('complete-input: func [s f] [reduce [skip "10 + 5" 6 "alpha" "beta"]]',
     ["Tab", "0", "Enter"], "== 60"),
    # an ask is not answered by a Tab that lists candidates
    ('complete-input: func [s f] [reduce [skip "10 + 5" 6 "alpha" "beta"]]',
     ["length? ask {? }", "Enter", "Tab", "0", "Enter"], "== 7"),
    # not a function: the Tab is typed
    ("complete-input: 5", ["length? \"", "Tab", "\"", "Enter"], "== 1"),
]
for definition, keys, want in COMPLETIONS:
    check("completion %r %r" % (definition, keys), last_result([definition, "Enter"] + keys), want)

p = Pty([ZOL])
p.keys('complete-input: func [s f] [reduce ["x" "alpha" "beta"]]', "Enter", "Tab")
p.finish()
check("candidates shown", b"alpha  beta\r\n" in p.out, True)

# --- history --------------------------------------------------------------------------

HISTORY = [
    (["10", "20"], ["Up"], "== 20"),
    (["10", "20"], ["Up", "Up"], "== 10"),
    (["10", "20"], ["Up", "Up", "Down"], "== 10"),
    (["10", "20"], ["Up", "Up", "Down", "Down"], "== 20"),
    (["10", "20"], ["C-P", "C-P", "C-N", "C-N"], "== 20"),
    (["10", "20"], ["Up", "Up", "Down", "Down", "Down", "5"], "== 5"),
    (["10", "20"], ["Up", "Up", "Up", "5"], "== 5"),     # past the oldest: empty
    (["10", "20"], ["Down", "5"], "== 5"),               # Down before any Up: empty
    ([], ["Up", "5"], "== 5"),                           # no history
    (["10", "10"], ["Up", "Up", "5"], "== 5"),           # the same line stored once
    (['"x"', '"X"'], ["Up", "Up"], '== "x"'),            # letter case counts
    (["10", ""], ["Up"], "== 10"),                       # empty lines are not stored
    (["10"], ["Up", "Left", "5"], "== 150"),
]
for lines, keys, want in HISTORY:
    typed = []
    for line in lines:
        typed += [line, "Enter"]
    check("history %r %r" % (lines, keys), last_result(typed + keys + ["Enter"]), want)

# Ctrl+R searches the history back: typing narrows, Ctrl+R goes on to an older
# entry, Backspace takes a character back, Escape and Ctrl+G give the line back,
# Enter runs the entry found, any other key takes it and acts.
SEARCHES = [
    (["C-R", "al", "Enter"], '== "alpine"'),
    (["C-R", "al", "C-R", "Enter"], '== "alpha"'),
    (["C-R", "al", "C-R", "C-R", "Enter"], '== "alpha"'),       # nothing older: it stays
    (["C-R", "alx", "BS", "Enter"], '== "alpine"'),
    (["C-R", "a", "C-R", "C-R", "l", "Enter"], '== "alpha"'),    # narrowed from the entry shown
    (["5", "C-R", "al", "Esc*", "Enter"], "== 5"),
    (["5", "C-R", "al", "C-G", "Enter"], "== 5"),
    (["C-R", "am", "Right", "X", "Enter"], '== "gaXmma"'),       # the cursor where "am" stands
    (["C-R", "gam", "Home", "length? ", "Enter"], "== 5"),
    (["C-R", "beta", "Up", "Enter"], '== "alpine"'),             # Up goes on from the entry
]
def with_history(lines):
    """A cache folder whose configuration holds the history `lines`, newest first."""
    cache = tempfile.mkdtemp(dir=CACHES.name)
    os.makedirs(os.path.join(cache, "zol", "Zol-Console"))
    with open(os.path.join(cache, "zol", "Zol-Console", "console-cfg.zol"), "w") as f:
        f.write("Zol []\nhistory: [%s]\n" % " ".join("{%s}" % line for line in lines))
    return cache


for keys, want in SEARCHES:
    cache = with_history(['"beta"', '"alpine"', '"gamma"', '"alpha"'])
    check("search %r" % keys, last_result(keys, cache=cache), want)

p = Pty([ZOL])
p.keys('"alpha"', "Enter", "C-R", "al")
p.keys("x")
p.keys("BS", "Esc*", "Enter")
p.finish()
check("the search's prompt", b"(reverse-i-search)`al': \"alpha\"" in p.out, True)
check("a failed search's prompt", b"(failed reverse-i-search)`alx': \"alpha\"" in p.out, True)

# Only commands typed at the console's prompt enter its history, which is saved:
# an answer to ask does not, nor one to ask/hide; ask/history keeps its answers in
# the caller's block. Nor does a script's ask.
p = Pty([ZOL])
p.keys('x: ask "? "', "Enter", "an answer", "Enter", 'y: ask/hide "? "', "Enter", "hidden", "Enter",
       'h: [] ask/history "? " h', "Enter", "kept", "Enter", "probe h", "Enter", "q", "Enter")
p.finish()
saved = open(os.path.join(p.cache, "zol", "Zol-Console", "console-cfg.zol")).read()
check("commands saved", '{x: ask "? "}' in saved, True)
check("answers not saved", ("an answer" in saved, "hidden" in saved, "kept" in saved),
      (False, False, False))
check("ask/history keeps its answers", b'["kept"]' in p.out, True)
with tempfile.NamedTemporaryFile("w", suffix=".zol", delete=False) as f:
    f.write('Zol []\nask "? "\nq\n')
p = Pty([ZOL, f.name], cache=p.cache)
p.keys("a script's answer", "Enter")
p.finish()
os.unlink(f.name)
saved = open(os.path.join(p.cache, "zol", "Zol-Console", "console-cfg.zol")).read()
check("a script's answer not saved", ("a script's answer" in saved, "x: ask" in saved), (False, True))

# Ctrl+C at a program's question does what it does anywhere in the program: a
# script ends (by SIGINT), a console command halts and the session goes on. At the
# console's prompt it still ends the console (below).
with tempfile.NamedTemporaryFile("w", suffix=".zol", delete=False) as f:
    f.write('Zol []\nask "? "\nprint "went on"\n')
p = Pty([ZOL, f.name])
p.keys("half", "C-C")
check("Ctrl+C at a script's ask", p.finish(), -signal.SIGINT)
os.unlink(f.name)
check("the script went no further", b"went on" in p.out, False)
check("the modes after a script's ask", p.modes_after, p.modes_before)
p = Pty([ZOL])
p.keys('ask "? "', "Enter", "half", "C-C", "1 + 1", "Enter")
check("Ctrl+C at a command's ask", p.finish(), 0)
check("the command halted", (b"(halted)" in p.out, p.results()), (True, ["== 2"]))

# Tab completes a file name as mold writes it: in quotes, with escapes, whatever
# it holds; the common head of quoted names leaves the cursor inside the quotes.
NAMES = tempfile.TemporaryDirectory(prefix="zol-editor-names-")
for name in ["sp ace.txt", 'qu"ote.txt', "pa(1).txt", "li\nne.txt", "ab c1.txt", "ab c2.txt",
             "plain.txt"]:
    open(os.path.join(NAMES.name, name), "w").close()
os.mkdir(os.path.join(NAMES.name, "a dir"))
open(os.path.join(NAMES.name, "a dir", "inner.txt"), "w").close()
FILE_NAMES = [
    (["probe %sp", "Tab"], '== %"sp ace.txt"'),
    (["probe %qu", "Tab"], '== %"qu^"ote.txt"'),
    (["probe %pa", "Tab"], '== %"pa(1).txt"'),
    (["probe %li", "Tab"], '== %"li^/ne.txt"'),
    (["probe %pl", "Tab"], "== %plain.txt"),
    (["probe %ab", "Tab", "2", "Tab"], '== %"ab c2.txt"'),
    (['probe %"a d', "Tab", "Tab"], '== %"a dir/inner.txt"'),
    (['probe %"sp', "Tab"], '== %"sp ace.txt"'),
]
for keys, want in FILE_NAMES:
    check("file name %r" % keys,
          last_result(["change-dir %" + NAMES.name + "/", "Enter"] + keys + ["Enter"]), want)
p = Pty([ZOL])
p.keys("change-dir %" + NAMES.name + "/", "Enter", 'probe %"', "Tab")
p.finish()
check("a line feed listed in caret form", b"li^Jne.txt" in p.out, True)
NAMES.cleanup()

# --- the console on a terminal ---------------------------------------------------------

# A continued command prompts with its innermost open delimiter.
# Ctrl+C in a continued command only adds "q" to it, so each command is closed.
for opener, closer, prompt in [("[", "]", b"[    "), ("{", "}", b"{    "), ("<a", ">", b"<    "),
                                ("x: %%{a", "}%%", b"{    ")]:
    p = Pty([ZOL])
    p.keys(opener, "Enter", closer, "Enter")
    p.finish()
    check("prompt after %r" % opener, prompt in p.out, True)

# Tab completes a word of the global context: "pri" lists prin and print and the
# line holds their common part.
p = Pty([ZOL])
p.keys("pri", "Tab", "t 6 * 7", "Enter")
p.finish()
text = p.out.decode("utf-8", "replace")
check("word candidates listed", "prin   print" in text, True)
check("word completed", "\n42" in text.replace("\r", ""), True)

# The history is kept in the configuration and recalled by the next session.
first = Pty([ZOL])
first.keys("6 * 7", "Enter", "q", "Enter")
first.finish()
second = Pty([ZOL], cache=first.cache)
second.keys("Up", "Up", "Enter")   # the newest line is the "q" that ended it
second.finish()
check("history of an earlier session", second.results(), ["== 42"])

# ask/hide shows a star for each character and keeps the line out of the history.
p = Pty([ZOL])
# The second Up recalls the ask itself (the answer is not in the history), so the
# session answers it once more; otherwise the final Ctrl+C would be that answer
# ("q") and the console would wait at its prompt.
p.keys('x: ask/hide "pw: "', "Enter", "abc", "Enter", "x", "Enter", "Up", "Up", "Enter",
       "def", "Enter")
check("the session ends", p.finish(), 0)
check("hidden input shown as stars", b"pw: ***" in p.out, True)
check("hidden input returned", p.results()[:2], ['== "abc"', '== "abc"'])
check("hidden input not in the history", b"abc\r\n" in p.out.split(b"pw: ***", 1)[1], False)

# input shows no prompt at all.
p = Pty([ZOL])
p.keys("input", "Enter", "typed", "Enter")
p.finish()
check("input without a prompt", p.results(), ['== "typed"'])

# A prompt that fails is reported and replaced by the default one.
p = Pty([ZOL])
p.keys("system/console/prompt: does [1 / 0] ()", "Enter", "1", "Enter")
p.finish()
text = p.out.decode("utf-8", "replace")
check("faulty prompt reported", "*** Where: system/console/prompt" in text, True)
check("default prompt back", text.rstrip().endswith(">>"), True)

# --- endings: status 0 and the terminal's modes restored ------------------------------------

for name, keys in [("Ctrl+C", ["1 + 2", "C-C"]), ("Ctrl+D", ["C-D!"]), ("q", ["q", "Enter"])]:
    p = Pty([ZOL])
    p.keys(*keys)
    # The key itself ends the session; the Ctrl+C of `finish` would hide a miss.
    check(name + " ends the session", p.proc.poll() is not None, True)
    status = p.finish()
    check(name + " status", status, 0)
    check(name + " modes restored", p.modes_after, p.modes_before)
    check(name + " evaluates nothing", p.results(), [])

# Output to a terminal: colour sequences become standard ones, the text is whole.
p = Pty([ZOL])
p.keys('print "^[[1;31mx^[[22my^[[0m"', "Enter")
p.finish()
check("colours on a terminal", b"\x1b[0;91mx\x1b[0;31my\x1b[0m" in p.out, True)

# --- pipes ----------------------------------------------------------------------------

PIPES = [
    (b'print "a"\n', b"a\n"),
    (b'prin "a" prin "b"\n', b"ab"),
    (b'print "^[[31mx^[[0m"\n', b"\x1b[31mx\x1b[0m\n"),   # escapes cross untouched
    (b"1 + 2\r\n", b"== 3\n"),                            # the carriage return stays
    (b"print 3", b"3\n"),                                 # no final line feed
    (b"", b""),
    # Bytes that are not UTF-8 are kept, each alone, and go out as they came: a
    # line `input` reads, a cut-off sequence, and in a comment.
    (b"write-stdout input\ncaf\xe9\n", b"caf\xe9"),
    (b"write-stdout input\n\xe4\xb8\nprint 2\n", b"\xe4\xb82\n"),
    (b"print mold ask {}\n\x80\xff\n", b'"^(DC80)^(DCFF)"\n'),
    (b"1 ; \x80\xff\n", b"== 1\n"),
    (b"q\nprint 1\n", b""),
]
def piped(**stdin):
    try:
        r = subprocess.run([ZOL], stdout=subprocess.PIPE, timeout=WAIT, **stdin)
        return r.stdout, r.returncode
    except subprocess.TimeoutExpired:
        return "hung"


# Commands piped in are a program's: no banner comes before what they print.
for given, want in PIPES:
    check("pipe %r" % given, piped(input=given), (want, 0))
check("/dev/null", piped(stdin=subprocess.DEVNULL), (b"", 0))

# A script that copies its input line by line, through `input` and through `ask`,
# passes another program's bytes through unchanged, whether UTF-8 or not: a byte
# that is not is kept alone, so the line feed after it still ends its line.
FILTERED = [
    b"caf\xe9\n",
    b"plain, \xc3\xa9t\xc3\xa9, \xf0\x9f\x98\x80\n",
    b"\x80\xff\xfe\n\xe4\xb8\nx\xc0\xaf\xed\xa0\x80\xf4\x90\x80\x80y\n",
    b"\n\xe9\n\n",
]
with tempfile.TemporaryDirectory() as folder:
    for reader in ("input", 'ask ""'):
        script = os.path.join(folder, "filter.zol")
        with open(script, "w") as f:
            f.write("Zol []\nwhile [line: %s] [print line]\n" % reader)
        for given in FILTERED:
            r = subprocess.run([ZOL, script], input=given, stdout=subprocess.PIPE, timeout=WAIT,
                               env=dict(os.environ, XDG_CACHE_HOME=folder))
            check("filter through %s: %r" % (reader, given), (r.stdout, r.returncode), (given, 0))

# --- the screen at a narrow width, through tmux --------------------------------------------


class Tmux:
    sessions = 0

    def __init__(self, argv, columns, rows=10):
        # A server of its own each time: a server being killed may still hold
        # the socket when the next one starts.
        Tmux.sessions += 1
        self.socket = "zol-editor-test-%d-%d" % (os.getpid(), Tmux.sessions)
        self.run("new-session", "-d", "-s", "t", "-x", str(columns), "-y", str(rows),
                 " ".join("'%s'" % a for a in argv))
        self.wait_for(lambda: self.pane().strip() != "", WAIT)

    def run(self, *args):
        return subprocess.run(["tmux", "-L", self.socket, "-f", "/dev/null"] + list(args),
                              stdout=subprocess.PIPE, check=False).stdout.decode()

    def pane(self):
        return self.run("capture-pane", "-p", "-t", "t")

    def cursor(self):
        x, y = self.run("display-message", "-p", "-t", "t", "#{cursor_x} #{cursor_y}").split()
        return int(x), int(y)

    def wait_for(self, ready, seconds=3):
        end = time.time() + seconds
        while time.time() < end and not ready():
            time.sleep(0.05)

    def type(self, *keys):
        for k in keys:
            if k in ("Left", "Enter", "BSpace", "Home", "Up", "DC", "C-k", "C-l", "C-u", "C-w"):
                self.run("send-keys", "-t", "t", k)
            else:
                self.run("send-keys", "-t", "t", "-l", k)
            time.sleep(0.1)
        time.sleep(0.2)

    def close(self):
        self.run("kill-server")


if shutil.which("tmux") is None:
    failures.append("tmux is not installed (tools/deps.sh installs it)")
else:
    # Steps of keys, each followed by the cursor (column, row) and the pane's first
    # rows it should show (None: not looked at).
    SCREENS = [
        ("a line ending exactly at the edge puts the cursor on the next row",
         [">> "], [("a" * 16, (19, 0), None), ("b", (0, 1), None), ("c", (1, 1), None)]),
        ("a wide character that would start in the last column moves down",
         [">> "], [("a" * 16 + "中b", (3, 1), [">> " + "a" * 16, "中b"]),
                   ("Left", (2, 1), None), ("Left", (0, 1), None)]),
        ("a narrow character in the last column keeps the cursor there",
         [">> "], [("a" * 16 + "Ω", (0, 1), None), ("Left", (19, 0), None)]),
        ("a colour sequence in the prompt takes no columns",
         ["\\e[31m>> \\e[0m"], [("ab", (5, 0), [">> ab"]), ("Left", (4, 0), None)]),
        ("hidden input shows stars",
         ["pw: ", "1"], [("secret", (10, 0), ["pw: ******"])]),
    ]
    # Edits inside a wrapped line: what follows the change is written again, what
    # was shown after it cleared. Each runs at the top of the screen (the probe),
    # where the screen is painted as a window of the line's rows, and below rows
    # of earlier output (the console's prompt after its banner), where the line is
    # written again from the change.
    EDITS = [
        ("an edit inside a wrapped line shows the line as it is",
         [("0123456789abcdefghij", (3, 1), [">> 0123456789abcdefg", "hij"]),
          ("Left", (2, 1), None), ("Left", (1, 1), None), ("Left", (0, 1), None),
          ("Left", (19, 0), None), ("Left", (18, 0), None),
          ("X", (19, 0), [">> 0123456789abcdeXf", "ghij"]),
          ("BSpace", (18, 0), [">> 0123456789abcdefg", "hij"]),
          ("DC", (18, 0), [">> 0123456789abcdegh", "ij"]),
          ("C-k", (18, 0), [">> 0123456789abcde", ""]),
          ("Home", (3, 0), None), ("Y", (4, 0), [">> Y0123456789abcde", ""])]),
        ("a wide character pushed to the last column moves down",
         [("a" * 15 + "中", (0, 1), [">> " + "a" * 15 + "中", ""]),
          ("Home", (3, 0), None),
          ("b", (4, 0), [">> b" + "a" * 15, "中"])]),
    ]
    SCREENS += [(name, [">> "], steps) for name, steps in EDITS]
    for name, args, steps in SCREENS:
        t = Tmux([PROBE] + args, 20)
        for keys, cursor, rows in steps:
            t.type(keys)
            t.wait_for(lambda: t.cursor() == cursor, 10)
            check(name + " after %r" % keys, t.cursor(), cursor)
            if rows is not None:
                check(name + " shows", [r.rstrip() for r in t.pane().split("\n")[:len(rows)]], rows)
        t.close()
    for name, steps in EDITS:
        t = Tmux([ZOL], 20)
        t.wait_for(lambda: t.pane().rstrip().endswith(">>"), WAIT)
        top = t.cursor()[1]
        for keys, (x, y), rows in steps:
            t.type(keys)
            t.wait_for(lambda: t.cursor() == (x, top + y), 10)
            check(name + " below output, after %r" % keys, t.cursor(), (x, top + y))
            if rows is not None:
                check(name + " below output, shows",
                      [r.rstrip() for r in t.pane().split("\n")[top:top + len(rows)]], rows)
        t.close()

    # Hidden input: the line holds what was typed.
    t = Tmux([PROBE, "pw: ", "1"], 20)
    t.type("secret", "Enter")
    t.wait_for(lambda: "<<secret>>" in t.pane(), WAIT)
    check("hidden line", "<<secret>>" in t.pane(), True)
    t.close()

    # A resize is taken at the next key.
    t = Tmux([PROBE, ">> "], 40)
    t.type("a" * 10)
    t.run("resize-window", "-t", "t", "-x", "20")
    time.sleep(0.3)
    t.type("b" * 15)
    t.wait_for(lambda: t.cursor() == ((3 + 25) % 20, 1), 10)
    check("after a resize", t.cursor(), ((3 + 25) % 20, 1))
    t.close()

    def rows_of(text, columns):
        return [text[i:i + columns] for i in range(0, len(text), columns)]

    def shown(t):
        return [r.rstrip() for r in t.pane().rstrip("\n").split("\n")]

    # Narrowed during a wrapped edit: the terminal reflows the rows and the redraw
    # starts from the prompt's row, leaving no copy of the rows it had.
    digits = "0123456789" * 15
    t = Tmux([PROBE, ">> "], 80)
    t.type(digits)
    t.run("resize-window", "-t", "t", "-x", "50")
    time.sleep(0.3)
    t.type("X")
    want = rows_of(">> " + digits + "X", 50)
    t.wait_for(lambda: shown(t) == want, 10)
    check("narrowed during a wrapped edit", shown(t), want)
    check("the cursor after narrowing", t.cursor(), (4, 3))
    t.close()

    # Ctrl+L clears the screen and draws the prompt and the line from its top, the
    # cursor where it was in the line; then Ctrl+W and Ctrl+U redraw what is left.
    # Hidden input the same, in stars.
    for hidden in ("0", "1"):
        def seen(text):
            return ">> " + (text if hidden == "0" else "*" * len(text))
        t = Tmux([PROBE, ">> ", hidden], 20)
        t.type("one", "Enter")
        t.wait_for(lambda: len(shown(t)) == 3, 10)
        for keys, cursor, line in [(["ab cd", "Left", "C-l"], (7, 0), "ab cd"),
                                   (["C-w"], (6, 0), "ab d"), (["C-u"], (3, 0), "d")]:
            t.type(*keys)
            t.wait_for(lambda: (t.cursor(), shown(t)) == (cursor, [seen(line)]), 10)
            check("hidden %s after %r" % (hidden, keys), (t.cursor(), shown(t)),
                  (cursor, [seen(line)]))
        t.type("Enter")
        t.wait_for(lambda: "<<d>>" in t.pane(), 10)
        check("hidden %s: the line after Ctrl+L, Ctrl+W, Ctrl+U" % hidden, "<<d>>" in t.pane(), True)
        t.close()

    # A line taller than the screen: Home shows its start at the top with the
    # cursor on its first character; End its end at the bottom; the line is whole.
    tall = "0123456789" * 120
    t = Tmux([PROBE, ">> "], 40, rows=24)
    t.type(tall)
    t.wait_for(lambda: t.cursor() == ((3 + 1200) % 40, 23), WAIT)
    t.run("send-keys", "-t", "t", "Home")
    t.wait_for(lambda: t.cursor() == (3, 0), 10)
    check("Home on a tall line: the cursor", t.cursor(), (3, 0))
    check("Home on a tall line: the screen", shown(t), rows_of(">> " + tall, 40)[:24])
    t.type("A")
    t.wait_for(lambda: t.cursor() == (4, 0), 10)
    check("typed at the start of a tall line", shown(t)[0], ">> A" + tall[:36])
    t.run("send-keys", "-t", "t", "End")
    t.wait_for(lambda: t.cursor() == ((4 + 1200) % 40, 23), 10)
    check("End on a tall line", shown(t), rows_of(">> A" + tall, 40)[-24:])
    t.type("Enter")
    t.wait_for(lambda: "<<A" + tall + ">>" in t.run("capture-pane", "-p", "-J", "-S", "-", "-t", "t"), 10)
    check("the tall line as typed", "<<A" + tall + ">>" in t.run("capture-pane", "-p", "-J", "-S", "-", "-t", "t"), True)
    t.close()

    # A recalled entry shorter than the line shown leaves nothing of that line.
    t = Tmux([ZOL], 20, rows=10)
    t.wait_for(lambda: ">>" in t.pane(), WAIT)
    t.type("1 + 1", "Enter")
    t.wait_for(lambda: "== 2" in t.pane(), WAIT)
    t.type("a line that wraps over rows", "Up")
    t.wait_for(lambda: shown(t)[-1] == ">> 1 + 1", 10)
    check("a shorter entry recalled", shown(t)[-2:], ["== 2", ">> 1 + 1"])
    t.close()

    # A line of thousands of characters pasted at once is taken whole.
    t = Tmux([ZOL], 80, rows=24)
    t.wait_for(lambda: ">>" in t.pane(), WAIT)
    with tempfile.NamedTemporaryFile("w", suffix=".txt", delete=False) as f:
        f.write('length? "' + "x" * 20000 + '"')
    t.run("load-buffer", f.name)
    t.run("paste-buffer", "-t", "t")
    os.unlink(f.name)
    t.type("Enter")
    t.wait_for(lambda: "== 20000" in t.pane(), WAIT)
    check("a pasted line of 20 000 characters", "== 20000" in t.pane(), True)
    t.close()

    # Candidates are listed below the line in columns that fit the width (here two
    # of the widest, "epsilon", and two blanks), each column read downwards; the
    # prompt and the line follow the list.
    t = Tmux([ZOL], 20, rows=24)
    t.wait_for(lambda: ">>" in t.pane(), WAIT)
    t.type('complete-input: func [s f] [reduce ["x" "alpha" "beta" "gamma" "delta" "epsilon" '
           '"zeta" "eta" "theta" "iota"]]', "Enter")
    t.run("send-keys", "-t", "t", "Tab")
    want = ["alpha    zeta", "beta     eta", "gamma    theta", "delta    iota", "epsilon", ">> x"]
    t.wait_for(lambda: shown(t)[-6:] == want, 10)
    check("candidates in columns", shown(t)[-6:], want)
    check("the cursor after the candidates", t.cursor(), (3, len(shown(t)) - 1))
    t.close()

    # Ctrl+R shows its own prompt with the entry found, the cursor on the text
    # found; Escape gives the prompt and the line back.
    t = Tmux([ZOL], 80, rows=24)
    t.wait_for(lambda: ">>" in t.pane(), WAIT)
    t.type('"alpha beta"', "Enter", "12")
    t.wait_for(lambda: shown(t)[-1] == ">> 12", WAIT)
    t.run("send-keys", "-t", "t", "C-r")
    t.type("be")
    search = "(reverse-i-search)`be': "
    t.wait_for(lambda: shown(t)[-1] == search + '"alpha beta"', 10)
    check("the search shown", (shown(t)[-1], t.cursor()[0]), (search + '"alpha beta"', len(search) + 7))
    t.run("send-keys", "-t", "t", "Escape")
    t.wait_for(lambda: shown(t)[-1] == ">> 12", 10)
    check("the line given back", (shown(t)[-1], t.cursor()[0]), (">> 12", 5))
    t.close()

    # The console's size follows the window at every edit: results are cut to it.
    t = Tmux([ZOL], 80, rows=24)
    t.wait_for(lambda: ">>" in t.pane(), WAIT)
    t.run("resize-window", "-t", "t", "-x", "50")
    time.sleep(0.3)
    t.type("system/console/size", "Enter", 'append/dup "" "x" 100', "Enter")
    t.wait_for(lambda: "..." in t.pane(), WAIT)
    results = [r for r in shown(t) if r.startswith("==")]
    check("the console's size after narrowing", results[:1], ["== 50x24"])
    check("a result cut to the new width", [len(r) for r in results[1:2]], [49])
    t.close()

for f in failures:
    print("FAILED", f)
print("%s" % ("all passed" if not failures else "%d failed" % len(failures)))
sys.exit(1 if failures else 0)
