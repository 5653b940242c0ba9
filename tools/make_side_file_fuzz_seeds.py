#!/usr/bin/env python3
"""Writes the seeds of the side-file picture's fuzz target into
tests/fuzz/corpus/fuzz_side_file_picture/: small PNG files of the kinds a
side file holds (8-bit grey, grey interlaced, RGBA with a mask plane in
green) and a grey PNG cut short."""
import os
import struct
import zlib

OUT = os.path.join(os.path.dirname(__file__), '..', 'tests', 'fuzz', 'corpus', 'fuzz_side_file_picture')


def chunk(kind, body):
    return struct.pack('>I', len(body)) + kind + body + struct.pack('>I', zlib.crc32(kind + body) & 0xffffffff)


def png(width, height, colour_type, channels, interlace, pixel):
    header = struct.pack('>IIBBBBB', width, height, 8, colour_type, 0, 0, interlace)
    if interlace:
        # Adam7: seven passes, each with its own rows.
        passes = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2)]
        raw = b''
        for x0, y0, dx, dy in passes:
            xs = list(range(x0, width, dx))
            if not xs:
                continue
            for y in range(y0, height, dy):
                raw += b'\x00' + bytes(v for x in xs for v in pixel(x, y))
    else:
        raw = b''.join(b'\x00' + bytes(v for x in range(width) for v in pixel(x, y)) for y in range(height))
    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', header) + chunk(b'IDAT', zlib.compress(raw)) +
            chunk(b'IEND', b''))


def main():
    os.makedirs(OUT, exist_ok=True)
    grey = png(16, 9, 0, 1, 0, lambda x, y: (127 if (x + y) % 5 else 255,))
    seeds = {
        'grey.png': grey,
        'grey_interlaced.png': png(13, 11, 0, 1, 1, lambda x, y: ((x * 19 + y * 7) & 0xff,)),
        'rgba_mask_plane.png': png(12, 7, 6, 4, 0, lambda x, y: (127, (x * 20) & 0xff, 0, 255)),
        'grey_cut_short.png': grey[:len(grey) - 30],
    }
    for name, data in seeds.items():
        with open(os.path.join(OUT, name), 'wb') as f:
            f.write(data)


if __name__ == '__main__':
    main()
