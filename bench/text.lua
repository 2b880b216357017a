-- The text benchmark's Lua side (run by bench/text.sh): the operations of
-- bench/text.zol, each timed alone on data made before its clock starts.
local d = arg[1]
local function read(name) local f = io.open(d .. "/" .. name) local s = f:read("a") f:close() return s end
local text = read("text.txt")

local t0 = os.clock()
local n, at = 0, string.find(text, "lorem", 1, true)
while at do n = n + 1 at = string.find(text, "lorem", at + 5, true) end
string.find(text, "zyxwvutsr", 1, true)
print("find-exact", os.clock() - t0, n)

t0 = os.clock()
local low = string.lower(text)
n, at = 0, string.find(low, "lorem", 1, true)
while at do n = n + 1 at = string.find(low, "lorem", at + 5, true) end
string.find(low, "zyxwvutsr", 1, true)
print("find-fold", os.clock() - t0, n)

t0 = os.clock()
local copied = string.gsub(text, "lorem", "ipsum!")
print("replace-all", os.clock() - t0, #copied)

local log = read("log.txt")
t0 = os.clock()
local users = {}
for u in string.gmatch(log, "user=([^ ]*) ") do users[#users + 1] = u end
print("parse", os.clock() - t0, #users)

local strings = {}
for s in string.gmatch(read("strings.txt"), "[^\n]+") do strings[#strings + 1] = s end
t0 = os.clock()
table.sort(strings)
print("sort", os.clock() - t0, #strings)

local keys = {}
for i = 1, 200000 do keys[i] = "key-" .. (i * 7919 % 1000003) end
t0 = os.clock()
local m = {}
for _, k in ipairs(keys) do m[k] = 1 end
local total = 0
for _ = 1, 5 do for _, k in ipairs(keys) do total = total + m[k] end end
print("map", os.clock() - t0, total)
