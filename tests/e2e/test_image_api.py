"""The image group through the real window: images made from pixels, from
the bytes of a PNG and from a file, read back through the page helpers and
core.invoke, released through the resources group, and bad input."""
import errno
import os
import struct
import zlib

import pytest

from page_helpers import fulfilled, invoke, rejected

TIMES = "\u00d7"


@pytest.fixture
def page(shared_page):
    """What the page makes here goes with its document: one agent serves
    every test, each with a document of its own."""
    return shared_page

# Runs in the page: calls one helper of window.__SHELL__.image with the
# first argument turned into the kind of byte container named (see BYTES);
# a Uint8Array result comes back as {uint8array: [...]}, since WebDriver
# has no form of its own for it.
HELPER = """
const [name, kind, args, done] = arguments;
const pad = (bytes) => { const all = new Uint8Array(bytes.length + 3); all.set(bytes, 2); return all; };
const kinds = {
  none: (value) => value,
  Uint8Array: (bytes) => Uint8Array.from(bytes),
  Uint8ClampedArray: (bytes) => Uint8ClampedArray.from(bytes),
  ArrayBuffer: (bytes) => Uint8Array.from(bytes).buffer,
  // views into the middle of a larger buffer
  subarray: (bytes) => pad(bytes).subarray(2, 2 + bytes.length),
  DataView: (bytes) => new DataView(pad(bytes).buffer, 2, bytes.length),
};
const [first, ...rest] = args;
const wrap = (value) => (value instanceof Uint8Array ? { uint8array: Array.from(value) } : value);
window.__SHELL__.image[name](kinds[kind](first), ...rest).then(
    (value) => done({ok: true, value: wrap(value)}),
    (value) => done({ok: false, value, type: typeof value}));
"""

BYTES = ["none", "Uint8Array", "Uint8ClampedArray", "ArrayBuffer", "subarray", "DataView"]


def helper(driver, name, *args, kind="none"):
    return driver.execute_async_script(HELPER, name, kind, list(args))


def pattern(width, height):
    """RGBA bytes in which neighbouring bytes differ and alpha runs from 0 up."""
    return [value % 256 for y in range(height) for x in range(width)
            for value in (x * 50 + 1, y * 80 + 2, (x * 7 + y * 13) * 3, x + y * width)]


def png(width, height, pixels, channels=4):
    """A PNG of `channels` 4 (RGBA) or 3 (RGB) from rows of `pixels`."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    row = width * channels
    raw = b"".join(b"\0" + bytes(pixels[y * row:(y + 1) * row]) for y in range(height))
    header = struct.pack(">IIBBBBB", width, height, 8, 6 if channels == 4 else 2, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b"")


def rid_of(answer):
    assert answer["ok"] and isinstance(answer["value"], int) and answer["value"] > 0, answer
    return answer["value"]


def assert_image(page, rid, width, height, rgba):
    size = {"width": width, "height": height}
    assert helper(page, "size", rid) == fulfilled(size)
    assert helper(page, "rgba", rid) == fulfilled({"uint8array": rgba})
    assert invoke(page, "plugin:image|size", {"rid": rid}) == fulfilled(size)
    assert invoke(page, "plugin:image|rgba", {"rid": rid}) == fulfilled({"uint8array": rgba})


@pytest.mark.parametrize("kind", BYTES)
def test_pixels_round_trip_through_the_helpers(page, kind):
    rgba = pattern(3, 2)
    rid = rid_of(helper(page, "new", rgba, 3, 2, kind=kind))
    assert_image(page, rid, 3, 2, rgba)


@pytest.mark.parametrize("width, height", [(1, 1), (7, 1), (1, 7), (160, 90)])
def test_pixels_round_trip_through_core_invoke(page, width, height):
    rgba = pattern(width, height)
    rid = rid_of(invoke(page, "plugin:image|new", {"rgba": rgba, "width": width, "height": height}))
    assert_image(page, rid, width, height, rgba)


@pytest.mark.parametrize("kind", BYTES)
def test_a_png_made_here_decodes_to_its_pixels(page, kind):
    rgba = pattern(4, 3)
    rid = rid_of(helper(page, "fromBytes", list(png(4, 3, rgba)), kind=kind))
    assert_image(page, rid, 4, 3, rgba)


def test_rgb_without_alpha_becomes_opaque(page):
    rgb = [value for i, value in enumerate(pattern(5, 2)) if i % 4 != 3]
    opaque = [value for i in range(0, len(rgb), 3) for value in (*rgb[i:i + 3], 255)]
    rid = rid_of(invoke(page, "plugin:image|from_bytes", {"bytes": list(png(5, 2, rgb, channels=3))}))
    assert_image(page, rid, 5, 2, opaque)


def test_from_path_reads_the_file_by_its_content(page, tmp_path):
    rgba = pattern(2, 5)
    path = tmp_path / "picture.jpg"  # a PNG, whatever the name says
    path.write_bytes(png(2, 5, rgba))
    rid = rid_of(helper(page, "fromPath", str(path)))
    assert_image(page, rid, 2, 5, rgba)
    assert rid_of(invoke(page, "plugin:image|from_path", {"path": str(path)})) != rid


def test_files_that_are_no_image(page, tmp_path):
    missing = str(tmp_path / "missing.png")
    text = tmp_path / "notes.png"
    text.write_text("not an image")
    assert helper(page, "fromPath", missing) == rejected(
        f"failed to read image file `{missing}`: {os.strerror(errno.ENOENT)}")
    assert helper(page, "fromPath", str(tmp_path)) == rejected(
        f"failed to read image file `{tmp_path}`: {os.strerror(errno.EISDIR)}")
    answer = helper(page, "fromPath", str(text))
    assert not answer["ok"] and answer["value"].startswith("failed to decode image: "), answer


def test_a_released_image_is_gone(page):
    first = rid_of(helper(page, "new", [1, 2, 3, 4], 1, 1))
    second = rid_of(helper(page, "new", [5, 6, 7, 8], 1, 1))
    assert page.execute_async_script(
        "const [rid, done] = arguments; window.__SHELL__.resources.close(rid).then(done, done);", first) is None
    gone = rejected(f"resource {first} not found")
    assert helper(page, "rgba", first) == gone
    assert helper(page, "size", first) == gone
    assert invoke(page, "plugin:resources|close", {"rid": first}) == gone
    assert_image(page, second, 1, 1, [5, 6, 7, 8])


BYTES_ERROR = "invalid argument `rgba`: expected an array of whole numbers from 0 to 255"
SIDE_ERROR = "a whole number from 1 to 16384"
RID_ERROR = "invalid argument `rid`: expected a whole number from 0 to 9007199254740992"


@pytest.mark.parametrize("command, args, expected", [
    ("new", {}, rejected("missing argument `rgba`")),
    ("new", {"rgba": [1, 2, 3, 4], "height": 1}, rejected("missing argument `width`")),
    ("new", {"rgba": "AAAA", "width": 1, "height": 1}, rejected(BYTES_ERROR)),
    ("new", {"rgba": [1, 2, 3, 256], "width": 1, "height": 1}, rejected(BYTES_ERROR)),
    ("new", {"rgba": [1, 2, 3, -4], "width": 1, "height": 1}, rejected(BYTES_ERROR)),
    ("new", {"rgba": [1, 2, 3, 0.5], "width": 1, "height": 1}, rejected(BYTES_ERROR)),
    ("new", {"rgba": [1, 2, 3, None], "width": 1, "height": 1}, rejected(BYTES_ERROR)),
    ("new", {"rgba": {"0": 1}, "width": 1, "height": 1}, rejected(BYTES_ERROR)),
    ("new", {"rgba": [1, 2, 3, 4], "width": 0, "height": 1}, rejected(f"invalid argument `width`: expected {SIDE_ERROR}")),
    ("new", {"rgba": [1, 2, 3, 4], "width": 1, "height": 16385},
     rejected(f"invalid argument `height`: expected {SIDE_ERROR}")),
    ("new", {"rgba": [1, 2, 3, 4], "width": 1.5, "height": 1},
     rejected(f"invalid argument `width`: expected {SIDE_ERROR}")),
    ("new", {"rgba": [1, 2, 3, 4], "width": 2, "height": 1},
     rejected(f"invalid RGBA pixels: expected 2 {TIMES} 1 {TIMES} 4 = 8 bytes, got 4")),
    ("new", {"rgba": [], "width": 16384, "height": 16384},
     rejected(f"invalid image size 16384 {TIMES} 16384: more than 16777216 pixels")),
    ("from_bytes", {}, rejected("missing argument `bytes`")),
    ("from_bytes", {"bytes": []}, rejected("failed to decode image: no data")),
    ("from_bytes", {"bytes": "iVBORw0KGgo="},
     rejected("invalid argument `bytes`: expected an array of whole numbers from 0 to 255")),
    ("from_path", {}, rejected("missing argument `path`")),
    ("from_path", {"path": ["/tmp/a.png"]}, rejected("invalid argument `path`: expected a string")),
    ("from_path", {"path": "a\0b.png"}, rejected("invalid argument `path`: expected a path without NUL characters")),
    ("rgba", {}, rejected("missing argument `rid`")),
    ("size", {"rid": "1"}, rejected(RID_ERROR)),
    ("rgba", {"rid": -1}, rejected(RID_ERROR)),
    ("size", {"rid": 9007199254740992}, rejected("resource 9007199254740992 not found")),
    ("rgba", [1], rejected("invalid arguments: expected an object")),
    ("scale", {"rid": 1}, rejected("Command plugin:image|scale not allowed by ACL")),
])
def test_bad_input_is_refused_and_the_bridge_keeps_serving(page, command, args, expected):
    assert invoke(page, f"plugin:image|{command}", args) == expected
    rid = rid_of(invoke(page, "plugin:image|new", {"rgba": [9, 8, 7, 6], "width": 1, "height": 1}))
    assert invoke(page, "plugin:image|rgba", {"rid": rid}) == fulfilled({"uint8array": [9, 8, 7, 6]})


def test_undecodable_bytes_are_refused_with_gdk_pixbufs_reason(page):
    for data in ([1, 2, 3], list(png(2, 2, pattern(2, 2)))[:30]):
        answer = helper(page, "fromBytes", data)
        assert not answer["ok"] and answer["value"].startswith("failed to decode image: "), answer
        assert len(answer["value"]) > len("failed to decode image: "), answer


def chunk(kind, data, checksum=None):
    crc = zlib.crc32(kind + data) if checksum is None else checksum
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", crc)


def test_damaged_pngs_are_refused_with_the_decoders_reason(page):
    # A 2 x 2 RGBA header; the pixels' chunk varies.
    start = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 2, 2, 8, 6, 0, 0, 0))
    rows = zlib.compress(b"\0" + bytes(8) + b"\0" + bytes(8))
    end = chunk(b"IEND", b"")
    cases = {
        "garbage compressed data, its checksum right": start + chunk(b"IDAT", b"garbage!" * 4) + end,
        "the pixels' checksum wrong": start + chunk(b"IDAT", rows, checksum=zlib.crc32(b"IDAT" + rows) ^ 1) + end,
        "the compressed rows cut short": start + chunk(b"IDAT", rows[:-6]) + end,
        "no end chunk": start + chunk(b"IDAT", rows),
    }
    expected = {
        "garbage compressed data, its checksum right": "IDAT: incorrect header check",
        "the pixels' checksum wrong": "IDAT: CRC error",
        "the compressed rows cut short": "Not enough image data",
        "no end chunk": "the data ends before the image does",
    }
    assert rid_of(helper(page, "fromBytes", list(start + chunk(b"IDAT", rows) + end), kind="Uint8Array"))
    for name, data in cases.items():
        assert helper(page, "fromBytes", list(data), kind="Uint8Array") == rejected(
            "failed to decode image: " + expected[name]), name


# The example of docs/api/image.md for fromBytes, as it is written there.
FROM_BYTES_EXAMPLE = """
const done = arguments[0];
(async () => {
  const png = Uint8Array.from(atob(
    "iVBORw0KGgoAAAANSUhEUgAAAAIAAAABCAYAAAD0In+KAAAADklEQVR42mP4z8AAQg0AD3oDfmqBMeEAAAAASUVORK5CYII="),
    (c) => c.charCodeAt(0));
  const picture = await window.__SHELL__.image.fromBytes(png);
  return Array.from(await window.__SHELL__.image.rgba(picture));
})().then(done, (error) => done({error: String(error)}));
"""


def test_the_documented_from_bytes_example_works(page):
    assert page.execute_async_script(FROM_BYTES_EXAMPLE) == [255, 0, 0, 255, 0, 0, 255, 128]


def test_the_page_api_lists_the_helpers(page):
    assert page.execute_script("return Object.keys(window.__SHELL__.image).sort()") == \
        ["fromBytes", "fromPath", "new", "rgba", "size"]
    assert page.execute_script("return Object.isFrozen(window.__SHELL__.image)") is True
