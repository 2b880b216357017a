-- The Lua side of bench/recase.sh (see bench/recase.zol): lines split,
-- trimmed, split into words, copied upper- and lower-cased, then joined. Its
-- case change is bytewise (ASCII letters only), which keeps every character's
-- count, so the joined texts are counted in characters as the others count them.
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
local length = utf8.len(table.concat(upper, "\n")) + 1
length = length + utf8.len(table.concat(lower, "\n")) + 1
print("recase", os.clock() - t0, words .. "/" .. length, 0)
