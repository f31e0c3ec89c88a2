"""Small image files, whole and damaged, for the documented decoding errors."""
import base64
import struct
import zlib


def png_chunk(kind, data, crc=None):
    crc = zlib.crc32(kind + data) if crc is None else crc
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", crc)


def png(width, height, rgba, idat=None, idat_crc=None, end=True):
    """An RGBA PNG; `idat` replaces the compressed data, `idat_crc` its checksum."""
    raw = b"".join(b"\0" + rgba[y * width * 4:(y + 1) * width * 4] for y in range(height))
    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    data = zlib.compress(raw) if idat is None else idat
    return (b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", header) + png_chunk(b"IDAT", data, idat_crc)
            + (png_chunk(b"IEND", b"") if end else b""))


RED = bytes([255, 0, 0, 255] * 4)
# 2 x 2 pixels whose zlib stream is not a zlib stream (its checksum is right).
PNG_BAD_ZLIB = png(2, 2, RED, idat=b"\x00\x01" + zlib.compress(bytes(12))[2:])
# 2 x 2 pixels whose IDAT checksum is wrong.
PNG_BAD_CRC = png(2, 2, RED, idat_crc=0x12345678)
# 2 x 2 pixels whose data holds one row of two.
PNG_SHORT_DATA = png(2, 2, RED, idat=zlib.compress(b"\0" + RED[:8]))
# 2 x 2 pixels, cut in the middle of its IDAT chunk.
PNG_CUT = png(2, 2, RED)[:45]
# 4096 x 4096 pixels: 64 MiB once decoded, 65 KB as a file.
PNG_LARGE = png(4096, 4096, bytes([10, 20, 30, 255]) * 4096 * 4096)

# 8 x 8 red pixels, as a JPEG file.
JPEG = base64.b64decode(
    "/9j/4AAQSkZJRgABAQAAAQABAAD/2wBDAAMCAgMCAgMDAwMEAwMEBQgFBQQEBQoHBwYIDAoMDAsKCwsNDhIQDQ4RDgsLEBYQERMUFRUV"
    "DA8XGBYUGBIUFRT/2wBDAQMEBAUEBQkFBQkUDQsNFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQU"
    "FBT/wAARCAAIAAgDAREAAhEBAxEB/8QAFAABAAAAAAAAAAAAAAAAAAAACP/EABQQAQAAAAAAAAAAAAAAAAAAAAD/xAAVAQEBAAAAAAAA"
    "AAAAAAAAAAAHCf/EABQRAQAAAAAAAAAAAAAAAAAAAAD/2gAMAwEAAhEDEQA/ADoDFU3/2Q==")
assert JPEG.endswith(b"\xff\xd9")
JPEG_WITHOUT_END = JPEG[:-2]
# Six bytes after the scan: the decoder reads four of them with the scan's
# data, and finds two before the end marker.
JPEG_EXTRANEOUS = JPEG[:-2] + b"\x12\x34\x56\x78\x9a\xbc" + JPEG[-2:]

# A GIF of 4 x 4 pixels whose LZW data holds one pixel: clear, 0, end.
GIF_ONE_PIXEL = (b"GIF89a" + struct.pack("<HHBBB", 4, 4, 0x80, 0, 0) + bytes([0, 0, 0, 255, 255, 255])
                 + b"," + struct.pack("<HHHHB", 0, 0, 4, 4, 0) + bytes([2, 2, 0x44, 0x01, 0]) + b";")


def bmp(width, height, rows_kept):
    """A 24-bit BMP of width x height whose pixel data holds `rows_kept` rows."""
    stride = (width * 3 + 3) & ~3
    pixels = bytes(stride * rows_kept)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, stride * height, 2835, 2835, 0, 0)
    size = 14 + len(info) + stride * height
    return b"BM" + struct.pack("<IHHI", size, 0, 0, 14 + len(info)) + info + pixels


BMP_CUT = bmp(4, 4, 2)

# An ICO whose one icon, a PNG of 1128 bytes at byte 22, ends at byte 1150 of
# a file of 1149 bytes.
ICO_PAST_END = (struct.pack("<HHH", 0, 1, 1) + struct.pack("<BBBBHHII", 16, 16, 0, 0, 1, 32, 1128, 22)
                + png(16, 16, bytes([0, 0, 255, 255]) * 256).ljust(1127, b"\0"))
assert len(ICO_PAST_END) == 1149
