"""Reads X11 PCF bitmap fonts (optionally gzip-compressed) into cell bitmaps."""

import gzip
import struct

_PROPERTIES = 1 << 0
_ACCELERATORS = 1 << 1
_METRICS = 1 << 2
_BITMAPS = 1 << 3
_BDF_ENCODINGS = 1 << 5
_BDF_ACCELERATORS = 1 << 8

_COMPRESSED_METRICS = 0x100
_BYTE_MSB = 1 << 2
_BIT_MSB = 1 << 3


class PcfError(Exception):
    pass


class Glyph:
    def __init__(self, left, right, width, ascent, descent, rows):
        self.left = left
        self.right = right
        self.width = width
        self.ascent = ascent
        self.descent = descent
        self.rows = rows  # list of ints, bit (right - left - 1 - x) = pixel x


class Font:
    """A PCF font: glyphs by encoding (byte1 * 256 + byte2), the font's ascent and descent."""

    def __init__(self, path):
        with open(path, "rb") as f:
            data = f.read()
        if data[:2] == b"\x1f\x8b":
            data = gzip.decompress(data)
        self._data = data
        if data[:4] != b"\x01fcp":
            raise PcfError(f"{path}: not a PCF font")
        (count,) = struct.unpack_from("<i", data, 4)
        self._tables = {}
        for i in range(count):
            kind, fmt, size, offset = struct.unpack_from("<iiii", data, 8 + 16 * i)
            if offset < 0 or offset + 4 > len(data):
                raise PcfError(f"{path}: table outside the file")
            self._tables[kind] = (fmt, offset)
        for needed in (_METRICS, _BITMAPS, _BDF_ENCODINGS):
            if needed not in self._tables:
                raise PcfError(f"{path}: table {needed} missing")
        self.properties = self._read_properties()
        self.ascent, self.descent = self._read_accelerators()
        metrics = self._read_metrics()
        bitmaps = self._read_bitmaps(metrics)
        self.glyphs = {}
        for code, index in self._read_encodings():
            if index < len(metrics):
                m = metrics[index]
                self.glyphs[code] = Glyph(*m, bitmaps[index])

    def _table(self, kind):
        _, offset = self._tables[kind]
        (stored,) = struct.unpack_from("<i", self._data, offset)
        end = ">" if stored & _BYTE_MSB else "<"
        return stored, end, offset + 4

    def _read_properties(self):
        if _PROPERTIES not in self._tables:
            return {}
        _, e, pos = self._table(_PROPERTIES)
        (n,) = struct.unpack_from(e + "i", self._data, pos)
        pos += 4
        entries = [struct.unpack_from(e + "iBi", self._data, pos + 9 * i) for i in range(n)]
        pos += 9 * n
        pos += (4 - (n & 3)) & 3
        pos += 4  # string area size
        props = {}

        def string_at(at):
            end = self._data.index(b"\0", pos + at)
            return self._data[pos + at : end].decode("latin-1")

        for name, is_string, value in entries:
            props[string_at(name)] = string_at(value) if is_string else value
        return props

    def _read_accelerators(self):
        kind = _BDF_ACCELERATORS if _BDF_ACCELERATORS in self._tables else _ACCELERATORS
        if kind not in self._tables:
            return self.properties.get("FONT_ASCENT", 0), self.properties.get("FONT_DESCENT", 0)
        _, e, pos = self._table(kind)
        ascent, descent = struct.unpack_from(e + "ii", self._data, pos + 8)
        return ascent, descent

    def _read_metrics(self):
        fmt, e, pos = self._table(_METRICS)
        out = []
        if fmt & _COMPRESSED_METRICS:
            (n,) = struct.unpack_from(e + "h", self._data, pos)
            pos += 2
            for i in range(n):
                b = self._data[pos + 5 * i : pos + 5 * i + 5]
                out.append(tuple(x - 0x80 for x in b))
        else:
            (n,) = struct.unpack_from(e + "i", self._data, pos)
            pos += 4
            for i in range(n):
                out.append(struct.unpack_from(e + "hhhhh", self._data, pos + 12 * i))
        return out

    def _read_bitmaps(self, metrics):
        fmt, e, pos = self._table(_BITMAPS)
        (n,) = struct.unpack_from(e + "i", self._data, pos)
        pos += 4
        offsets = struct.unpack_from(e + f"{n}i", self._data, pos)
        pos += 4 * n
        sizes = struct.unpack_from(e + "4i", self._data, pos)
        pos += 16
        pad = 1 << (fmt & 3)
        unit = 1 << ((fmt >> 4) & 3)
        base = pos
        bit_msb = bool(fmt & _BIT_MSB)
        byte_msb = bool(fmt & _BYTE_MSB)
        total = sizes[fmt & 3]
        out = []
        for i in range(min(n, len(metrics))):
            left, right, _, ascent, descent = metrics[i]
            width = max(0, right - left)
            height = max(0, ascent + descent)
            stride = (width + 7) // 8
            stride = (stride + pad - 1) // pad * pad
            start = base + offsets[i]
            if offsets[i] < 0 or offsets[i] + stride * height > total:
                raise PcfError("glyph bitmap outside the table")
            rows = []
            for y in range(height):
                raw = bytearray(self._data[start + y * stride : start + (y + 1) * stride])
                if unit > 1 and byte_msb != bit_msb:
                    for u in range(0, len(raw), unit):
                        raw[u : u + unit] = raw[u : u + unit][::-1]
                if not bit_msb:
                    raw = bytearray(int(f"{b:08b}"[::-1], 2) for b in raw)
                value = int.from_bytes(raw, "big") >> (len(raw) * 8 - width) if raw else 0
                rows.append(value)
            out.append(rows)
        return out

    def _read_encodings(self):
        _, e, pos = self._table(_BDF_ENCODINGS)
        min2, max2, min1, max1, _default = struct.unpack_from(e + "5h", self._data, pos)
        pos += 10
        cols = max2 - min2 + 1
        n = cols * (max1 - min1 + 1)
        indices = struct.unpack_from(e + f"{n}H", self._data, pos)
        for k, index in enumerate(indices):
            if index != 0xFFFF:
                yield (min1 + k // cols) * 256 + min2 + k % cols, index

    def cell(self, code, width, height, top=None):
        """The glyph as `height` rows of `width`-bit ints (MSB leftmost), None when absent.

        The cell's baseline is at `top` rows below its top edge (default: the font's ascent)."""
        g = self.glyphs.get(code)
        if g is None:
            return None
        base = self.ascent if top is None else top
        rows = [0] * height
        w = g.right - g.left
        for y, bits in enumerate(g.rows):
            cy = base - g.ascent + y
            if 0 <= cy < height:
                shift = width - g.left - w
                rows[cy] = (bits << shift if shift >= 0 else bits >> -shift) & ((1 << width) - 1)
        return rows
