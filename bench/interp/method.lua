-- 1 million rounds of two method calls on an object of two fields: one reads and
-- sets both fields, the other reads them.
Point = {}
Point.__index = Point
function Point.new() return setmetatable({x = 0, y = 0}, Point) end
function Point:move(dx, dy) self.x = self.x + dx self.y = self.y + dy end
function Point:size() return self.x + self.y end
point = Point.new()
for _ = 1, 1000000 do
  point:move(1, 2)
  s = point:size()
end
print(s)
