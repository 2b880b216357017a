# 1 million rounds of two method calls on an object of two fields: one reads and
# sets both fields, the other reads them.
class Point:
    def __init__(self):
        self.x = 0
        self.y = 0
    def move(self, dx, dy):
        self.x = self.x + dx
        self.y = self.y + dy
    def size(self):
        return self.x + self.y
point = Point()
for _ in range(1000000):
    point.move(1, 2)
    s = point.size()
print(s)
