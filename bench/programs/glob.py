# The Python twin of glob.zol: the same file names from the same generator, the same
# patterns turned into lists of markers ("star", "one"), characters and sets, and
# the same matcher walking a name with a star to come back to; the same checksum.
import sys, time
scale = int(sys.argv[1]) if len(sys.argv) > 1 else 80
t0 = time.perf_counter()

seed = 31
def random_int(n):
    global seed
    seed = seed * 2000 % 999983
    return seed % n + 1

STAR, ONE = "star", "one"

def to_pattern(text):
    pattern = []
    i = 0
    while i < len(text):
        c = text[i]
        i += 1
        if c == "*":
            pattern.append(STAR)
        elif c == "?":
            pattern.append(ONE)
        elif c == "[":
            chars = set()
            while text[i] != "]":
                c = text[i]
                i += 1
                if text[i] == "-":
                    for code in range(ord(c), ord(text[i + 1]) + 1):
                        chars.add(chr(code))
                    i += 2
                else:
                    chars.add(c)
            i += 1
            pattern.append(frozenset(chars))
        else:
            pattern.append(c)
    return pattern

def match(pattern, name):
    p = n = 0
    star = None
    mark = 0
    while n < len(name):
        item = pattern[p] if p < len(pattern) else None
        c = name[n]
        if item is STAR:
            star = p
            mark = n
            p += 1
        elif item is ONE or (isinstance(item, str) and item == c) or \
                (isinstance(item, frozenset) and c in item):
            p += 1
            n += 1
        elif star is not None:
            p = star + 1
            mark += 1
            n = mark
        else:
            return False
    while p < len(pattern) and pattern[p] is STAR:
        p += 1
    return p == len(pattern)

chars = "abcdefghijklmnopqrstuvwxyz0123456789_-"
digits = "0123456789"
extensions = ["txt", "zol", "py", "c", "h", "md", "json", "tar.gz", "zip", "cfg"]
def new_name():
    name = []
    for _ in range(1 + random_int(11)):
        name.append(chars[random_int(38) - 1])
    if random_int(5) == 1:
        name.append("_")
        for _ in range(random_int(3)):
            name.append(digits[random_int(10) - 1])
    name.append(".")
    name.append(extensions[random_int(10) - 1])
    return "".join(name)
names = [new_name() for _ in range(400 * scale)]

patterns = [to_pattern(text) for text in ["*.txt", "*.tar.gz", "[a-f]?*.z*", "*_[0-9]*.*",
            "???.c", "*a*b*.py", "[0-9]*", "*[xyz][xyz]*.json", "data*.cfg", "*.[ch]",
            "?*_?*_?*.md", "*"]]

checksum = 0
for pattern in patterns:
    found = 0
    for i, name in enumerate(names, 1):
        if match(pattern, name):
            found = found + 1
            checksum = (checksum * 7 + i) % 1000003
    checksum = (checksum * 31 + found) % 1000003

print("glob", time.perf_counter() - t0, checksum, 0)
