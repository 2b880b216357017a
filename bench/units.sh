#!/usr/bin/env bash
# Instructions per unit of work of the evaluator, for zol, /usr/bin/python3 and
# lua5.4: callgrind's total instruction count of the same program at two sizes,
# their difference divided by the units of work between them, so that start-up and
# the set-up around the loop drop out. Counts, not times: they repeat to within an
# instruction on a loaded machine, where wall times wander by several percent.
# Start-up is the total of an empty program. A peer without an equivalent prints
# "-". Usage: bench/units.sh [ZOL_BINARY] [UNIT...] (default: every unit).
source "$(dirname "$0")/setup.sh"
shift || true
export PYTHONHASHSEED=0   # python's string hashes, and so its dict probes, repeat
# zol's start-up reads the console's configuration and history from the cache
# folder (80 KB of history cost 10 M instructions): an empty one of its own keeps
# start-up's count from depending on what consoles saved there before.
export XDG_CACHE_HOME=$work/cache

# Each unit: the two sizes, the units of work between them, and a program per
# language in which SIZE stands for the size. The programs are the obvious ones
# in each language, kept as alike as the languages allow.
units=(fib tak call switched-call method fresh-method move-method set-field mandelbrot-step while-local while-global foreach-local foreach-global repeat classify
       block-read nested-read nested-set record-update field-update append-only foreach-call case-arms
       switch-words foreach-in-function make-object caught-error func-once map-text-key)
declare -A small large work zol_src py_src lua_src

# fib n makes 2 fib(n+1) - 1 calls: 21,891 for 20, 1 for 1.
small[fib]=1 large[fib]=20 work[fib]=21890
zol_src[fib]='fib: func [n] [either n < 2 [n] [(fib n - 1) + (fib n - 2)]] fib SIZE'
py_src[fib]=$'def fib(n):\n    return n if n < 2 else fib(n - 1) + fib(n - 2)\nfib(SIZE)'
lua_src[fib]=$'local function fib(n) if n < 2 then return n end return fib(n - 1) + fib(n - 2) end\nfib(SIZE)'

# tak x 12 6 makes one call for x = 12 and 63,609 for x = 18.
small[tak]=12 large[tak]=18 work[tak]=63608
zol_src[tak]='tak: func [x y z] [either y < x [tak tak x - 1 y z tak y - 1 z x tak z - 1 x y] [z]] tak SIZE 12 6'
py_src[tak]=$'def tak(x, y, z):\n    if y < x:\n        return tak(tak(x - 1, y, z), tak(y - 1, z, x), tak(z - 1, x, y))\n    return z\ntak(SIZE, 12, 6)'
lua_src[tak]=$'local function tak(x, y, z)\n  if y < x then return tak(tak(x - 1, y, z), tak(y - 1, z, x), tak(z - 1, x, y)) end\n  return z\nend\ntak(SIZE, 12, 6)'

small[call]=1000 large[call]=21000 work[call]=20000
zol_src[call]='inc: func [x] [return x + 1] n: 0 loop SIZE [n: inc n]'
py_src[call]=$'def inc(x):\n    return x + 1\nn = 0\nfor _ in range(SIZE):\n    n = inc(n)'
lua_src[call]=$'local function inc(x) return x + 1 end\nlocal n = 0\nfor _ = 1, SIZE do n = inc(n) end'

# A call through a word switched at every step between two functions of one shape:
# foreach sets it from a block of 100 that alternates them (made once, at both sizes).
small[switched-call]=10 large[switched-call]=210 work[switched-call]=20000
zol_src[switched-call]='inc: func [x] [return x + 1] dec: func [x] [return x - 1] fs: copy [] loop 50 [append fs reduce [:inc :dec]] n: 0 loop SIZE [foreach f fs [n: f n]]'
py_src[switched-call]=$'def inc(x):\n    return x + 1\ndef dec(x):\n    return x - 1\nfs = [inc, dec] * 50\nn = 0\nfor _ in range(SIZE):\n    for f in fs:\n        n = f(n)'
lua_src[switched-call]=$'local function inc(x) return x + 1 end\nlocal function dec(x) return x - 1 end\nlocal fs = {} for i = 1, 50 do fs[2 * i - 1] = inc fs[2 * i] = dec end\nlocal n = 0\nfor _ = 1, SIZE do for _, f in ipairs(fs) do n = f(n) end end'

small[method]=1000 large[method]=21000 work[method]=20000
zol_src[method]='o: make object! [v: 0 add: func [x] [v: v + x]] loop SIZE [o/add 1]'
py_src[method]=$'class O:\n    def __init__(self):\n        self.v = 0\n    def add(self, x):\n        self.v = self.v + x\no = O()\nfor _ in range(SIZE):\n    o.add(1)'
lua_src[method]=$'local o = {v = 0}\nfunction o:add(x) self.v = self.v + x end\nfor _ = 1, SIZE do o:add(1) end'

# A method called on 100 objects made anew from one prototype (made once, at both
# sizes), each call on another object than the one before.
small[fresh-method]=10 large[fresh-method]=210 work[fresh-method]=20000
zol_src[fresh-method]='p: make object! [v: 0 add: func [x] [v: v + x]] os: copy [] loop 100 [append os make p []] loop SIZE [foreach o os [o/add 1]]'
py_src[fresh-method]=$'class O:\n    def __init__(self):\n        self.v = 0\n    def add(self, x):\n        self.v = self.v + x\nos = [O() for _ in range(100)]\nfor _ in range(SIZE):\n    for o in os:\n        o.add(1)'
lua_src[fresh-method]=$'local function make() local o = {v = 0} function o:add(x) self.v = self.v + x end return o end\nlocal os = {} for i = 1, 100 do os[i] = make() end\nfor _ = 1, SIZE do for _, o in ipairs(os) do o:add(1) end end'

# A method that reads and sets two fields of its object.
small[move-method]=1000 large[move-method]=21000 work[move-method]=20000
zol_src[move-method]='p: make object! [x: 0 y: 0 move: func [dx dy] [x: x + dx y: y + dy]] loop SIZE [p/move 1 2]'
py_src[move-method]=$'class P:\n    def __init__(self):\n        self.x = 0\n        self.y = 0\n    def move(self, dx, dy):\n        self.x = self.x + dx\n        self.y = self.y + dy\np = P()\nfor _ in range(SIZE):\n    p.move(1, 2)'
lua_src[move-method]=$'local p = {x = 0, y = 0}\nfunction p:move(dx, dy) self.x = self.x + dx self.y = self.y + dy end\nfor _ = 1, SIZE do p:move(1, 2) end'

# A field of an object set through a set-path, with a new value each time.
small[set-field]=1000 large[set-field]=21000 work[set-field]=20000
zol_src[set-field]='o: make object! [v: 0] repeat i SIZE [o/v: i]'
py_src[set-field]=$'class O:\n    def __init__(self):\n        self.v = 0\no = O()\nfor i in range(1, SIZE + 1):\n    o.v = i'
lua_src[set-field]=$'local o = {v = 0}\nfor i = 1, SIZE do o.v = i end'

# One step of the Mandelbrot orbit of a point in the set, which never escapes: the
# step count is the size.
small[mandelbrot-step]=1000 large[mandelbrot-step]=21000 work[mandelbrot-step]=20000
zol_src[mandelbrot-step]='f: func [limit /local cr ci zr zi zr2 zi2 i] [cr: -0.5 ci: 0.1 zr: 0.0 zi: 0.0 i: 0 while [i < limit] [zr2: zr * zr zi2: zi * zi if zr2 + zi2 > 4.0 [break] zi: 2.0 * zr * zi + ci zr: zr2 - zi2 + cr i: i + 1] i] f SIZE'
py_src[mandelbrot-step]=$'def f(limit):\n    cr = -0.5\n    ci = 0.1\n    zr = 0.0\n    zi = 0.0\n    i = 0\n    while i < limit:\n        zr2 = zr * zr\n        zi2 = zi * zi\n        if zr2 + zi2 > 4.0:\n            break\n        zi = 2.0 * zr * zi + ci\n        zr = zr2 - zi2 + cr\n        i = i + 1\n    return i\nf(SIZE)'
lua_src[mandelbrot-step]=$'local function f(limit)\n  local cr, ci, zr, zi, i = -0.5, 0.1, 0.0, 0.0, 0\n  while i < limit do\n    local zr2, zi2 = zr * zr, zi * zi\n    if zr2 + zi2 > 4.0 then break end\n    zi = 2.0 * zr * zi + ci\n    zr = zr2 - zi2 + cr\n    i = i + 1\n  end\n  return i\nend\nf(SIZE)'

small[while-local]=1000 large[while-local]=21000 work[while-local]=20000
zol_src[while-local]='f: func [n /local i] [i: 0 while [i < n] [i: i + 1] i] f SIZE'
py_src[while-local]=$'def f(n):\n    i = 0\n    while i < n:\n        i = i + 1\n    return i\nf(SIZE)'
lua_src[while-local]=$'local function f(n) local i = 0 while i < n do i = i + 1 end return i end\nf(SIZE)'

small[while-global]=1000 large[while-global]=21000 work[while-global]=20000
zol_src[while-global]='i: 0 while [i < SIZE] [i: i + 1]'
py_src[while-global]=$'i = 0\nwhile i < SIZE:\n    i = i + 1'
lua_src[while-global]=$'i = 0\nwhile i < SIZE do i = i + 1 end'

# Passes over a block of 10,000 integers, made the same way at both sizes.
small[foreach-local]=1 large[foreach-local]=3 work[foreach-local]=20000
zol_src[foreach-local]='b: make block! 10000 repeat i 10000 [append b i] f: func [b /local s] [s: 0 foreach x b [s: s + x] s] loop SIZE [f b]'
py_src[foreach-local]=$'b = list(range(1, 10001))\ndef f(b):\n    s = 0\n    for x in b:\n        s = s + x\n    return s\nfor _ in range(SIZE):\n    f(b)'
lua_src[foreach-local]=$'local b = {} for i = 1, 10000 do b[i] = i end\nlocal function f(b) local s = 0 for _, x in ipairs(b) do s = s + x end return s end\nfor _ = 1, SIZE do f(b) end'

small[foreach-global]=1 large[foreach-global]=3 work[foreach-global]=20000
zol_src[foreach-global]='b: make block! 10000 repeat i 10000 [append b i] loop SIZE [s: 0 foreach x b [s: s + x]]'
py_src[foreach-global]=$'b = list(range(1, 10001))\nfor _ in range(SIZE):\n    s = 0\n    for x in b:\n        s = s + x'
lua_src[foreach-global]=$'b = {} for i = 1, 10000 do b[i] = i end\nfor _ = 1, SIZE do s = 0 for _, x in ipairs(b) do s = s + x end end'

small[repeat]=1000 large[repeat]=21000 work[repeat]=20000
zol_src[repeat]='s: 0 repeat i SIZE [s: s + i]'
py_src[repeat]=$'s = 0\nfor i in range(1, SIZE + 1):\n    s = s + i'
lua_src[repeat]=$'s = 0\nfor i = 1, SIZE do s = s + i end'

# A repeat whose body classifies the counter with nested either/if on remainders.
small[classify]=1000 large[classify]=21000 work[classify]=20000
zol_src[classify]='c: 0 repeat i SIZE [either i % 3 = 0 [if i % 5 = 0 [c: c + 1]] [c: c + 2]]'
py_src[classify]=$'c = 0\nfor i in range(1, SIZE + 1):\n    if i % 3 == 0:\n        if i % 5 == 0:\n            c = c + 1\n    else:\n        c = c + 2'
lua_src[classify]=$'c = 0\nfor i = 1, SIZE do\n  if i % 3 == 0 then\n    if i % 5 == 0 then c = c + 1 end\n  else\n    c = c + 2\n  end\nend'

# The shapes of whole programs (bench/programs.sh), each in a function's loop over
# its locals as a program has them: a block read by a get-word path, per read.
# The block of 21,000 integers is made the same way at both sizes.
small[block-read]=1000 large[block-read]=21000 work[block-read]=20000
zol_src[block-read]='b: make block! 21000 repeat i 21000 [append b i] f: func [b n /local s i] [s: 0 repeat i n [s: s + b/:i] s] f b SIZE'
py_src[block-read]=$'b = list(range(1, 21001))\ndef f(b, n):\n    s = 0\n    for i in range(n):\n        s = s + b[i]\n    return s\nf(b, SIZE)'
lua_src[block-read]=$'local b = {} for i = 1, 21000 do b[i] = i end\nlocal function f(b, n) local s = 0 for i = 1, n do s = s + b[i] end return s end\nf(b, SIZE)'

# Passes over a 100 x 100 matrix held as a block of rows, made the same way at both
# sizes: a nested read per element, and a nested set per element.
small[nested-read]=1 large[nested-read]=3 work[nested-read]=20000
zol_src[nested-read]='m: make block! 100 loop 100 [append/only m append/dup make block! 100 1 100] f: func [m /local s i j] [s: 0 repeat i 100 [repeat j 100 [s: s + m/:i/:j]] s] loop SIZE [f m]'
py_src[nested-read]=$'m = [[1] * 100 for _ in range(100)]\ndef f(m):\n    s = 0\n    for i in range(100):\n        for j in range(100):\n            s = s + m[i][j]\n    return s\nfor _ in range(SIZE):\n    f(m)'
lua_src[nested-read]=$'local m = {} for i = 1, 100 do local row = {} for j = 1, 100 do row[j] = 1 end m[i] = row end\nlocal function f(m) local s = 0 for i = 1, 100 do for j = 1, 100 do s = s + m[i][j] end end return s end\nfor _ = 1, SIZE do f(m) end'

small[nested-set]=1 large[nested-set]=3 work[nested-set]=20000
zol_src[nested-set]='m: make block! 100 loop 100 [append/only m append/dup make block! 100 0 100] f: func [m /local i j] [repeat i 100 [repeat j 100 [m/:i/:j: j]]] loop SIZE [f m]'
py_src[nested-set]=$'m = [[0] * 100 for _ in range(100)]\ndef f(m):\n    for i in range(100):\n        for j in range(100):\n            m[i][j] = j\nfor _ in range(SIZE):\n    f(m)'
lua_src[nested-set]=$'local m = {} for i = 1, 100 do local row = {} for j = 1, 100 do row[j] = 0 end m[i] = row end\nlocal function f(m) for i = 1, 100 do for j = 1, 100 do m[i][j] = j end end end\nfor _ = 1, SIZE do f(m) end'

# A record (a block of two counters) found in a map by a string key and updated in
# place through a set-path, per update.
small[record-update]=1000 large[record-update]=21000 work[record-update]=20000
zol_src[record-update]='m: make map! [] put m "k" [0 0] f: func [m n /local r] [loop n [r: select m "k" r/1: r/1 + 1]] f m SIZE'
py_src[record-update]=$'m = {"k": [0, 0]}\ndef f(m, n):\n    for _ in range(n):\n        r = m["k"]\n        r[0] = r[0] + 1\nf(m, SIZE)'
lua_src[record-update]=$'local m = {k = {0, 0}}\nlocal function f(m, n) for _ = 1, n do local r = m["k"] r[1] = r[1] + 1 end end\nf(m, SIZE)'

# An object's field read and set through paths, per update.
small[field-update]=1000 large[field-update]=21000 work[field-update]=20000
zol_src[field-update]='o: make object! [v: 0] f: func [n] [loop n [o/v: o/v + 1]] f SIZE'
py_src[field-update]=$'class O:\n    def __init__(self):\n        self.v = 0\no = O()\ndef f(n):\n    for _ in range(n):\n        o.v = o.v + 1\nf(SIZE)'
lua_src[field-update]=$'local o = {v = 0}\nlocal function f(n) for _ = 1, n do o.v = o.v + 1 end end\nf(SIZE)'

# A two-value block made and appended as one value, per append.
small[append-only]=1000 large[append-only]=21000 work[append-only]=20000
zol_src[append-only]='f: func [n /local b i] [b: make block! 16 repeat i n [append/only b reduce [i i]] b] f SIZE'
py_src[append-only]=$'def f(n):\n    b = []\n    for i in range(1, n + 1):\n        b.append([i, i])\n    return b\nf(SIZE)'
lua_src[append-only]=$'local function f(n) local b = {} for i = 1, n do b[#b + 1] = {i, i} end return b end\nf(SIZE)'

# A function whose body runs a foreach over a block of three integers, per call.
small[foreach-call]=1000 large[foreach-call]=21000 work[foreach-call]=20000
zol_src[foreach-call]='b: [1 2 3] f: func [b /local s x] [s: 0 foreach x b [s: s + x] s] loop SIZE [f b]'
py_src[foreach-call]=$'b = [1, 2, 3]\ndef f(b):\n    s = 0\n    for x in b:\n        s = s + x\n    return s\nfor _ in range(SIZE):\n    f(b)'
lua_src[foreach-call]=$'local b = {1, 2, 3}\nlocal function f(b) local s = 0 for _, x in ipairs(b) do s = s + x end return s end\nfor _ = 1, SIZE do f(b) end'

# A case of three arms on the counter's remainder, per step.
small[case-arms]=1000 large[case-arms]=21000 work[case-arms]=20000
zol_src[case-arms]='f: func [n /local a b c i] [a: b: c: 0 repeat i n [case [i % 3 = 0 [a: a + 1] i % 3 = 1 [b: b + 1] true [c: c + 1]]] a + b + c] f SIZE'
py_src[case-arms]=$'def f(n):\n    a = b = c = 0\n    for i in range(1, n + 1):\n        if i % 3 == 0:\n            a = a + 1\n        elif i % 3 == 1:\n            b = b + 1\n        else:\n            c = c + 1\n    return a + b + c\nf(SIZE)'
lua_src[case-arms]=$'local function f(n)\n  local a, b, c = 0, 0, 0\n  for i = 1, n do\n    if i % 3 == 0 then a = a + 1 elseif i % 3 == 1 then b = b + 1 else c = c + 1 end\n  end\n  return a + b + c\nend\nf(SIZE)'

# A switch of four word cases on each word of a block of four, per switch.
small[switch-words]=250 large[switch-words]=5250 work[switch-words]=20000
zol_src[switch-words]='ws: [alpha beta gamma delta] f: func [n /local c w] [c: 0 loop n [foreach w ws [switch w [alpha [c: c + 1] beta [c: c + 2] gamma [c: c + 3] delta [c: c + 4]]]] c] f SIZE'
py_src[switch-words]=$'ws = ["alpha", "beta", "gamma", "delta"]\ndef f(n):\n    c = 0\n    for _ in range(n):\n        for w in ws:\n            if w == "alpha":\n                c = c + 1\n            elif w == "beta":\n                c = c + 2\n            elif w == "gamma":\n                c = c + 3\n            elif w == "delta":\n                c = c + 4\n    return c\nf(SIZE)'
lua_src[switch-words]=$'local ws = {"alpha", "beta", "gamma", "delta"}\nlocal function f(n)\n  local c = 0\n  for _ = 1, n do\n    for _, w in ipairs(ws) do\n      if w == "alpha" then c = c + 1 elseif w == "beta" then c = c + 2 elseif w == "gamma" then c = c + 3 elseif w == "delta" then c = c + 4 end\n    end\n  end\n  return c\nend\nf(SIZE)'

# A foreach over a block of 100 integers in a function's body, its word a local of
# the function, per step (the call amortised over the hundred).
small[foreach-in-function]=10 large[foreach-in-function]=210 work[foreach-in-function]=20000
zol_src[foreach-in-function]='b: make block! 100 repeat i 100 [append b i] f: func [b /local s x] [s: 0 foreach x b [s: s + x] s] loop SIZE [f b]'
py_src[foreach-in-function]=$'b = list(range(1, 101))\ndef f(b):\n    s = 0\n    for x in b:\n        s = s + x\n    return s\nfor _ in range(SIZE):\n    f(b)'
lua_src[foreach-in-function]=$'local b = {} for i = 1, 100 do b[i] = i end\nlocal function f(b) local s = 0 for _, x in ipairs(b) do s = s + x end return s end\nfor _ = 1, SIZE do f(b) end'

# An object of three fields and a method made from a prototype and appended to a
# block, per object (python3: a class instance; lua5.4: a table with a metatable).
small[make-object]=1000 large[make-object]=21000 work[make-object]=20000
zol_src[make-object]='item: make object! [name: "item" id: 0 score: 0 total: func [] [id + score]] f: func [n /local b i] [b: make block! 16 repeat i n [append b make item [id: i score: i * 2]] b] f SIZE'
py_src[make-object]=$'class Item:\n    def __init__(self, id, score):\n        self.name = "item"\n        self.id = id\n        self.score = score\n    def total(self):\n        return self.id + self.score\ndef f(n):\n    b = []\n    for i in range(1, n + 1):\n        b.append(Item(i, i * 2))\n    return b\nf(SIZE)'
lua_src[make-object]=$'local Item = {} Item.__index = Item\nfunction Item:total() return self.id + self.score end\nlocal function f(n) local b = {} for i = 1, n do b[#b + 1] = setmetatable({name = "item", id = i, score = i * 2}, Item) end return b end\nf(SIZE)'

# A function that raises a script error on every third call, called under try,
# per call (python3: raise and except; lua5.4: error and pcall).
small[caught-error]=999 large[caught-error]=20999 work[caught-error]=20000
zol_src[caught-error]=$'fails: func [i] [if i % 3 = 0 [cause-error \'script \'invalid-arg reduce [i]] i] f: func [n /local caught i] [caught: 0 repeat i n [if error? try [fails i] [caught: caught + 1]] caught] f SIZE'
py_src[caught-error]=$'def fails(i):\n    if i % 3 == 0:\n        raise ValueError(i)\n    return i\ndef f(n):\n    caught = 0\n    for i in range(1, n + 1):\n        try:\n            fails(i)\n        except ValueError:\n            caught = caught + 1\n    return caught\nf(SIZE)'
lua_src[caught-error]=$'local function fails(i) if i % 3 == 0 then error(i) end return i end\nlocal function f(n) local caught = 0 for i = 1, n do if not pcall(fails, i) then caught = caught + 1 end end return caught end\nf(SIZE)'

# A function made by func and called once, per function (python3: a lambda made and
# called once; lua5.4: a function expression).
small[func-once]=1000 large[func-once]=21000 work[func-once]=20000
zol_src[func-once]='n: 0 repeat i SIZE [f: func [x] [x + 1] n: f n]'
py_src[func-once]=$'n = 0\nfor i in range(SIZE):\n    f = lambda x: x + 1\n    n = f(n)'
lua_src[func-once]=$'local n = 0\nfor i = 1, SIZE do local f = function(x) return x + 1 end n = f(n) end'

# A map of 1,000 string keys probed by strings equal to its keys (texts of their
# own, as a program's keys are), per probe.
small[map-text-key]=1 large[map-text-key]=21 work[map-text-key]=20000
zol_src[map-text-key]='m: make map! 1000 ks: make block! 1000 repeat i 1000 [put m rejoin ["key" i] i append ks rejoin ["key" i]] f: func [m ks n /local s k] [s: 0 loop n [foreach k ks [s: s + select m k]] s] f m ks SIZE'
py_src[map-text-key]=$'m = {}\nks = []\nfor i in range(1, 1001):\n    m["key" + str(i)] = i\n    ks.append("key" + str(i))\ndef f(m, ks, n):\n    s = 0\n    for _ in range(n):\n        for k in ks:\n            s = s + m[k]\n    return s\nf(m, ks, SIZE)'
lua_src[map-text-key]=$'local m, ks = {}, {}\nfor i = 1, 1000 do m["key" .. i] = i ks[i] = "key" .. i end\nlocal function f(m, ks, n) local s = 0 for _ = 1, n do for _, k in ipairs(ks) do s = s + m[k] end end return s end\nf(m, ks, SIZE)'

# callgrind's total instructions of one run.
instructions() {   # command...
  valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" 2>&1 >/dev/null |
    awk '/refs:/ {gsub(",", "", $NF); print $NF}'
}

# The program of a language at a size, written to a file; its path.
program() {   # language unit size
  local source
  case $1 in
    zol) source="Zol []"$'\n'"${zol_src[$2]}" ext=zol ;;
    python) source=${py_src[$2]} ext=py ;;
    lua) source=${lua_src[$2]} ext=lua ;;
  esac
  local file="$work/$2-$3.$ext"
  printf '%s\n' "${source//SIZE/$3}" > "$file"
  echo "$file"
}

runner() {   # language: the command that runs a program file
  case $1 in
    zol) echo "$zol" ;;
    python) echo /usr/bin/python3 ;;
    lua) echo lua5.4 ;;
  esac
}

per_unit() {   # language unit
  local run a b
  run=$(runner "$1")
  a=$(instructions $run "$(program "$1" "$2" "${small[$2]}")")
  b=$(instructions $run "$(program "$1" "$2" "${large[$2]}")")
  awk -v a="$a" -v b="$b" -v n="${work[$2]}" 'BEGIN { printf "%.1f", (b - a) / n }'
}

selected=("$@")
[ ${#selected[@]} -gt 0 ] || selected=("${units[@]}" start-up)
printf '%-20s %10s %10s %10s %8s %8s\n' unit zol python3 lua5.4 zol/py zol/lua
for unit in "${selected[@]}"; do
  if [ "$unit" = start-up ]; then
    printf 'Zol []\n' > "$work/empty.zol"; : > "$work/empty.py"; : > "$work/empty.lua"
    z=$(instructions "$zol" "$work/empty.zol")
    p=$(instructions /usr/bin/python3 "$work/empty.py")
    l=$(instructions lua5.4 "$work/empty.lua")
  else
    z=$(per_unit zol "$unit") p=$(per_unit python "$unit") l=$(per_unit lua "$unit")
  fi
  awk -v u="$unit" -v z="$z" -v p="$p" -v l="$l" \
    'BEGIN { printf "%-20s %10s %10s %10s %8.2f %8.2f\n", u, z, p, l, z / p, z / l }'
done
