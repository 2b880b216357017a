# The Python side of bench/churn.sh (see bench/churn.zol): the same workloads on
# the same files, written the obvious way (str.split, a dict of lists, a compiled
# regular expression of eight groups, a class made 80,000 times).
import re, sys, time
folder, work = sys.argv[1], sys.argv[2]
if work == "groupby":
    text = open(folder + "/orders.txt", encoding="utf-8").read()
    t0 = time.perf_counter()
    groups = {}
    for line in text.split("\n"):
        f = line.split("\t")
        if len(f) == 4:
            orders = groups.get(f[0])
            if orders is None:
                orders = groups[f[0]] = []
            orders.append([f[1], int(f[2]), float(f[3])])
    quantity = sum(o[1] for orders in groups.values() for o in orders)
    answer = "%d/%d" % (len(groups), quantity)
elif work == "logscan":
    text = open(folder + "/access.txt", encoding="utf-8").read()
    t0 = time.perf_counter()
    rule = re.compile(r'(\S*) (\S*) (\S*) \[([^\]]*)\] "(\S*) (\S*) [^"]*" (\S*) (\S*) ')
    counts = {}
    size = 0
    for line in text.split("\n"):
        m = rule.match(line)
        if m:
            ip, ident, user, date, method, path, status, nbytes = m.groups()
            counts[status] = counts.get(status, 0) + 1
            if status == "200":
                size += int(nbytes)
    answer = "%d/%d/%d" % (counts["200"], counts["404"], size)
elif work == "objects":
    t0 = time.perf_counter()
    class Point:
        def __init__(self, x, y, label):
            self.x, self.y, self.label = x, y, label
    points = [Point(i, i * 2, "p") for i in range(1, 80001)]
    answer = sum(p.y for p in points)
print(work, time.perf_counter() - t0, answer, 0)
