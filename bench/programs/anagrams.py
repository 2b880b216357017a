# The Python twin of anagrams.zol: the same words from the same generator, grouped
# in a dict keyed by their sorted letters ("".join(sorted(word))), the same lookups
# and walk of the groups; the same checksum.
import sys, time
scale = int(sys.argv[1]) if len(sys.argv) > 1 else 16
t0 = time.perf_counter()

seed = 43
def random_int(n):
    global seed
    seed = seed * 2000 % 999983
    return seed % n + 1

letters = "aeilnorstdu"
def new_word():
    return "".join(letters[random_int(11) - 1] for _ in range(2 + random_int(5)))

groups = {}
for _ in range(10000 * scale):
    word = new_word()
    key = "".join(sorted(word))
    group = groups.get(key)
    if group is not None:
        group.append(word)
    else:
        groups[key] = [word]

found = missed = 0
for _ in range(10000 * scale):
    group = groups.get("".join(sorted(new_word())))
    if group is not None:
        found = found + len(group)
    else:
        missed = missed + 1

largest = 0
checksum = 0
for key, group in groups.items():
    if largest < len(group):
        largest = len(group)
    checksum = (checksum * 31 + len(group) + len(key)) % 1000003
for n in [largest, missed, found]:
    checksum = (checksum * 1000 + n) % 1000003

print("anagrams", time.perf_counter() - t0, checksum, 0)
