# The Python twin of heap.zol: the same graph from the same generator, the same
# Dijkstra with a binary heap of [distance, node] lists written by hand (0-based,
# the same tree as the Zol side's 1-based one), the same checksum.
import sys, time
scale = int(sys.argv[1]) if len(sys.argv) > 1 else 36
t0 = time.perf_counter()

seed = 7
def random_int(n):
    global seed
    seed = seed * 2000 % 999983
    return seed % n + 1

nodes = 250 * scale
graph = []
for _ in range(nodes):
    edges = []
    for _ in range(4):
        edges.append(random_int(nodes))
        edges.append(random_int(100))
    graph.append(edges)

def push(heap, distance, node):
    item = [distance, node]
    heap.append(item)
    i = len(heap) - 1
    while i > 0:
        parent = (i - 1) >> 1
        if heap[parent][0] <= distance:
            break
        heap[i] = heap[parent]
        i = parent
    heap[i] = item

def pop(heap):
    top = heap[0]
    moved = heap.pop()
    n = len(heap)
    if n > 0:
        i = 0
        while True:
            child = i * 2 + 1
            if child >= n:
                break
            if child + 1 < n and heap[child + 1][0] < heap[child][0]:
                child += 1
            if moved[0] <= heap[child][0]:
                break
            heap[i] = heap[child]
            i = child
        heap[i] = moved
    return top

def shortest(source):
    distance = [None] * (nodes + 1)
    distance[source] = 0
    heap = []
    push(heap, 0, source)
    while heap:
        d, u = pop(heap)
        if d == distance[u]:
            edges = graph[u - 1]
            for k in range(0, len(edges), 2):
                v = edges[k]
                w = d + edges[k + 1]
                if distance[v] is None or w < distance[v]:
                    distance[v] = w
                    push(heap, w, v)
    return distance[1:]

checksum = 0
for source in range(1, 13):
    for d in shortest(source * 17):
        if d is not None:
            checksum = (checksum * 31 + d) % 1000003

print("heap", time.perf_counter() - t0, checksum, 0)
