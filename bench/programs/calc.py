# The Python twin of calc.zol: the same expressions from the same generator, the
# same tokenizer walking the text by index, the same recursive-descent parser over
# the tokens, the same checksum.
import sys, time
scale = int(sys.argv[1]) if len(sys.argv) > 1 else 200
t0 = time.perf_counter()

seed = 17
def random_int(n):
    global seed
    seed = seed * 2000 % 999983
    return seed % n + 1

def generate(out, depth):
    terms = random_int(4)
    for _ in range(terms):
        if depth > 0 and 1 == random_int(3):
            out.append("(")
            generate(out, depth - 1)
            out.append(")")
        else:
            out.append(str(random_int(999)))
        terms = terms - 1
        if terms > 0:
            out.append([" + ", " - ", " * ", "+", "*"][random_int(5) - 1])
    return out

digits = set("0123456789")

def tokenize(text):
    tokens = []
    i = 0
    n = len(text)
    while i < n:
        c = text[i]
        if c == " ":
            i = i + 1
        elif c in digits:
            value = 0
            while i < n and text[i] in digits:
                c = text[i]
                value = value * 10 + (ord(c) - ord("0"))
                i = i + 1
            tokens.append(value)
        else:
            tokens.append(c)
            i = i + 1
    return tokens

tokens = None
pos = 0
def peek():
    return tokens[pos] if pos < len(tokens) else None

def expression():
    global pos
    value = term()
    while peek() == "+" or peek() == "-":
        op = peek()
        pos = pos + 1
        if op == "+":
            value = (value + term()) % 10007
        else:
            value = (value - term()) % 10007
    return value

def term():
    global pos
    value = factor()
    while peek() == "*":
        pos = pos + 1
        value = (value * factor()) % 10007
    return value

def factor():
    global pos
    token = peek()
    pos = pos + 1
    if token == "(":
        value = expression()
        pos = pos + 1
        return value
    return token

checksum = 0
for _ in range(200 * scale):
    text = "".join(generate([], 3))
    tokens = tokenize(text)
    pos = 0
    checksum = (checksum * 31 + expression()) % 1000003

print("calc", time.perf_counter() - t0, checksum, 0)
