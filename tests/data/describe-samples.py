#!/usr/bin/env python3
"""Prints the facts of AVI sample files that the tests compare against.

    tests/data/describe-samples.py [FILE.avi ...]   (default: *.avi beside this script)

For each file: the chunk outline read from the bytes (ids, positions of the
ids, size fields; RIFF pad bytes after odd-sized chunks are stepped over and
marked "+pad"), the avih, strh and strf fields, the idx1 entries counted per
chunk id, whether every entry points at a matching 'movi' chunk, and a summary
from ffprobe (when it is installed).
"""
import glob
import json
import os
import shutil
import struct
import subprocess
import sys

CONTAINERS = {b"RIFF", b"LIST"}


def outline(data, start, end, depth, out, found):
    pos = start
    while pos + 8 <= end:
        cid = data[pos:pos + 4]
        size = struct.unpack_from("<I", data, pos + 4)[0]
        line = "%s%s at %d size %d" % ("  " * depth, cid.decode("latin-1"), pos, size)
        if cid in CONTAINERS:
            ctype = data[pos + 8:pos + 12]
            line += " type %s" % ctype.decode("latin-1")
            found.setdefault(ctype, []).append((pos, size))
            if ctype != b"movi":
                out.append(line + ("  +pad" if size & 1 else ""))
                outline(data, pos + 12, pos + 8 + size, depth + 1, out, found)
            else:
                n = count_movi(data, pos + 12, pos + 8 + size)
                out.append(line + "  (%d data chunks)" % n)
        else:
            found.setdefault(cid, []).append((pos, size))
            out.append(line + ("  +pad" if size & 1 else ""))
        pos += 8 + size + (size & 1)
    if pos != end:
        out.append("%s(%d bytes left at %d)" % ("  " * depth, end - pos, pos))


def count_movi(data, start, end):
    n, pos = 0, start
    while pos + 8 <= end:
        size = struct.unpack_from("<I", data, pos + 4)[0]
        pos += 8 + size + (size & 1)
        n += 1
    return n


def describe(path):
    data = open(path, "rb").read()
    print("== %s (%d bytes)" % (os.path.basename(path), len(data)))
    out, found = [], {}
    outline(data, 0, len(data), 0, out, found)
    print("\n".join(out))

    for pos, size in found.get(b"avih", []):
        w = struct.unpack_from("<14I", data, pos + 8)
        print("avih: usPerFrame %d maxBytesPerSec %d padding %d flags 0x%X totalFrames %d initialFrames %d "
              "streams %d suggestedBuffer %d width %d height %d" % w[:10])
    strh = found.get(b"strh", [])
    strf = found.get(b"strf", [])
    for i, (pos, size) in enumerate(strh):
        d = pos + 8
        ftype, handler = data[d:d + 4], data[d + 4:d + 8]
        (flags, prio, lang, init, scale, rate, start, length, sugg, qual, ssize) = struct.unpack_from(
            "<IHHIIIIIIII", data, d + 8)
        rc = struct.unpack_from("<4h", data, d + 48)
        print("strh %d (size %d): type %s handler %r flags 0x%X initialFrames %d scale %d rate %d start %d "
              "length %d suggestedBuffer %d quality %d sampleSize %d rcFrame %s" % (
                  i, size, ftype.decode("latin-1"), handler, flags, init, scale, rate, start, length, sugg,
                  qual & 0xFFFFFFFF, ssize, rc))
        if i < len(strf):
            fpos, fsize = strf[i]
            f = fpos + 8
            if ftype == b"vids":
                (bsize, w, h, planes, bits) = struct.unpack_from("<IiiHH", data, f)
                comp = data[f + 16:f + 20]
                (img,) = struct.unpack_from("<I", data, f + 20)
                print("strf %d (size %d): biSize %d %dx%d planes %d bitCount %d compression %s sizeImage %d" % (
                    i, fsize, bsize, w, h, planes, bits, comp.decode("latin-1"), img))
            else:
                (tag, ch, sps, avg, align, bits) = struct.unpack_from("<HHIIHH", data, f)
                cb = struct.unpack_from("<H", data, f + 16)[0] if fsize >= 18 else None
                print("strf %d (size %d): formatTag 0x%X channels %d samplesPerSec %d avgBytesPerSec %d "
                      "blockAlign %d bitsPerSample %d cbSize %s" % (i, fsize, tag, ch, sps, avg, align, bits, cb))
    for pos, size in found.get(b"strn", []):
        print("strn (size %d): %r" % (size, data[pos + 8:pos + 8 + size]))

    movi = found.get(b"movi", [])
    for pos, size in found.get(b"idx1", []):
        n = size // 16
        counts, keys, bad = {}, {}, 0
        mpos = movi[0][0] + 8 if movi else None
        for k in range(n):
            e = pos + 8 + 16 * k
            ckid = data[e:e + 4]
            fl, off, ln = struct.unpack_from("<III", data, e + 4)
            counts[ckid] = counts.get(ckid, 0) + 1
            if fl & 0x10:
                keys[ckid] = keys.get(ckid, 0) + 1
            if mpos is not None:
                at = mpos + off
                if data[at:at + 4] != ckid or struct.unpack_from("<I", data, at + 4)[0] != ln:
                    bad += 1
        print("idx1 at %d: %d entries %s; key frames %s; entries not matching movi (offset from the movi "
              "list type): %d" % (pos, n, {k.decode(): v for k, v in sorted(counts.items())},
                                  {k.decode(): v for k, v in sorted(keys.items())}, bad))
        if n:
            e = pos + 8
            print("idx1 first entry: %s flags 0x%X offset %d length %d" % (
                (data[e:e + 4].decode(),) + struct.unpack_from("<III", data, e + 4)))

    if shutil.which("ffprobe"):
        r = subprocess.run(["ffprobe", "-v", "error", "-show_streams", "-show_format", "-count_frames",
                            "-of", "json", path], capture_output=True, text=True, check=True)
        j = json.loads(r.stdout)
        fmt = j["format"]
        print("ffprobe format: %s, %s streams, duration %s s, size %s, bit_rate %s" % (
            fmt["format_name"], fmt["nb_streams"], fmt.get("duration"), fmt["size"], fmt.get("bit_rate")))
        for s in j["streams"]:
            if s["codec_type"] == "video":
                print("ffprobe stream %d: video %s tag %s %dx%d fps %s frames %s duration %s s" % (
                    s["index"], s["codec_name"], s["codec_tag_string"], s["width"], s["height"],
                    s["r_frame_rate"], s.get("nb_read_frames"), s.get("duration")))
            else:
                print("ffprobe stream %d: audio %s tag %s (0x%s) %s Hz %s ch bit_rate %s frames %s duration %s s" % (
                    s["index"], s["codec_name"], s["codec_tag_string"], s["codec_tag"][2:].upper().lstrip("0"),
                    s["sample_rate"], s["channels"], s.get("bit_rate"), s.get("nb_read_frames"),
                    s.get("duration")))
    print()


def main():
    files = sys.argv[1:] or sorted(glob.glob(os.path.join(os.path.dirname(os.path.abspath(__file__)), "*.avi")))
    for f in files:
        describe(f)


if __name__ == "__main__":
    main()
