# The Python twin of states.zol: the same text from the same generator, walked by
# index by the same state machine (an if/elif chain on the state's name, sets of
# letters and digits), each word sliced out from its start and looked up in the
# list of keywords; the same counts and checksum.
import sys, time
scale = int(sys.argv[1]) if len(sys.argv) > 1 else 150
t0 = time.perf_counter()

seed = 23
def random_int(n):
    global seed
    seed = seed * 2000 % 999983
    return seed % n + 1

letters = "abcdefghijklmnopqrstuvwxyz"
keywords = ["if", "else", "while", "for", "return", "break", "Case", "End"]
def piece(out):
    kind = random_int(12)
    if kind <= 2:
        out.append(keywords[random_int(8) - 1])
    elif kind <= 6:
        for _ in range(random_int(8)):
            out.append(letters[random_int(26) - 1])
    elif kind <= 9:
        out.append(str(random_int(99999)))
    elif kind <= 10:
        out.append('"')
        for _ in range(random_int(12)):
            if 1 == random_int(6):
                out.append('\\"')
            else:
                out.append(letters[random_int(26) - 1])
        out.append('"')
    else:
        out.append("; note ")
        out.append(str(random_int(999)))
        out.append("\n")
    out.append([" ", " ", "  ", ", ", "\n"][random_int(5) - 1])

parts = []
size = 0
while size < 10000 * scale:
    before = len(parts)
    piece(parts)
    size += sum(len(p) for p in parts[before:])
text = "".join(parts)

letter = set(letters + letters.upper())
digit = set("0123456789")
words = numbers = strings = comments = lines = 0
hash = value = found_keywords = 0
word_start = None

def start(at):
    global numbers, strings, comments, lines, value, word_start
    c = text[at]
    if c in letter:
        word_start = at
        return "word"
    elif c in digit:
        numbers = numbers + 1
        value = ord(c) - ord("0")
        return "number"
    elif c == '"':
        strings = strings + 1
        return "string"
    elif c == ";":
        comments = comments + 1
        return "comment"
    elif c == "\n":
        lines = lines + 1
        return "space"
    return "space"

def finish_word(end):
    global words, hash, found_keywords
    word = text[word_start:end]
    words = words + 1
    for c in word:
        hash = (hash * 31 + ord(c)) % 1000003
    if word in keywords:
        found_keywords = found_keywords + 1

state = "space"
for i in range(len(text)):
    c = text[i]
    if state == "space":
        state = start(i)
    elif state == "word":
        if c not in letter:
            finish_word(i)
            state = start(i)
    elif state == "number":
        if c in digit:
            value = value * 10 + (ord(c) - ord("0"))
        else:
            hash = (hash + value) % 1000003
            state = start(i)
    elif state == "string":
        if c == "\\":
            state = "escape"
        elif c == '"':
            state = "space"
        else:
            hash = (hash + 1) % 1000003
    elif state == "escape":
        state = "string"
    elif state == "comment":
        if c == "\n":
            lines = lines + 1
            state = "space"

checksum = ((words + numbers + strings + comments + lines + found_keywords) * 1000 + hash) % 1000003

print("states", time.perf_counter() - t0, checksum, 0)
