-- The Lua side of bench/records.sh (see bench/records.zol): table.sort with a
-- comparator function; for the stable sort the comparator breaks ties by id
-- (the input order), which table.sort alone does not keep.
local path, work = arg[1], arg[2]
local records = {}
for line in io.lines(path) do
  local i, name, score, city = line:match("^(%d+)\t([^\t]*)\t(%d+)\t([^\t]*)$")
  records[#records + 1] = {tonumber(i), name, tonumber(score), city}
end
local data = table.move(records, 1, #records, 1, {})
local by_score = function(a, b) return a[3] < b[3] end
if work == "stable" then
  by_score = function(a, b) return a[3] < b[3] or (a[3] == b[3] and a[1] < b[1]) end
end
local t0 = os.clock()
table.sort(data, by_score)
local seconds = os.clock() - t0
local field = work == "stable" and 1 or 3
local total = 0
for i, r in ipairs(data) do total = total + r[field] % 1000 * (i % 7) end
print(work, seconds, total, 0)
