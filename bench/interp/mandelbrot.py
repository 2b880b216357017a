# Float arithmetic in a loop: the points of a 200 x 200 grid over [-1.5, 0.5] x
# [-1, 1] whose orbit stays within radius 2 for 50 steps, counted.
def mandelbrot(w, h, limit):
    count = 0
    y = 0
    while y < h:
        ci = 2.0 * y / h - 1.0
        x = 0
        while x < w:
            cr = 2.0 * x / w - 1.5
            zr = 0.0
            zi = 0.0
            i = 0
            while i < limit:
                zr2 = zr * zr
                zi2 = zi * zi
                if zr2 + zi2 > 4.0:
                    break
                zi = 2.0 * zr * zi + ci
                zr = zr2 - zi2 + cr
                i = i + 1
            if i == limit:
                count = count + 1
            x = x + 1
        y = y + 1
    return count
print(mandelbrot(200, 200, 50))
