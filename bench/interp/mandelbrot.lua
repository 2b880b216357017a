-- Float arithmetic in a loop: the points of a 200 x 200 grid over [-1.5, 0.5] x
-- [-1, 1] whose orbit stays within radius 2 for 50 steps, counted.
local function mandelbrot(w, h, limit)
  local count = 0
  local y = 0
  while y < h do
    local ci = 2.0 * y / h - 1.0
    local x = 0
    while x < w do
      local cr = 2.0 * x / w - 1.5
      local zr, zi = 0.0, 0.0
      local i = 0
      while i < limit do
        local zr2, zi2 = zr * zr, zi * zi
        if zr2 + zi2 > 4.0 then break end
        zi = 2.0 * zr * zi + ci
        zr = zr2 - zi2 + cr
        i = i + 1
      end
      if i == limit then count = count + 1 end
      x = x + 1
    end
    y = y + 1
  end
  return count
end
print(mandelbrot(200, 200, 50))
