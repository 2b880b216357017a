# The Python twin of csv.zol: the same CSV text from the same generator, read a
# character at a time by the same state machine (an if/elif chain on the state's
# name, another on the character); the same counts and checksum.
import sys, time
scale = int(sys.argv[1]) if len(sys.argv) > 1 else 150
t0 = time.perf_counter()

seed = 29
def random_int(n):
    global seed
    seed = seed * 2000 % 999983
    return seed % n + 1

letters = "abcdefghijklmnopqrstuvwxyz"
def field(out):
    kind = random_int(8)
    if kind <= 3:
        out.append(str(random_int(99999)))
    elif kind <= 5:
        for _ in range(random_int(9)):
            out.append(letters[random_int(26) - 1])
    elif kind == 6:
        out.append("")
    else:
        out.append('"')
        for _ in range(random_int(12)):
            k = random_int(10)
            if k == 1:
                out.append(",")
            elif k == 2:
                out.append('""')
            elif k == 3:
                out.append("\n")
            else:
                out.append(letters[random_int(26) - 1])
        out.append('"')

parts = []
size = 0
while size < 10000 * scale:
    before = len(parts)
    for _ in range(5):
        field(parts)
        parts.append(",")
    field(parts)
    parts.append("\n")
    size += sum(len(p) for p in parts[before:])
text = "".join(parts)

digit = set("0123456789")
rows = fields = quoted = 0
total = hash = 0
value = width = 0
numeric = True

def end_field():
    global fields, total, hash, value, width, numeric
    fields = fields + 1
    if numeric and width > 0:
        total = (total + value) % 1000003
    else:
        hash = (hash * 31 + width) % 1000003
    value = width = 0
    numeric = True

def add_char(c):
    global width, value, numeric
    width = width + 1
    if c in digit:
        value = value * 10 + (ord(c) - ord("0"))
    else:
        numeric = False

state = "start"
for c in text:
    if state == "start":
        if c == '"':
            state = "quoted"
            quoted = quoted + 1
            numeric = False
        elif c == ",":
            end_field()
        elif c == "\n":
            end_field()
            rows = rows + 1
        else:
            state = "plain"
            add_char(c)
    elif state == "plain":
        if c == ",":
            end_field()
            state = "start"
        elif c == "\n":
            end_field()
            rows = rows + 1
            state = "start"
        else:
            add_char(c)
    elif state == "quoted":
        if c == '"':
            state = "quote"
        else:
            width = width + 1
    elif state == "quote":
        if c == '"':
            width = width + 1
            state = "quoted"
        elif c == ",":
            end_field()
            state = "start"
        else:
            end_field()
            rows = rows + 1
            state = "start"

checksum = 0
for n in [rows, fields, quoted, total, hash]:
    checksum = (checksum * 1000 + n) % 1000003

print("csv", time.perf_counter() - t0, checksum, 0)
