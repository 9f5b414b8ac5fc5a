"""Writes small RGB and RGBA PNG files with the standard library alone."""

import struct
import zlib


def write_png(path, width, height, pixels, alpha=None):
    """pixels: bytes-like, width * height * 3 bytes (R, G, B), rows top to bottom; alpha, if
    given, width * height bytes of opacity."""

    def chunk(kind, body):
        crc = zlib.crc32(kind + body) & 0xFFFFFFFF
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", crc)

    if alpha is not None:
        rgba = bytearray()
        for i in range(width * height):
            rgba += pixels[i * 3 : i * 3 + 3]
            rgba.append(alpha[i])
        pixels = rgba
    channels = 3 if alpha is None else 4
    raw = bytearray()
    stride = width * channels
    for y in range(height):
        raw.append(0)
        raw += pixels[y * stride : (y + 1) * stride]
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2 if alpha is None else 6, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(bytes(raw), 9)))
        f.write(chunk(b"IEND", b""))
