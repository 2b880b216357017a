"""The python3 twin of linear-do.zol: imports COUNT fresh modules written in
FOLDER, keeping what each defines, best of ROUNDS rounds (3 unless given), each
of modules of its own, printed as "do-file seconds".
Usage: python3 linear-do.py COUNT FOLDER [ROUNDS]"""
import importlib
import os
import sys
import time

count, folder = int(sys.argv[1]), sys.argv[2]
rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 3
os.makedirs(folder, exist_ok=True)
sys.path.insert(0, folder)
sys.dont_write_bytecode = True
best = None
for round in range(1, rounds + 1):
    names = []
    for i in range(1, count + 1):
        name = "r%d_%d" % (round, i)
        with open(os.path.join(folder, name + ".py"), "w") as f:
            f.write("data = [%d, 'two', 'three']\n" % i)
        names.append(name)
    importlib.invalidate_caches()
    t = time.perf_counter()
    kept = [importlib.import_module(name).data for name in names]
    t = time.perf_counter() - t
    best = t if best is None else min(best, t)
    for name in names:
        del sys.modules[name]
print("do-file", best)
