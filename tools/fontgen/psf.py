"""Reads Linux console fonts (PSF1 and PSF2, optionally gzip-compressed) and their Unicode
tables."""

import gzip
import struct


class PsfError(Exception):
    pass


class Font:
    """glyphs: list of row lists (ints, MSB leftmost); by_unicode: code point -> glyph index."""

    def __init__(self, path):
        with open(path, "rb") as f:
            data = f.read()
        if data[:2] == b"\x1f\x8b":
            data = gzip.decompress(data)
        self.by_unicode = {}
        if data[:2] == b"\x36\x04":
            mode, self.height = data[2], data[3]
            count = 512 if mode & 1 else 256
            self.width, stride, start = 8, 1, 4
            table = start + count * self.height
            self.glyphs = self._glyphs(data, start, count, stride)
            if mode & 2:
                self._psf1_table(data, table, count)
        elif data[:4] == b"\x72\xb5\x4a\x86":
            _, header, flags, count, size, self.height, self.width = struct.unpack_from(
                "<7I", data, 4
            )
            stride = (self.width + 7) // 8
            if size != stride * self.height:
                raise PsfError(f"{path}: inconsistent glyph size")
            self.glyphs = self._glyphs(data, header, count, stride)
            if flags & 1:
                self._psf2_table(data, header + count * size, count)
        else:
            raise PsfError(f"{path}: not a PSF font")

    def _glyphs(self, data, start, count, stride):
        size = stride * self.height
        if start + count * size > len(data):
            raise PsfError("glyph data truncated")
        out = []
        for i in range(count):
            g = data[start + i * size : start + (i + 1) * size]
            rows = [g[r * stride : (r + 1) * stride] for r in range(self.height)]
            out.append([int.from_bytes(row, "big") for row in rows])
        return out

    def _psf1_table(self, data, pos, count):
        for index in range(count):
            first = True
            while pos + 2 <= len(data):
                (u,) = struct.unpack_from("<H", data, pos)
                pos += 2
                if u == 0xFFFF:
                    break
                if u == 0xFFFE:
                    first = False  # a sequence follows; sequences are not single characters
                elif first:
                    self.by_unicode.setdefault(u, index)

    def _psf2_table(self, data, pos, count):
        for index in range(count):
            end = data.index(b"\xff", pos)
            entry = data[pos:end]
            pos = end + 1
            singles = entry.split(b"\xfe")[0]
            for ch in singles.decode("utf-8", "replace"):
                self.by_unicode.setdefault(ord(ch), index)

    def glyph(self, code_point):
        index = self.by_unicode.get(code_point)
        return None if index is None else list(self.glyphs[index])
