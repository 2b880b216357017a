# The Python twin of ladder.zol: the same dictionary from the same generator in a
# dict, the same graph of neighbours (each found by changing one letter of a list
# of the word's letters), the same breadth-first searches with a dict of distances
# and a list as the queue, the same checksum.
import sys, time
scale = int(sys.argv[1]) if len(sys.argv) > 1 else 300
t0 = time.perf_counter()

seed = 19
def random_int(n):
    global seed
    seed = seed * 2000 % 999983
    return seed % n + 1

letters = "abcdefgh"
words = []
dictionary = {}
while len(words) < 1600:
    word = []
    for _ in range(4):
        word.append(letters[random_int(8) - 1])
    word = "".join(word)
    if not dictionary.get(word):
        dictionary[word] = True
        words.append(word)

def neighbours(word):
    found = []
    for i in range(4):
        for c in letters:
            if c != word[i]:
                other = list(word)
                other[i] = c
                other = "".join(other)
                if dictionary.get(other):
                    found.append(other)
    return found

graph = {}
for word in words:
    graph[word] = neighbours(word)

def search(start):
    distance = {start: 0}
    queue = [start]
    next_in_queue = 0
    while next_in_queue < len(queue):
        word = queue[next_in_queue]
        next_in_queue = next_in_queue + 1
        d = distance[word] + 1
        for other in graph[word]:
            if distance.get(other) is None:
                distance[other] = d
                queue.append(other)
    return distance

checksum = 0
for k in range(1, scale + 1):
    distance = search(words[k * 37 % 1600])
    total = 0
    for word, d in distance.items():
        total = total + d
    checksum = (checksum * 31 + total + len(distance)) % 1000003

print("ladder", time.perf_counter() - t0, checksum, 0)
