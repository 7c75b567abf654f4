#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
# The program's pictures for the Windows resources, made from the PNG icons of resources/iconos:
#
#   png-to-windows.py ico OUT.ico IN.png...   an icon with one 32-bit image per PNG
#   png-to-windows.py bmp OUT.bmp IN.png      a 32-bit bitmap with premultiplied alpha (menus)
#
# Only the standard library: the PNG files are decoded here (8-bit palette, 8- and 16-bit RGB and
# RGBA, not interlaced), which is all that our icons use.
import struct
import sys
import zlib


def read_png(path):
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        sys.exit(f"{path}: not a PNG file")
    pos, idat, palette, alpha = 8, b"", [], b""
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos : pos + 8])
        body = data[pos + 8 : pos + 8 + length]
        pos += 12 + length
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
        elif kind == b"PLTE":
            palette = [tuple(body[i : i + 3]) for i in range(0, len(body), 3)]
        elif kind == b"tRNS":
            alpha = body
        elif kind == b"IDAT":
            idat += body
    if interlace:
        sys.exit(f"{path}: interlaced PNG files are not read")
    channels = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}[colour]
    if colour == 3 and depth != 8:
        sys.exit(f"{path}: palette images of {depth} bits are not read")
    bpp = max(1, channels * depth // 8)
    stride = (width * channels * depth + 7) // 8
    raw = zlib.decompress(idat)
    rows, prev = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        row = bytearray(raw[y * (stride + 1) + 1 : (y + 1) * (stride + 1)])
        for i in range(stride):
            a = row[i - bpp] if i >= bpp else 0
            b = prev[i]
            c = prev[i - bpp] if i >= bpp else 0
            if kind == 1:
                row[i] = (row[i] + a) & 255
            elif kind == 2:
                row[i] = (row[i] + b) & 255
            elif kind == 3:
                row[i] = (row[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                row[i] = (row[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(row)
        prev = row
    pixels = []  # rows of (r, g, b, a), top first
    for row in rows:
        out = []
        for x in range(width):
            if colour == 3:
                r, g, b = palette[row[x]]
                out.append((r, g, b, alpha[row[x]] if row[x] < len(alpha) else 255))
                continue
            step = channels * depth // 8
            values = [row[x * step + (k * depth // 8)] for k in range(channels)]  # high bytes
            if channels == 1:
                values = values * 3 + [255]
            elif channels == 2:
                values = values[:1] * 3 + values[1:]
            elif channels == 3:
                values.append(255)
            out.append(tuple(values))
        pixels.append(out)
    return width, height, pixels


def dib(width, height, pixels, premultiply, mask):
    header = struct.pack("<IiiHHIIiiII", 40, width, height * (2 if mask else 1), 1, 32, 0, 0, 0, 0, 0, 0)
    body = bytearray()
    for row in reversed(pixels):
        for r, g, b, a in row:
            if premultiply:
                r, g, b = (r * a + 127) // 255, (g * a + 127) // 255, (b * a + 127) // 255
            body += bytes((b, g, r, a))
    if mask:  # all zero: the alpha channel says what is seen
        body += bytes(((width + 31) // 32 * 4) * height)
    return header + bytes(body)


def main():
    if len(sys.argv) < 4 or sys.argv[1] not in ("ico", "bmp"):
        sys.exit("usage: png-to-windows.py ico OUT.ico IN.png... | bmp OUT.bmp IN.png")
    kind, out, inputs = sys.argv[1], sys.argv[2], sys.argv[3:]
    if kind == "bmp":
        width, height, pixels = read_png(inputs[0])
        image = dib(width, height, pixels, True, False)
        data = struct.pack("<2sIHHI", b"BM", 14 + len(image), 0, 0, 54) + image
    else:
        images = [read_png(path) for path in inputs]
        blobs = [dib(w, h, p, False, True) for w, h, p in images]
        data = struct.pack("<HHH", 0, 1, len(blobs))
        offset = 6 + 16 * len(blobs)
        for (w, h, _), blob in zip(images, blobs):
            data += struct.pack("<BBBBHHII", w % 256, h % 256, 0, 0, 1, 32, len(blob), offset)
            offset += len(blob)
        data += b"".join(blobs)
    with open(out, "wb") as f:
        f.write(data)


main()
