#!/usr/bin/env python3
# Draws the stub's default icon, src/ui/velt.ico: 16 colours, 32x32 and
# 16x16, a blue tile with a white V. Run from the repository's root.
import struct
palette = [(0,0,0),(0x80,0x30,0x10),(0xFF,0xFF,0xFF),(0xC0,0x60,0x20)] + [(0,0,0)]*12  # BGR
def image(n):
    px = [[0]*n for _ in range(n)]
    mask = [[1]*n for _ in range(n)]
    m = max(1, n//16)
    for y in range(n):
        for x in range(n):
            if m <= x < n-m and m <= y < n-m:
                mask[y][x] = 0
                px[y][x] = 1
    # the V: two strokes from the top corners to the bottom middle
    w = max(2, n//8)
    top, bottom = n//5, n - n//5
    for y in range(top, bottom):
        t = (y - top) / (bottom - top - 1)
        cx1 = n//5 + t*(n/2 - n//5) 
        cx2 = n - n//5 - t*(n/2 - n//5)
        for x in range(n):
            if abs(x + 0.5 - cx1) < w/2 or abs(x + 0.5 - cx2) < w/2:
                px[y][x] = 2
    hdr = struct.pack('<IiiHHIIiiII', 40, n, 2*n, 1, 4, 0, 0, 0, 0, 16, 0)
    pal = b''.join(struct.pack('BBBB', b, g, r, 0) for (b,g,r) in palette)
    xor = b''
    for y in reversed(range(n)):
        row = b''
        for x in range(0, n, 2):
            row += bytes([(px[y][x] << 4) | px[y][x+1]])
        row += b'\0' * ((4 - len(row) % 4) % 4)
        xor += row
    andm = b''
    for y in reversed(range(n)):
        bits = 0
        row = b''
        for x in range(n):
            bits = (bits << 1) | mask[y][x]
            if x % 8 == 7:
                row += bytes([bits]); bits = 0
        row += b'\0' * ((4 - len(row) % 4) % 4)
        andm += row
    return hdr + pal + xor + andm
imgs = [(32, image(32)), (16, image(16))]
out = struct.pack('<HHH', 0, 1, len(imgs))
offset = 6 + 16*len(imgs)
for n, data in imgs:
    out += struct.pack('<BBBBHHII', n, n, 16, 0, 1, 4, len(data), offset)
    offset += len(data)
for n, data in imgs: out += data
open('src/ui/velt.ico', 'wb').write(out)
print(len(out))
