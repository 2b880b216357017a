-- The Lua side of bench/smallfiles.sh (see bench/smallfiles.zol). Lua lists no
-- folder without a library: the names come from `ls`, run through io.popen inside
-- the clock (a process start, about a millisecond).
local d, work, word = arg[1] .. "/", arg[2], "needle"
local t0 = os.clock()
local names = {}
local ls = io.popen("ls -1 '" .. d .. "'")
for name in ls:lines() do names[#names + 1] = name end
ls:close()
local answer = 0
if work == "find" then
  for _, name in ipairs(names) do
    local f = io.open(d .. name, "rb")
    if f:read("a"):find(word, 1, true) then answer = answer + 1 end
    f:close()
  end
else
  local found, lines = {}, 0
  for _, name in ipairs(names) do
    local f = io.open(d .. name, "rb")
    local kept = {}
    for line in (f:read("a")):gmatch("([^\n]*)\n") do kept[#kept + 1] = line end
    f:close()
    for _, line in ipairs(kept) do
      lines = lines + 1
      if line:find(word, 1, true) then found[#found + 1] = name end
    end
  end
  answer = lines * 1000 + #found
end
print(work, os.clock() - t0, answer, 0)
