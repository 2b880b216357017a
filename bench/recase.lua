-- The Lua side of bench/recase.sh (see bench/recase.zol): lines split,
-- trimmed, split into words, copied upper- and lower-cased, then joined. Its
-- case change is bytewise (ASCII letters only) and it counts bytes, so its
-- answer is not compared.
local f = io.open(arg[1] .. "/recase.txt", "rb")
local text = f:read("a")
f:close()
local t0 = os.clock()
local upper, lower, words = {}, {}, 0
for line in (text .. "\n"):gmatch("([^\n]*)\n") do
  line = line:match("^%s*(.-)%s*$")
  for _ in (line .. " "):gmatch("([^ ]*) ") do words = words + 1 end
  upper[#upper + 1] = line:upper()
  lower[#lower + 1] = line:lower()
end
local length = #table.concat(upper, "\n") + 1
length = length + #table.concat(lower, "\n") + 1
print("recase", os.clock() - t0, words .. "/" .. length, 0)
