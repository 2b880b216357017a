-- The Lua side of bench/warm.sh, for the workloads Lua has without libraries:
-- the one named by the second argument on the files in the folder named by the
-- first (see bench/warm.zol).
local d, work = arg[1], arg[2]
local function report(t0, answer) print(work, os.clock() - t0, answer, 0) end

if work == "lines" then
  local t0, n = os.clock(), 0
  for line in io.lines(d .. "/lines.txt") do n = n + #(line:gsub("\r$", "")) end
  report(t0, n)
elseif work == "words" then
  local f = io.open(d .. "/words.txt", "rb")
  local text = f:read("a")
  f:close()
  local t0, counts, distinct = os.clock(), {}, 0
  for line in (text .. "\n"):gmatch("([^\n]*)\n") do
    for w in (line .. " "):gmatch("([^ ]*) ") do
      local c = counts[w]
      if not c then distinct = distinct + 1 end
      counts[w] = (c or 0) + 1
    end
  end
  report(t0, distinct)
elseif work == "churn" then
  local keep, b = {}, {}
  for i = 1, 1000000 do keep[i] = "kept-" .. i end
  for i = 1, 100 do b[i] = i end
  local t0, c = os.clock()
  for _ = 1, 500000 do c = table.move(b, 1, 100, 1, {}) end
  report(t0, #c)
elseif work == "blocks" then
  local t0, b = os.clock()
  for _ = 1, 6 do
    b = {}
    for i = 1, 300000 do b[#b + 1] = i end
  end
  report(t0, #b)
end
