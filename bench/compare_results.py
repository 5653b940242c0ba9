#!/usr/bin/env python3
"""Compares two folders of results (HALVERN_PEER_RESULTS of bench_peer_pipeline,
say, of two builds) file by file: byte for byte, except that in a PNG the
creation date and time in the header of the embedded ICC profile may differ
(the profile is made afresh for every save, so two saves of the same picture
by the same build differ there).

    bench/compare_results.py DIR_A DIR_B
Exit status 0 when every file of DIR_A has an equal one in DIR_B and neither
folder has a file the other lacks."""
import os
import struct
import sys
import zlib


def normalised(data):
    if not data.startswith(b"\x89PNG\r\n\x1a\n"):
        return data
    out = [data[:8]]
    at = 8
    while at + 8 <= len(data):
        (length,) = struct.unpack(">I", data[at:at + 4])
        kind = data[at + 4:at + 8]
        body = data[at + 8:at + 8 + length]
        if kind == b"iCCP":
            name_end = body.index(b"\0")
            profile = bytearray(zlib.decompress(body[name_end + 2:]))
            profile[24:36] = bytes(12)  # dateTimeNumber of the profile header
            out.append(kind + body[:name_end + 2] + bytes(profile))
        else:
            out.append(data[at:at + 12 + length])
        at += 12 + length
    out.append(data[at:])
    return b"".join(out)


def main():
    a, b = sys.argv[1], sys.argv[2]
    names_a, names_b = set(os.listdir(a)), set(os.listdir(b))
    bad = 0
    for name in sorted(names_a ^ names_b):
        print("only in one folder:", name)
        bad += 1
    for name in sorted(names_a & names_b):
        with open(os.path.join(a, name), "rb") as fa, open(os.path.join(b, name), "rb") as fb:
            da, db = fa.read(), fb.read()
        if da == db:
            continue
        if normalised(da) == normalised(db):
            print("equal but for the profile's creation time:", name)
            continue
        print("DIFFERENT:", name)
        bad += 1
    print("%d files compared, %d different" % (len(names_a & names_b), bad))
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
