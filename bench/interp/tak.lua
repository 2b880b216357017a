-- Deep recursion: Takeuchi's function (2.5 million calls of three arguments) and
-- Ackermann's for m = 2 and 3 (250,000 calls, at most 511 deep).
local function tak(x, y, z)
  if y < x then return tak(tak(x - 1, y, z), tak(y - 1, z, x), tak(z - 1, x, y)) end
  return z
end
local function ack(m, n)
  if m == 0 then return n + 1 end
  if n == 0 then return ack(m - 1, 1) end
  return ack(m - 1, ack(m, n - 1))
end
print(tak(24, 16, 8))
print(ack(2, 200))
print(ack(3, 6))
