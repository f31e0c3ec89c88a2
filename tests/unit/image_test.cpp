// Images without a display: made from RGBA, decoded by content, loaded from
// files, the size limits, and the image group's commands as the bridge
// routes them.
#include <gtest/gtest.h>

#include "catalogue_grants.hpp"
#include "routed.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "bridge/router.hpp"
#include "plugins/command_table.hpp"
#include "plugins/arguments.hpp"
#include "plugins/image.hpp"
#include "plugins/image_formats.hpp"
#include "plugins/plugins.hpp"

namespace {

namespace fs = std::filesystem;
using shell::Json;
using shell::plugins::Image;
using Bytes = std::vector<std::uint8_t>;

// Every byte distinct from its neighbours, and alpha from 0 to 255, so that
// a swapped channel, a wrong row or a premultiplied pixel shows.
Bytes pattern(int width, int height) {
  // Rows are appended top to bottom, four bytes a pixel. For 3 × 2 the six alphas are 0, 51, 102,
  // 153, 204 and 255.
  Bytes rgba;
  // The divisor is the index of the last pixel, so the last alpha is exactly 255; max(1, ...)
  // keeps a single-pixel image from dividing by zero. The colour terms stay below 256 up to 5 × 4
  // pixels (x = 4 gives 201, y = 3 gives 242); larger sizes would wrap in the cast.
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      rgba.insert(rgba.end(), {static_cast<std::uint8_t>(x * 50 + 1), static_cast<std::uint8_t>(y * 80 + 2),
                               static_cast<std::uint8_t>((x * 7 + y * 13) * 3),
                               static_cast<std::uint8_t>((x + y * width) * 255 / std::max(1, width * height - 1))});
  return rgba;
}

// The same pixels, fully opaque.
Bytes opaque(Bytes rgba) {
  // Alpha is the fourth byte of each pixel, hence the start at 3 and the step of 4. The vector is
  // taken by value, so the caller's own pixels keep their alpha.
  for (std::size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 255;
  return rgba;
}

// Lets a unique_ptr give back one GObject reference. unique_ptr skips its deleter for null, so
// g_object_unref is not reached with a null pixbuf.
struct PixbufUnref {
  void operator()(GdkPixbuf* pixbuf) const { g_object_unref(pixbuf); }
};
using PixbufPtr = std::unique_ptr<GdkPixbuf, PixbufUnref>;

// What an image was refused with; empty when it was made.
std::string refusal(const shell::Result<std::shared_ptr<Image>>& made) { return made ? "" : made.error(); }

// For tests that need an image as a given. gtest's ASSERT macros cannot be used in a function that
// returns a value, so a refusal is recorded with EXPECT and null is returned.
std::shared_ptr<Image> makeImage(int width, int height, Bytes rgba) {
  auto made = shell::plugins::imageFromRgba(width, height, std::move(rgba));
  EXPECT_TRUE(made) << made.error();
  return std::move(made).value_or(nullptr);
}

// Whether gdk-pixbuf has a saver for the type on this system. A type that is not in its list at
// all gives false, like one that can only be read.
bool canSave(const char* type) {
  GSList* formats = gdk_pixbuf_get_formats();
  bool writable = false;
  for (GSList* item = formats; item != nullptr; item = item->next) {
    auto* format = static_cast<GdkPixbufFormat*>(item->data);
    // The name is a fresh string that has to be freed on each round, while the format itself
    // belongs to gdk-pixbuf.
    gchar* name = gdk_pixbuf_format_get_name(format);
    if (std::strcmp(name, type) == 0) writable = gdk_pixbuf_format_is_writable(format);
    g_free(name);
  }
  // Frees the list's links only: the formats they point to are gdk-pixbuf's and must stay.
  g_slist_free(formats);
  return writable;
}

// The file bytes of `pixbuf` in format `type`, through gdk-pixbuf's saver.
Bytes encode(GdkPixbuf* pixbuf, const char* type) {
  gchar* buffer = nullptr;
  gsize size = 0;
  GError* error = nullptr;
  // The null after the error ends the list of saver options; none are passed. On failure the test
  // is marked as failed and the caller gets no bytes, which decodeImage would then refuse as no
  // data.
  if (!gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, type, &error, nullptr)) {
    ADD_FAILURE() << "saving as " << type << ": " << error->message;
    g_error_free(error);
    return {};
  }
  // Copied out before the buffer, which GLib allocated, is freed.
  Bytes bytes(buffer, buffer + size);
  g_free(buffer);
  return bytes;
}

Bytes encode(const Image& image, const char* type) {
  // toPixbuf hands over a reference, and the holder drops it once the bytes are made.
  PixbufPtr pixbuf(image.toPixbuf());
  return encode(pixbuf.get(), type);
}

// The checksum PNG puts at the end of each chunk, worked out bit by bit without a table. It starts
// from all ones and is inverted at the end, as the format demands.
std::uint32_t crc32(const std::string& data) {
  std::uint32_t crc = 0xffffffffu;
  for (unsigned char byte : data) {
    crc ^= byte;
    // 0u - (crc & 1u) is all ones when the lowest bit is set and zero otherwise, so the polynomial
    // is applied exactly when a one is shifted out, without a branch.
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// Most significant byte first, as PNG stores its numbers: 16384 (0x4000) becomes 00 00 40 00.
void putBigEndian(std::string& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>(value >> shift));
}

// Least significant byte first, as BMP and deflate store theirs, in the number of bytes asked for:
// 54 in four bytes is 36 00 00 00, 24 in two is 18 00. Higher bytes of the value are dropped.
void putLittleEndian(std::string& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>(value >> (8 * i)));
}

// The start of a PNG that claims `width` × `height` RGBA pixels but holds
// none: a decoder can only refuse it from its header.
Bytes pngHeader(std::uint32_t width, std::uint32_t height) {
  std::string png = "\x89PNG\r\n\x1a\n";
  // A chunk is length, type, data, checksum. The length counts the data alone, while the checksum
  // covers the type as well; mixing these up would have the file refused for its framing and not
  // for its size.
  auto chunk = [&](const std::string& type, const std::string& data) {
    putBigEndian(png, static_cast<std::uint32_t>(data.size()));
    png += type + data;
    putBigEndian(png, crc32(type + data));
  };
  std::string header;
  putBigEndian(header, width);
  putBigEndian(header, height);
  // The length of 5 is given because the bytes hold NULs: built from the bare literal, the string
  // would end after the first two.
  header += std::string("\x08\x06\x00\x00\x00", 5);  // 8 bits, RGBA, no interlace
  chunk("IHDR", header);
  // The header part of a PNG ends where the first IDAT begins, so this chunk lets a decoder get as
  // far as judging the size. Its single zero byte carries no pixels.
  chunk("IDAT", std::string(1, '\0'));
  return Bytes(png.begin(), png.end());
}

// The headers of a 24-bit BMP of `width` × `height` without its pixels.
Bytes bmpHeader(std::uint32_t width, std::uint32_t height) {
  // The result is 54 bytes: 14 of file header (2 + 4 + 4 + 4) and 40 of image header, which is
  // also the offset written for the pixels.
  std::string bmp = "BM";
  putLittleEndian(bmp, 54, 4);  // file size
  putLittleEndian(bmp, 0, 4);
  putLittleEndian(bmp, 54, 4);  // offset of the pixels
  putLittleEndian(bmp, 40, 4);  // BITMAPINFOHEADER
  putLittleEndian(bmp, width, 4);
  putLittleEndian(bmp, height, 4);
  // One colour plane, then the 24 bits of a pixel; both fields are two bytes wide, unlike those
  // around them.
  putLittleEndian(bmp, 1, 2);
  putLittleEndian(bmp, 24, 2);
  // The remaining six fields can all be zero: zero as the compression means plain rows, and no
  // palette is declared.
  for (int i = 0; i < 6; ++i) putLittleEndian(bmp, 0, 4);
  return Bytes(bmp.begin(), bmp.end());
}

// A BMP of `width` × `height` black pixels, whole: its headers and every row.
Bytes bmpFile(std::uint32_t width, std::uint32_t height) {
  // The file size field stays at the 54 that bmpHeader wrote; the rows are added behind it.
  Bytes bmp = bmpHeader(width, height);
  // BMP rows are padded to a multiple of four bytes: one pixel is 3 bytes in a row of 4, and 16384
  // pixels are 49152 bytes, already a multiple. resize fills with zeros, which is black. The
  // product is taken in size_t.
  bmp.resize(bmp.size() + std::size_t{(width * 3 + 3) / 4 * 4} * height);
  return bmp;
}

// A folder that exists as long as the object does; its contents go with it, so a test has to keep
// it alive while it uses paths from write().
class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (fs::temp_directory_path() / "image-test-XXXXXX").string();
    // mkdtemp overwrites the six X in the string it is given, so it needs the string's own
    // writable buffer, and it creates the folder in the same step.
    path_ = mkdtemp(pattern.data());
  }
  ~TempFolder() {
    // The overload with an error code does not throw on a failed removal; an exception leaving a
    // destructor would end the whole test program.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }
  fs::path write(const std::string& name, const Bytes& bytes) const {
    // The stream is a temporary, destroyed at the end of this statement, so the file is flushed
    // and closed before its path is returned. Empty bytes still create the file, and a name used
    // before is overwritten.
    std::ofstream(path_ / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                        static_cast<std::streamsize>(bytes.size()));
    return path_ / name;
  }

 private:
  fs::path path_;
};

// For input that has to be refused. If it decodes after all, the test fails here and the returned
// text is empty, so a comparison with a message fails too.
std::string decodeError(const Bytes& bytes) {
  auto made = shell::plugins::decodeImage(bytes);
  EXPECT_FALSE(made);
  return refusal(made);
}

TEST(ImageFromRgba, ChecksTheSizeAndTheNumberOfBytes) {
  // The tail shared by the refusals for a side outside the range; the messages must match to the
  // letter. In the literals below, \xc3\x97 is the multiplication sign in UTF-8, and the space
  // behind it ends the hex escape.
  const std::string sides = ": each side must be from 1 to 16384 pixels";
  struct Case {
    std::int64_t width;
    std::int64_t height;
    std::size_t bytes;
    std::string error;  // empty: made
  };
  // The checks come in the order sides, pixel count, byte count. 16384 × 1025 is 16793600 pixels,
  // over 16777216, and is refused for that although no bytes are passed. With two sides of
  // INT64_MAX the product would overflow, so the sides have to be judged before anything is
  // multiplied.
  const Case cases[] = {
      {2, 3, 24, ""},
      {1, 1, 4, ""},
      {16384, 1, 65536, ""},
      {1, 16384, 65536, ""},
      {0, 3, 0, "invalid image size 0 \xc3\x97 3" + sides},
      {3, 0, 0, "invalid image size 3 \xc3\x97 0" + sides},
      {-1, 3, 12, "invalid image size -1 \xc3\x97 3" + sides},
      {16385, 1, 65540, "invalid image size 16385 \xc3\x97 1" + sides},
      {1, 16385, 65540, "invalid image size 1 \xc3\x97 16385" + sides},
      {INT64_MAX, INT64_MAX, 0, "invalid image size 9223372036854775807 \xc3\x97 9223372036854775807" + sides},
      {16384, 1025, 0, "invalid image size 16384 \xc3\x97 1025: more than 16777216 pixels"},
      {4097, 4096, 0, "invalid image size 4097 \xc3\x97 4096: more than 16777216 pixels"},
      {2, 3, 23, "invalid RGBA pixels: expected 2 \xc3\x97 3 \xc3\x97 4 = 24 bytes, got 23"},
      {2, 3, 25, "invalid RGBA pixels: expected 2 \xc3\x97 3 \xc3\x97 4 = 24 bytes, got 25"},
      {2, 3, 0, "invalid RGBA pixels: expected 2 \xc3\x97 3 \xc3\x97 4 = 24 bytes, got 0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " " + std::to_string(c.bytes));
    Bytes rgba(c.bytes);
    // Since 31 is odd, the values repeat only after 256 bytes, so a shifted or shortened copy
    // would not compare equal.
    for (std::size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<std::uint8_t>(i * 31);
    // The vector is passed without being moved, as it is needed again for the comparison below.
    auto made = shell::plugins::imageFromRgba(c.width, c.height, rgba);
    EXPECT_EQ(refusal(made), c.error);
    ASSERT_EQ(made.ok(), c.error.empty());
    // Null for a refused case, which leaves out the checks of the made image. Those cases have
    // been fully judged by their message.
    const std::shared_ptr<Image> image = made.value_or(nullptr);
    if (image) {
      EXPECT_EQ(image->width(), c.width);
      EXPECT_EQ(image->height(), c.height);
      EXPECT_EQ(image->rgba(), rgba);
    }
  }
}

TEST(ImageToPixbuf, CopiesThePixelsIntoAnRgbaPixbuf) {
  const Bytes rgba = pattern(3, 2);
  auto image = makeImage(3, 2, rgba);
  PixbufPtr pixbuf(image->toPixbuf());
  ASSERT_NE(pixbuf, nullptr);
  EXPECT_EQ(gdk_pixbuf_get_width(pixbuf.get()), 3);
  EXPECT_EQ(gdk_pixbuf_get_height(pixbuf.get()), 2);
  EXPECT_TRUE(gdk_pixbuf_get_has_alpha(pixbuf.get()));
  // gdk-pixbuf may make a row longer than its pixels, so rows are found by the rowstride and only
  // the 12 bytes of three RGBA pixels are taken from each.
  const int rowstride = gdk_pixbuf_get_rowstride(pixbuf.get());
  const guint8* pixels = gdk_pixbuf_read_pixels(pixbuf.get());
  Bytes read;
  for (int y = 0; y < 2; ++y) read.insert(read.end(), pixels + y * rowstride, pixels + y * rowstride + 3 * 4);
  // Alpha runs from 0 to 255 in the pattern, so pixels multiplied by their alpha, or channels in
  // another order, would differ here.
  EXPECT_EQ(read, rgba);
  // A copy: the image stays as it was when the pixbuf changes.
  gdk_pixbuf_fill(pixbuf.get(), 0);
  EXPECT_EQ(image->rgba(), rgba);
}

TEST(DecodeImage, RecognisesTheFormatByContent) {
  const int width = 5, height = 3;
  const Bytes rgba = pattern(width, height);
  auto source = makeImage(width, height, rgba);
  struct Case {
    const char* type;
    std::optional<Bytes> pixels;  // none: a lossy format, only the size is checked
  };
  // Lossless formats are compared byte for byte with what went in. JPEG changes colours, so only
  // its size and its alpha can be relied on.
  const Case cases[] = {
      {"png", rgba},
      {"ico", rgba},
      {"bmp", opaque(rgba)},  // gdk-pixbuf writes BMP without alpha
      {"jpeg", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    // A missing saver counts as a failure, not as a skipped case: otherwise the test could pass
    // without having tried the format. The other formats still run.
    if (!canSave(c.type)) {
      ADD_FAILURE() << "gdk-pixbuf cannot write " << c.type << " here";
      continue;
    }
    // decodeImage gets the bytes alone, with no name or type to go by.
    auto made = shell::plugins::decodeImage(encode(*source, c.type));
    ASSERT_TRUE(made) << made.error();
    const std::shared_ptr<Image> image = *made;
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->width(), width);
    EXPECT_EQ(image->height(), height);
    ASSERT_EQ(image->rgba().size(), rgba.size());
    if (c.pixels) {
      EXPECT_EQ(image->rgba(), *c.pixels);
    } else {
      // An image equals its own opaque copy only when each alpha is 255 already.
      EXPECT_EQ(image->rgba(), opaque(image->rgba())) << "JPEG has no alpha";
    }
  }
}

TEST(DecodeImage, GivesRgbWithoutAlphaAnOpaqueAlphaWhateverTheRowPadding) {
  // Five RGB pixels are 15 bytes, in rows padded to 16 by gdk-pixbuf.
  const int width = 5, height = 4;
  PixbufPtr rgb(gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height));
  // Makes sure the padding is really there (16 bytes for 15). With rows that fit exactly, code
  // that ignores the rowstride would pass this test.
  ASSERT_GT(gdk_pixbuf_get_rowstride(rgb.get()), width * 3);
  const Bytes rgba = opaque(pattern(width, height));
  guint8* pixels = gdk_pixbuf_get_pixels(rgb.get());
  // Three of every four source bytes are copied, leaving the alpha out. The target is found by the
  // rowstride, the source by the plain width, as the expected pixels have no padding.
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      std::memcpy(pixels + y * gdk_pixbuf_get_rowstride(rgb.get()) + x * 3, &rgba[(y * width + x) * 4], 3);

  auto made = shell::plugins::decodeImage(encode(rgb.get(), "png"));
  ASSERT_TRUE(made) << made.error();
  const std::shared_ptr<Image> image = *made;
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->width(), width);
  EXPECT_EQ(image->height(), height);
  EXPECT_EQ(image->rgba(), rgba);
}

TEST(DecodeImage, FailsOnDataThatIsNoImage) {
  // Empty input has a message of its own, without a reason from a decoder.
  EXPECT_EQ(decodeError({}), "failed to decode image: no data");
  // A whole small PNG, for cutting down to its signature and to its first half.
  auto png = encode(*makeImage(4, 4, pattern(4, 4)), "png");
  const Bytes cases[] = {
      {'x', 'y', 'z'},
      Bytes(5000, 'x'),                              // past what the loader buffers to guess the format
      Bytes(png.begin(), png.begin() + 8),           // a PNG signature and nothing else
      Bytes(png.begin(), png.begin() + png.size() / 2),
  };
  for (const auto& bytes : cases) {
    SCOPED_TRACE(bytes.size());
    const std::string error = decodeError(bytes);
    // The wording after the prefix depends on the input and the library, so only its presence is
    // checked.
    const std::string prefix = "failed to decode image: ";
    EXPECT_TRUE(error.starts_with(prefix)) << error;
    EXPECT_GT(error.size(), prefix.size()) << "gdk-pixbuf's reason is missing";
  }
  // One byte over the limit of 64 MiB. The bytes are all zero and match no accepted signature, so
  // this message also shows that the length is checked before the format.
  EXPECT_EQ(decodeError(Bytes(shell::plugins::kMaxImageFileBytes + 1)),
            "failed to decode image: more than 67108864 bytes");
}

TEST(DecodeImage, RefusesImagesOverTheLimitsFromTheirHeader) {
  // The headers hold no pixels, so a refusal with the size message can only
  // have come from the header; whole files of sizes within the limits
  // decode, which shows where the limits are.
  const std::string sides = ": each side must be from 1 to 16384 pixels";
  const std::string pixels = ": more than 16777216 pixels";
  struct Case {
    // The three builders share this signature, so a case can name either a bare header or a whole
    // file.
    Bytes (*header)(std::uint32_t, std::uint32_t);
    std::uint32_t width;
    std::uint32_t height;
    std::string error;  // empty: decoded at the claimed size
  };
  // The refused sizes sit one step past a limit or far beyond it: 4097 × 4096 is 16781312 pixels,
  // 4096 more than allowed. The whole files have one side at exactly 16384 and hold only 49152 and
  // 65536 bytes of rows.
  const Case cases[] = {
      {pngHeader, 20000, 20000, "invalid image size 20000 \xc3\x97 20000" + sides},
      {pngHeader, 1, 16385, "invalid image size 1 \xc3\x97 16385" + sides},
      {pngHeader, 16384, 1025, "invalid image size 16384 \xc3\x97 1025" + pixels},
      {bmpHeader, 20000, 20000, "invalid image size 20000 \xc3\x97 20000" + sides},
      {bmpHeader, 16385, 1, "invalid image size 16385 \xc3\x97 1" + sides},
      {bmpHeader, 4097, 4096, "invalid image size 4097 \xc3\x97 4096" + pixels},
      {bmpFile, 16384, 1, ""},
      {bmpFile, 1, 16384, ""},
  };
  for (const auto& c : cases) {
    // Only pngHeader makes PNGs, so the other two builders are both traced as bmp.
    SCOPED_TRACE((c.header == pngHeader ? "png " : "bmp ") + std::to_string(c.width) + "x" + std::to_string(c.height));
    auto made = shell::plugins::decodeImage(c.header(c.width, c.height));
    EXPECT_EQ(refusal(made), c.error);
    ASSERT_EQ(made.ok(), c.error.empty());
    const std::shared_ptr<Image> image = made.value_or(nullptr);
    if (image) {
      EXPECT_EQ(image->width(), c.width);
      EXPECT_EQ(image->height(), c.height);
      // The factor is size_t from the start, so the product is not taken in 32 bits.
      EXPECT_EQ(image->rgba().size(), std::size_t{c.width} * c.height * 4);
    }
  }
}

// A field of /proc/self/status in bytes (VmSize: the address space now,
// VmPeak: the most it has been, counting space never written to).
std::uint64_t memoryStatus(const std::string& field) {
  // A line looks like "VmPeak:   1234 kB". The colon is part of the match, so that a longer field
  // name is not taken for this one; stoull skips the blanks and stops at the unit, and the factor
  // 1024 turns kB into bytes.
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with(field + ":")) return std::stoull(line.substr(field.size() + 1)) * 1024;
  // Reached when no line has the field.
  return 0;
}

// Decodes `bytes` and exits with 0 when the error is `expected` and the
// address space has not grown by 256 MiB on the way.
[[noreturn]] void decodeAndWatchMemory(const Bytes& bytes, const std::string& expected) {
  // The bound is the present size plus 256 MiB, or the earlier peak if that is higher already,
  // since VmPeak does not go down again. The claimed pixels need at least 768 MiB, so allocating
  // them crosses the bound with plenty to spare.
  const std::uint64_t before = std::max(memoryStatus("VmPeak"), memoryStatus("VmSize") + (std::uint64_t{256} << 20));
  const std::string error = refusal(shell::plugins::decodeImage(bytes));
  // The peak is read and not the current size, so that pixels allocated and freed again before the
  // refusal still show.
  const std::uint64_t peak = memoryStatus("VmPeak");
  // A death test captures the child's stderr and prints it when the exit code is not the expected
  // one, which makes this the only trace of what went wrong.
  std::fprintf(stderr, "%s; peak grew by %llu MiB\n", error.c_str(),
               static_cast<unsigned long long>(peak > before ? (peak - before) >> 20 : 0));
  // Leaves at once, without running the destructors and exit handlers that the child shares with
  // the test program it was started from.
  _exit(error == expected && peak <= before ? 0 : 1);
}

TEST(DecodeImage, RefusesBeforeThePixelsAreAllocated) {
  // The claimed pixels would take 768 MiB and more. Run in a child of its
  // own, whose memory peak starts afresh.
  const std::string error = "invalid image size 16384 \xc3\x97 16384: more than 16777216 pixels";
  // 16384 is allowed for each side, so it is the pixel count that has to be refused: 268435456
  // pixels, at three bytes each in the BMP and four in the PNG.
  for (auto header : {pngHeader, bmpHeader}) {
    SCOPED_TRACE(header == pngHeader ? "png" : "bmp");
    // The statement runs in the child, including the making of the header. The empty pattern
    // accepts whatever is printed; the exit code alone decides.
    EXPECT_EXIT(decodeAndWatchMemory(header(16384, 16384), error), testing::ExitedWithCode(0), "");
  }
}

TEST(LoadImageFile, ReadsTheFileItNamesAndDecodesItByContent) {
  TempFolder folder;
  const Bytes rgba = pattern(4, 3);
  const Bytes png = encode(*makeImage(4, 3, rgba), "png");
  // The names say otherwise; the content decides.
  for (const char* name : {"picture.png", "photo.jpg", "icon.ico", "no-extension"}) {
    SCOPED_TRACE(name);
    // The same PNG bytes are written under each name, and write() has closed the file before it is
    // loaded.
    auto made = shell::plugins::loadImageFile(folder.write(name, png).string());
    ASSERT_TRUE(made) << made.error();
    const std::shared_ptr<Image> image = *made;
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->width(), 4u);
    EXPECT_EQ(image->height(), 3u);
    EXPECT_EQ(image->rgba(), rgba);
  }
  // A relative path is the process's current directory's.
  const fs::path previous = fs::current_path();
  // The current directory belongs to the whole process, so this affects whatever else runs in it
  // until it is set back.
  fs::current_path(folder.path());
  auto made = shell::plugins::loadImageFile("photo.jpg");
  // Set back before the first ASSERT: a failure returns from the test right there, and later tests
  // would be left in a folder that TempFolder has removed.
  fs::current_path(previous);
  ASSERT_TRUE(made) << made.error();
  ASSERT_NE(*made, nullptr);
  EXPECT_EQ((*made)->rgba(), rgba);
}

TEST(LoadImageFile, ExplainsWhyAFileCannotBeRead) {
  TempFolder folder;
  const std::string missing = (folder.path() / "missing.png").string();
  const std::string directory = folder.path().string();
  const std::string fifo = (folder.path() / "fifo.png").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);  // a FIFO without a writer: open must not wait for one
  const std::string large = (folder.path() / "large.png").string();
  {
    // The stream is closed at the end of this statement, so the byte is on file before the size is
    // changed.
    std::ofstream(large, std::ios::binary).put('x');
    fs::resize_file(large, shell::plugins::kMaxImageFileBytes + 1);  // sparse: no disk used
  }
  // This file and the next can be read, so their refusals come from decoding and do not name the
  // path.
  const std::string garbage = folder.write("garbage.png", {'n', 'o', 't'}).string();
  const std::string empty = folder.write("empty.png", {}).string();
  const auto reading = [](const std::string& path, const std::string& reason) {
    return "failed to read image file `" + path + "`: " + reason;
  };
  // The reasons are taken from g_strerror here as well, so the comparison holds in whatever
  // language the system words them.
  const std::pair<std::string, std::string> cases[] = {
      {missing, reading(missing, g_strerror(ENOENT))},
      {"", reading("", g_strerror(ENOENT))},
      {directory, reading(directory, g_strerror(EISDIR))},
      {fifo, reading(fifo, "not a regular file")},
      {large, reading(large, "larger than 67108864 bytes")},
      {empty, "failed to decode image: no data"},
      {garbage, decodeError({'n', 'o', 't'})},
  };
  for (const auto& [path, message] : cases) {
    SCOPED_TRACE(path);
    auto made = shell::plugins::loadImageFile(path);
    EXPECT_FALSE(made);
    EXPECT_EQ(refusal(made), message);
  }
}

TEST(ArgumentsBytes, ReadsArraysOfBytesOnly) {
  // One message covers both a wrong element and a value that is no array at all.
  const std::string elements = "invalid argument `b`: expected an array of whole numbers from 0 to 255";
  struct Case {
    Json args;
    std::string error;  // empty: read
    Bytes bytes;
  };
  // The limit is 4 bytes. Whole numbers written as 2.0 and 255.0 count, true does not. Both -1 and
  // 18446744073709551615 would become 255 if narrowed to a byte, and 256 would become 0, so the
  // range must be checked before the cast. Null counts as missing, while an empty array is a
  // value.
  const Case cases[] = {
      {{{"b", {0, 1, 127, 255}}}, "", {0, 1, 127, 255}},
      {{{"b", Json::array()}}, "", {}},
      {{{"b", {2.0, 255.0}}}, "", {2, 255}},
      {{{"b", {1, 2, 3, 4}}}, "", {1, 2, 3, 4}},
      {{{"b", {1, 2, 3, 4, 5}}}, "invalid argument `b`: expected an array of at most 4 bytes", {}},
      // bytes that came as bytes (a typed array in the page)
      {{{"b", Json::binary({9, 0, 255})}}, "", {9, 0, 255}},
      {{{"b", Json::binary({})}}, "", {}},
      {{{"b", Json::binary({1, 2, 3, 4, 5})}}, "invalid argument `b`: expected at most 4 bytes", {}},

      {{{"b", {256}}}, elements, {}},
      {{{"b", {-1}}}, elements, {}},
      {{{"b", {1.5}}}, elements, {}},
      {{{"b", {true}}}, elements, {}},
      {{{"b", {"1"}}}, elements, {}},
      {{{"b", {nullptr}}}, elements, {}},
      {{{"b", {Json::array({1})}}}, elements, {}},
      {{{"b", {18446744073709551615ull}}}, elements, {}},
      {{{"b", "\x01\x02"}}, elements, {}},
      {{{"b", Json::object()}}, elements, {}},
      {{{"b", nullptr}}, "missing argument `b`", {}},
      {Json::object(), "missing argument `b`", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.dump());
    // The case is const, so its arguments cannot be emptied by reading them and serve the second
    // reader below too.
    shell::plugins::Arguments args(c.args);
    const Bytes bytes = args.bytes("b", 4);
    EXPECT_EQ(args.error(), c.error);
    EXPECT_EQ(bytes, c.bytes);
    // A reader of its own, so that an error recorded by the first one plays no part.
    shell::plugins::Arguments optional(c.args);
    // An empty array gives a value that is empty, not the absence of a value; all refused cases,
    // missing ones included, give none.
    EXPECT_EQ(optional.optionalBytes("b", 4).has_value(), c.error.empty());
  }
}

TEST(ArgumentsBytes, TakesBinaryValuesWithoutACopyWhenTheyAreItsToTake) {
  Json args = {{"b", Json::binary(Bytes(1000, 7))}};
  // The address of the bytes inside the JSON value. Moving a vector keeps its buffer, so the same
  // address afterwards proves that nothing was copied.
  const std::uint8_t* before = args["b"].get_binary().data();
  // Built from arguments that are not const, unlike in the test above: that is what allows the
  // bytes to be taken out of them.
  shell::plugins::Arguments reader(args);
  const Bytes bytes = reader.bytes("b", 4096);
  EXPECT_EQ(bytes, Bytes(1000, 7));
  EXPECT_EQ(bytes.data(), before) << "the bytes were copied";
}

// The file signatures that decide what is decoded. Only raster formats whose
// work is bounded by their pixels are taken; the rest never reach a loader.
TEST(ImageFormats, TellsTheAcceptedFormatsFromTheirFirstBytes) {
  using shell::plugins::ImageFormat;
  using namespace std::string_view_literals;
  // The sv suffix keeps the NULs inside a literal; as plain C strings, the icon and TIFF
  // signatures would be cut at their first one.
  struct Case {
    std::string_view bytes;
    std::optional<ImageFormat> format;
  };
  // Several refused inputs share their start with an accepted one. An icon and a cursor differ
  // only in the third byte (1 or 2), WebP and an animated cursor only from the ninth on, so RIFF
  // alone proves nothing. "BM" by itself is too short to count as a BMP.
  const Case cases[] = {
      {"\x89PNG\r\n\x1a\n\0\0\0\rIHDR"sv, ImageFormat::Png},
      {"\xff\xd8\xff\xe0\0\x10JFIF"sv, ImageFormat::Jpeg},
      {"GIF89a\1\0\1\0"sv, ImageFormat::Gif},
      {"GIF87a\1\0\1\0"sv, ImageFormat::Gif},
      {"BM\x36\0\0\0\0\0\0\0\x36\0\0\0"sv, ImageFormat::Bmp},
      {"\0\0\1\0\1\0\x10\x10"sv, ImageFormat::Ico},
      {"RIFF\x24\0\0\0WEBPVP8 "sv, ImageFormat::WebP},
      // refused: programs, scenes and formats nobody asked for
      {"<svg xmlns=\"http://www.w3.org/2000/svg\"/>"sv, std::nullopt},
      {"<?xml version=\"1.0\"?><svg/>"sv, std::nullopt},
      {"II*\0\x08\0\0\0"sv, std::nullopt},  // TIFF
      {"MM\0*\0\0\0\x08"sv, std::nullopt},  // TIFF
      {"/* XPM */\nstatic char"sv, std::nullopt},
      {"#define x_width 1"sv, std::nullopt},  // XBM
      {"P6\n1 1\n255\n"sv, std::nullopt},     // PNM
      {"RIFF\x24\0\0\0ACONanih"sv, std::nullopt},  // an animated cursor
      {"icns\0\0\0\x08"sv, std::nullopt},
      {"\0\0\2\0\1\0"sv, std::nullopt},  // a cursor, not an icon
      {"\x89PNG\r\n"sv, std::nullopt},   // a signature cut short
      {"GIF90a"sv, std::nullopt},
      {"BM"sv, std::nullopt},
      {""sv, std::nullopt},
  };
  for (const auto& c : cases) {
    // PrintToString escapes unprintable bytes, so the trace stays readable.
    SCOPED_TRACE(testing::PrintToString(std::string(c.bytes)));
    const Bytes bytes(c.bytes.begin(), c.bytes.end());
    EXPECT_EQ(shell::plugins::sniffImageFormat(bytes), c.format);
  }
}

// The accepted formats as this system's refusal names them (WebP only
// where its loader is installed).
std::string acceptedFormats() {
  // Tests on systems with and without a WebP loader need different texts; the test below holds
  // this wording against acceptedFormatsText().
  return shell::plugins::hasLoader(shell::plugins::ImageFormat::WebP) ? "PNG, JPEG, GIF, BMP, ICO or WebP"
                                                                        : "PNG, JPEG, GIF, BMP or ICO";
}

TEST(DecodeImage, RefusesEveryOtherFormatBeforeAnyLoaderSeesIt) {
  const std::string refused =
      "failed to decode image: not an image format that is accepted (" + acceptedFormats() + ")";
  EXPECT_EQ(shell::plugins::acceptedFormatsText(), acceptedFormats());
  // A few hundred bytes of nested uses would keep an SVG renderer busy for
  // minutes; refused, it costs nothing.
  std::string svg = R"(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink">)"
                    R"(<rect id="a0" width="1" height="1"/>)";
  // Each group uses the one before it ten times, so drawing the last of the eleven would draw the
  // rectangle 10^11 times, from a file that grows by only ten short elements a level.
  for (int level = 1; level < 12; ++level) {
    svg += "<g id=\"a" + std::to_string(level) + "\">";
    for (int copy = 0; copy < 10; ++copy) svg += "<use xlink:href=\"#a" + std::to_string(level - 1) + "\"/>";
    svg += "</g>";
  }
  svg += "</svg>";
  std::vector<Bytes> inputs = {Bytes(svg.begin(), svg.end())};
  auto source = makeImage(3, 2, pattern(3, 2));
  // These two are added only where gdk-pixbuf can write them; the SVG is tested everywhere.
  for (const char* type : {"tiff", "icns"})
    if (canSave(type)) inputs.push_back(encode(*source, type));
  for (const auto& bytes : inputs) {
    // The first eight bytes are enough to tell the inputs apart in a failure.
    SCOPED_TRACE(std::string(bytes.begin(), bytes.begin() + 8));
    EXPECT_EQ(decodeError(bytes), refused);
  }
}

// A GIF of one pixel in two frames: red, then blue over it.
Bytes twoFrameGif() {
  // The 0x80 announces a colour table for the whole file, with two entries of three bytes.
  // Signature, screen and colours make 19 bytes.
  const Bytes header = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0,  // 1x1, two colours
                        0xff, 0, 0, 0, 0, 0xff};                               // red, blue
  const Bytes control = {0x21, 0xf9, 4, 0, 10, 0, 0, 0};                       // shown for 0.1 s
  // Colour indexes are packed as LZW codes of three bits, lowest bits first. 0x44 0x01 reads as 4
  // (clear the table), 0 (the colour) and 5 (end); in the second image 0x4c turns the middle code
  // into 1.
  const Bytes firstImage = {0x2c, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 0x44, 0x01, 0};   // colour 0
  const Bytes secondImage = {0x2c, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 0x4c, 0x01, 0};  // colour 1
  Bytes gif = header;
  // Each image needs its own control block before it, so the same one is used twice.
  for (const Bytes* part : {&control, &firstImage, &control, &secondImage})
    gif.insert(gif.end(), part->begin(), part->end());
  // The byte that ends a GIF.
  gif.push_back(0x3b);
  return gif;
}

TEST(DecodeImage, TakesTheFirstFrameOfAGif) {
  auto made = shell::plugins::decodeImage(twoFrameGif());
  ASSERT_TRUE(made) << made.error();
  ASSERT_NE(*made, nullptr);
  // Opaque red. Had the frames been played through, the pixel would be blue.
  EXPECT_EQ((*made)->rgba(), (Bytes{0xff, 0, 0, 255}));
}

TEST(FirstGifFrame, KeepsWhatComesBeforeTheSecondImageAndEndsTheFile) {
  const Bytes gif = twoFrameGif();
  // That is 42 bytes. The second control block starts right behind them and must not be kept, as
  // there would be no image for it to apply to.
  const std::size_t firstEnd = 19 + 8 + 15;  // header and colours, extension, first image
  Bytes expected(gif.begin(), gif.begin() + firstEnd);
  // The cut file needs an end byte of its own, because the original one lies behind the second
  // image.
  expected.push_back(0x3b);
  EXPECT_EQ(shell::plugins::firstGifFrame(gif), expected);

  // Cut anywhere before the first image ends, there is no first frame.
  for (std::size_t length = 0; length < firstEnd; ++length) {
    SCOPED_TRACE(length);
    // The last length tried is 41, where the image data is complete and only the zero that closes
    // it is missing; even that is no first frame.
    EXPECT_EQ(shell::plugins::firstGifFrame(std::span(gif).first(length)), std::nullopt);
  }
  // A block that is neither an extension nor an image.
  Bytes strange(gif.begin(), gif.begin() + 19);
  // Stands right behind the colours, where the first block is expected.
  strange.push_back(0x99);
  EXPECT_EQ(shell::plugins::firstGifFrame(strange), std::nullopt);
}

// ---- Damaged files: every format's decoder must report them, never hand
// back an image whose missing pixels are blank or grey.

std::string pngChunk(const std::string& type, const std::string& data) {
  // Twelve bytes are added around the data: four of length, four of type, four of checksum. A
  // chunk without data, such as IEND, is therefore 12 bytes long, which the cuts in the damage
  // tests count on.
  std::string chunk;
  putBigEndian(chunk, static_cast<std::uint32_t>(data.size()));
  chunk += type + data;
  putBigEndian(chunk, crc32(type + data));
  return chunk;
}

// `raw` as a zlib stream of stored (uncompressed) deflate blocks, with its
// Adler-32 checksum: what the stream holds is plain to see and to damage.
std::string zlibStored(const std::string& raw) {
  // The two bytes of a zlib header; read as one number, 0x7801 is divisible by 31, as zlib
  // requires.
  std::string out = "\x78\x01";
  std::size_t at = 0;
  // The body runs once even for empty input, since a stream needs at least one block marked as its
  // last.
  do {
    // A stored block has 16 bits for its length, so 65535 bytes is the most it can hold.
    const std::size_t count = std::min<std::size_t>(65535, raw.size() - at);
    // The lowest bit marks the last block; the zero bits above it mean that the bytes are stored
    // as they are.
    out.push_back(at + count == raw.size() ? 1 : 0);
    putLittleEndian(out, static_cast<std::uint32_t>(count), 2);
    // The length is followed by its complement as a check: 18 bytes give 12 00 ed ff.
    putLittleEndian(out, static_cast<std::uint32_t>(~count & 0xffff), 2);
    out += raw.substr(at, count);
    at += count;
  } while (at < raw.size());
  // Adler-32: a is one plus the sum of the bytes, b the sum of all values of a, both modulo 65521.
  // The four bytes go out in big-endian order, unlike the block lengths.
  std::uint32_t a = 1, b = 0;
  for (unsigned char byte : raw) {
    a = (a + byte) % 65521;
    b = (b + a) % 65521;
  }
  putBigEndian(out, (b << 16) | a);
  return out;
}

std::string pngIhdr(std::uint32_t width, std::uint32_t height, int depth, int colourType, bool interlaced = false) {
  std::string data;
  putBigEndian(data, width);
  putBigEndian(data, height);
  // Added as a list of characters, since three of the five can be zero and a C string would end
  // there. The two fixed zeros are the compression and filter methods, of which PNG has one each.
  data += {static_cast<char>(depth), static_cast<char>(colourType), 0, 0, static_cast<char>(interlaced ? 1 : 0)};
  return pngChunk("IHDR", data);
}

Bytes pngFile(const std::string& chunks) {
  const std::string png = "\x89PNG\r\n\x1a\n" + chunks;
  return Bytes(png.begin(), png.end());
}

// The rows of a 2 × 2 8-bit RGBA image, each after its filter type (none).
const std::string kRgbaRows("\0\x0a\x14\x1e\xff\x28\x32\x3c\x80"
                             "\0\x46\x50\x5a\x40\x64\x6e\x78\x00",
                             18);

// A 2 × 2 RGBA PNG with `idat` as its compressed data and `between` after
// its header.
Bytes rgbaPng(const std::string& idat, const std::string& between = "") {
  // With the 29 bytes zlibStored makes of the two rows, the file is 86 bytes: 8 of signature, 25
  // of header, 41 of pixel chunk and 12 of end chunk.
  return pngFile(pngIhdr(2, 2, 8, 6) + between + pngChunk("IDAT", idat) + pngChunk("IEND", ""));
}

// A chunk whose checksum is one off.
std::string withWrongChecksum(std::string chunk) {
  // Only the checksum changes; the data stays valid, so nothing but a check of the checksum can
  // object.
  chunk.back() = static_cast<char>(chunk.back() ^ 1);
  return chunk;
}

TEST(DecodeImage, TakesPngsOfEveryLayoutAsGdkPixbufsLoaderReadsThem) {
  // 3 × 2 images of each colour type and depth, two of them interlaced;
  // the samples differ from pixel to pixel and channel to channel.
  // gdk-pixbuf's own loader reads these whole files right: the pixels must
  // be its.
  struct Layout {
    const char* name;
    int depth;
    int colourType;
    int channels;
    std::string extra;  // PLTE, tRNS
    bool interlaced = false;
  };
  // Red, green and blue. Three entries are all there are, so the palette layouts must not use an
  // index above 2.
  std::string palette = pngChunk("PLTE", std::string("\xff\x00\x00\x00\xff\x00\x00\x00\xff", 9));
  const Layout layouts[] = {
      {"grey, 1 bit", 1, 0, 1, ""},
      {"grey, 4 bits", 4, 0, 1, ""},
      {"grey, 8 bits, a transparent grey", 8, 0, 1, pngChunk("tRNS", std::string("\x00\x07", 2))},
      {"grey and alpha, 16 bits", 16, 4, 2, ""},
      {"RGB, 8 bits", 8, 2, 3, ""},
      {"RGB, 16 bits, a transparent colour", 16, 2, 3, pngChunk("tRNS", std::string("\x00\x07\x00\x0e\x00\x15", 6))},
      {"palette, 2 bits, two transparent entries", 2, 3, 1, palette + pngChunk("tRNS", std::string("\x00\x80", 2))},
      {"RGBA, 16 bits", 16, 6, 4, ""},
      {"RGBA, 8 bits, ancillary chunks that are skipped", 8, 6, 4,
       pngChunk("gAMA", std::string("\x00\x00\xb1\x8f", 4)) + pngChunk("tEXt", std::string("Title\0x", 7)) +
           pngChunk("iCCP", std::string("profile\0\0not a profile", 22))},
      {"RGBA, 8 bits, interlaced", 8, 6, 4, "", true},
      {"palette, 4 bits, interlaced", 4, 3, 1, palette, true},
  };
  for (const auto& layout : layouts) {
    SCOPED_TRACE(layout.name);
    const int width = 3, height = 2;
    // The largest sample of the depth: 1 for one bit, 65535 for sixteen.
    const unsigned maximum = (1u << layout.depth) - 1;
    // Adam7's seven passes, each a smaller image of every dx-th pixel of
    // every dy-th row from (x0, y0); without interlacing, one pass of all.
    struct Pass {
      int x0, y0, dx, dy;
    };
    // On 3 × 2 pixels only four of the seven passes hold any: (0,0), then (2,0), then (1,0), then
    // the whole second row, six pixels in all.
    const std::vector<Pass> passes =
        layout.interlaced ? std::vector<Pass>{{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                              {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}}
                          : std::vector<Pass>{{0, 0, 1, 1}};
    std::string raw;
    for (const Pass& pass : passes) {
      // A pass without columns is left out of a PNG entirely. Without this line its rows would
      // still write their filter bytes and shift all that follows.
      if (pass.x0 >= width) continue;
      for (int y = pass.y0; y < height; y += pass.dy) {
        // The filter type that comes before each row: none, so the samples stand as they are.
        raw.push_back('\0');
        // Started anew for each row, because a PNG row begins on a whole byte.
        std::uint32_t bits = 0;
        int held = 0;
        for (int x = pass.x0; x < width; x += pass.dx)
          for (int channel = 0; channel < layout.channels; ++channel) {
            // The product wraps in unsigned arithmetic, which is well defined, and scatters
            // neighbouring pixels over the whole range.
            unsigned sample = static_cast<unsigned>(x * 7 + y * 3 + channel * 5 + 1) * 2654435761u;
            // Palette indexes go 0, 1, 2 in the first row and 1, 2, 0 in the second. Other samples
            // are reduced to the range of their depth.
            sample = layout.colourType == 3 ? (x + y) % 3 : (sample >> 8) % (maximum + 1);
            // Sixteen-bit samples go out directly, high byte first; the packing below is for
            // samples that fit in a byte.
            if (layout.depth == 16) {
              raw.push_back(static_cast<char>(sample >> 8));
              raw.push_back(static_cast<char>(sample));
              continue;
            }
            // The first sample ends up in the highest bits. The depths used here all divide 8, so
            // the count of held bits meets 8 exactly and no sample is split between bytes.
            bits = (bits << layout.depth) | sample;
            held += layout.depth;
            if (held == 8) {
              raw.push_back(static_cast<char>(bits));
              bits = 0;
              held = 0;
            }
          }
        // Moves a part-filled byte up to its high end. The first row of the 2-bit palette holds 0,
        // 1, 2 in six bits (000110) and is written as 0x18.
        if (held > 0) raw.push_back(static_cast<char>(bits << (8 - held)));
      }
    }
    const Bytes png = pngFile(pngIhdr(width, height, layout.depth, layout.colourType, layout.interlaced) +
                              layout.extra + pngChunk("IDAT", zlibStored(raw)) + pngChunk("IEND", ""));

    // The reference decoder, fixed to PNG so that it does not guess the format from the content.
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
    ASSERT_TRUE(gdk_pixbuf_loader_write(loader, png.data(), png.size(), nullptr));
    ASSERT_TRUE(gdk_pixbuf_loader_close(loader, nullptr));
    // The pixbuf stays the loader's, without a reference of its own, so its pixels are copied out
    // before the loader is released.
    GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
    ASSERT_NE(pixbuf, nullptr);
    // Without transparency the loader gives three channels; the missing alpha is then expected as
    // 255.
    const int channels = gdk_pixbuf_get_n_channels(pixbuf);
    Bytes expected;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        const guint8* pixel = gdk_pixbuf_read_pixels(pixbuf) + y * gdk_pixbuf_get_rowstride(pixbuf) + x * channels;
        expected.insert(expected.end(), {pixel[0], pixel[1], pixel[2], channels == 4 ? pixel[3] : guint8{255}});
      }
    g_object_unref(loader);

    auto made = shell::plugins::decodeImage(png);
    ASSERT_TRUE(made) << made.error();
    ASSERT_NE(*made, nullptr);
    EXPECT_EQ((*made)->width(), 3u);
    EXPECT_EQ((*made)->height(), 2u);
    EXPECT_EQ((*made)->rgba(), expected);
  }
}

// What `bytes` with `count` bytes cut from its end are.
Bytes cut(const Bytes& bytes, std::size_t count) { return Bytes(bytes.begin(), bytes.end() - static_cast<std::ptrdiff_t>(count)); }

// A GIF of `width` × `height` whose first image has an LZW stream of
// `codeSize` and `data`.
Bytes gifWithData(std::uint8_t codeSize, const Bytes& data, std::uint8_t width = 1, std::uint8_t height = 1) {
  // The data goes into one block whose length is a single byte, so it may hold at most 255 bytes;
  // the sides are limited in the same way. With a code size of 2, codes are three bits read from
  // the low end: c4 01 gives 4 (clear), 0 and 7.
  Bytes gif = {'G', 'I', 'F', '8', '9', 'a', width, 0, height, 0, 0x80, 0, 0, 0xff, 0, 0, 0, 0, 0xff,
               0x2c, 0, 0, 0, 0, width, 0, height, 0, 0, codeSize, static_cast<std::uint8_t>(data.size())};
  gif.insert(gif.end(), data.begin(), data.end());
  // A zero closes the image data, then comes the end of the file.
  gif.insert(gif.end(), {0, 0x3b});
  return gif;
}

TEST(DecodeImage, RefusesDamagedFilesOfEveryFormatWithTheDecodersReason) {
  const std::string failed = "failed to decode image: ";
  const std::string stored = zlibStored(kRgbaRows);
  // The whole file has to decode first. Only then is a refusal below owed to the damage and not to
  // the way the file was built.
  ASSERT_EQ(refusal(shell::plugins::decodeImage(rgbaPng(stored))), "") << "the undamaged PNG";

  const auto source = makeImage(4, 3, pattern(4, 3));
  const Bytes jpeg = encode(*source, "jpeg");
  const Bytes bmp = encode(*source, "bmp");
  const Bytes ico = encode(*source, "ico");
  for (const Bytes* whole : {&jpeg, &bmp, &ico}) ASSERT_TRUE(shell::plugins::decodeImage(*whole));
  // The cases cut at byte 54 and count on nothing but headers coming before it.
  ASSERT_EQ(bmp.size(), 54u + 3 * 12);  // headers and three rows of 4 × 3 bytes
  ASSERT_EQ(jpeg[jpeg.size() - 2], 0xff);
  ASSERT_EQ(jpeg.back(), 0xd9);  // the end marker
  // A JPEG with two stray bytes after its first segment, before the next
  // marker.
  ASSERT_EQ(jpeg[2], 0xff);
  // The first segment's marker is at bytes 2 and 3, its length at 4 and 5, high byte first and
  // counting itself. The next marker is therefore at 4 plus that length: a length of 16 puts it at
  // byte 20.
  const std::size_t next = 4 + (std::size_t{jpeg[4]} << 8 | jpeg[5]);
  ASSERT_EQ(jpeg[next], 0xff);
  Bytes jpegStray = jpeg;
  jpegStray.insert(jpegStray.begin() + static_cast<std::ptrdiff_t>(next), {0x12, 0x34});
  char nextMarker[8];
  // The decoder's message names the marker it found. Which one that is depends on the saver, so it
  // is read from the file.
  std::snprintf(nextMarker, sizeof nextMarker, "0x%02x", jpeg[next + 1]);
  // An ICO whose directory agrees that its pixels end a row early.
  Bytes icoShort = cut(ico, 4 * 4 + 4);  // a row of pixels and the mask
  // Byte 14 is the low byte of the data size in the first directory entry, eight bytes into it and
  // after six bytes of file header. It drops by the same 20 bytes as the file, so the icon still
  // ends within the data and the missing pixels have to be noticed themselves. Only this byte
  // changes, so it must be at least 20.
  icoShort[6 + 8] = static_cast<std::uint8_t>(icoShort[6 + 8] - 20);

  // Without the last nine bytes, one filter byte and two pixels, the second row is gone.
  const std::string rowCut = kRgbaRows.substr(0, kRgbaRows.size() - 9);
  struct Case {
    const char* what;
    Bytes bytes;
    std::string error;
  };
  // The sizes of the PNG cuts follow from the chunks. Cutting 12 bytes removes the end chunk
  // exactly; 30 also takes the pixel chunk's checksum and 14 bytes of its data. Six bytes off the
  // stream are its four of checksum and two of pixels, and as the chunk is then built around the
  // shortened stream, its own checksum is right.
  const Case cases[] = {
      // PNG
      {"PNG: compressed data that is no zlib stream, its chunk's checksum right", rgbaPng("garbage compressed data"),
       failed + "IDAT: incorrect header check"},
      {"PNG: the pixel chunk's checksum wrong", pngFile(pngIhdr(2, 2, 8, 6) + withWrongChecksum(pngChunk("IDAT", stored)) + pngChunk("IEND", "")),
       failed + "IDAT: CRC error"},
      {"PNG: the header's checksum wrong", pngFile(withWrongChecksum(pngIhdr(2, 2, 8, 6)) + pngChunk("IDAT", stored) + pngChunk("IEND", "")),
       failed + "IHDR: CRC error"},
      {"PNG: a skipped text chunk's checksum wrong", rgbaPng(stored, withWrongChecksum(pngChunk("tEXt", std::string("a\0b", 3)))),
       failed + "tEXt: CRC error"},
      {"PNG: a chunk after the pixels with its checksum wrong",
       pngFile(pngIhdr(2, 2, 8, 6) + pngChunk("IDAT", stored) + withWrongChecksum(pngChunk("tEXt", std::string("a\0b", 3))) + pngChunk("IEND", "")),
       failed + "tEXt: CRC error"},
      {"PNG: the compressed stream cut short", rgbaPng(stored.substr(0, stored.size() - 6)),
       failed + "Not enough image data"},
      {"PNG: the stream's checksum wrong", rgbaPng(stored.substr(0, stored.size() - 1) + "\x01"),
       failed + "IDAT: incorrect data check"},
      {"PNG: a row fewer than the header says", rgbaPng(zlibStored(rowCut)), failed + "Not enough image data"},
      {"PNG: more data than the rows", rgbaPng(zlibStored(kRgbaRows + "surplus")), failed + "IDAT: Too much image data"},
      {"PNG: an unknown filter type", rgbaPng(zlibStored("\x07" + kRgbaRows.substr(1))), failed + "bad adaptive filter value"},
      {"PNG: an unknown critical chunk", rgbaPng(stored, pngChunk("ABCD", "x")), failed + "ABCD: unhandled critical chunk"},
      {"PNG: no end chunk", cut(rgbaPng(stored), 12), failed + "the data ends before the image does"},
      {"PNG: cut in its pixel chunk", cut(rgbaPng(stored), 30), failed + "the data ends before the image does"},
      // JPEG
      {"JPEG: no end marker", cut(jpeg, 2), failed + "Premature end of JPEG file"},
      {"JPEG: cut in its data", cut(jpeg, jpeg.size() / 3), failed + "Premature end of JPEG file"},
      {"JPEG: bytes between two markers", jpegStray,
       failed + "Corrupt JPEG data: 2 extraneous bytes before marker " + nextMarker},
      // BMP
      {"BMP: its headers only", Bytes(bmp.begin(), bmp.begin() + 54), failed + "the data ends before the image does"},
      {"BMP: its last byte cut", cut(bmp, 1), failed + "the data ends before the image does"},
      // ICO
      {"ICO: its last byte cut", cut(ico, 1),
       failed + "icon 1 ends at byte " + std::to_string(ico.size()) + ", past the " + std::to_string(ico.size() - 1) + " bytes of the data"},
      {"ICO: a row short, the directory agreeing", icoShort, failed + "the data ends before the image does"},
      // GIF
      {"GIF: a code that is not in the table", gifWithData(2, {0xc4, 0x01}),  // clear, 0, then 7
       failed + "the image data holds LZW code 7, which is not in its table"},
      {"GIF: data that starts with no colour", gifWithData(2, {0x07}), failed + "the image data starts with LZW code 7, which is not a colour"},
      {"GIF: fewer pixels than the image declares", gifWithData(2, {0x44, 0x01}, 4, 4),  // clear, 0, end
       failed + "the image data holds 1 of its 16 pixels"},
      {"GIF: an invalid code size", gifWithData(12, {0x00}), failed + "invalid LZW code size 12"},
      {"GIF: cut before its image ends", cut(gifWithData(2, {0x44, 0x01}), 4), failed + "Not all frames of the GIF image were loaded."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The whole message is compared, so a file refused for some other reason than its own damage
    // fails as well.
    EXPECT_EQ(decodeError(c.bytes), c.error);
  }
}

// An 8-bit run-length BMP of `width` × `height` with a palette of red and
// green, and `data` as its runs.
Bytes rleBmp(std::uint32_t width, std::uint32_t height, const Bytes& data) {
  // BMP palettes store blue, green, red and an unused byte, so index 0 is 00 00 ff 00, red, and
  // index 1 is green.
  const std::string palette("\0\0\xff\0\0\xff\0\0", 8);
  // 62 bytes: file header, image header and the two palette entries. The runs start here.
  const std::uint32_t offset = 14 + 40 + 8;
  std::string bmp = "BM";
  putLittleEndian(bmp, offset + static_cast<std::uint32_t>(data.size()), 4);
  putLittleEndian(bmp, 0, 4);
  putLittleEndian(bmp, offset, 4);
  // A positive height means that rows are stored from the bottom up, so the first run fills the
  // lowest row.
  for (std::uint32_t value : {40u, width, height}) putLittleEndian(bmp, value, 4);
  putLittleEndian(bmp, 1, 2);
  putLittleEndian(bmp, 8, 2);
  // Compression 1 is RLE8, followed by the length of the runs, two unused resolutions and the two
  // colours in the palette.
  for (std::uint32_t value : {1u, static_cast<std::uint32_t>(data.size()), 0u, 0u, 2u, 0u})  // RLE8
    putLittleEndian(bmp, value, 4);
  bmp += palette;
  bmp.append(data.begin(), data.end());
  return Bytes(bmp.begin(), bmp.end());
}

TEST(DecodeImage, TellsARunLengthBmpThatEndsItselfFromOneCutShort) {
  // Run-length data may end the image before its last row (the rest stays
  // blank) or skip pixels: whole files, decoded. Runs that stop without
  // the end marker leave rows the data never reached: damaged.
  const Bytes red = {0xff, 0, 0, 255};
  const Bytes green = {0, 0xff, 0, 255};
  // Pixels the runs leave out come back fully transparent, not in the palette's first colour.
  const Bytes blank = {0, 0, 0, 0};
  // Joins single pixels into the flat RGBA that an image returns.
  auto rows = [](std::initializer_list<Bytes> pixels) {
    Bytes all;
    for (const Bytes& pixel : pixels) all.insert(all.end(), pixel.begin(), pixel.end());
    return all;
  };
  struct Case {
    const char* what;
    Bytes runs;
    std::optional<Bytes> rgba;  // top row first; none: refused
  };
  // A run is a count and a palette index; 0 0 ends a row and 0 1 ends the image. So 2 1 0 0 2 0 0
  // 1 is two green pixels at the bottom, then two red above them. Without its 0 1, the same start
  // is a file cut short, even though the bottom row is complete.
  const Case cases[] = {
      {"every row", {2, 1, 0, 0, 2, 0, 0, 1}, rows({red, red, green, green})},
      {"ended after the bottom row", {2, 1, 0, 1}, rows({blank, blank, green, green})},
      {"cut after the bottom row", {2, 1, 0, 0}, std::nullopt},
      {"cut in the bottom row", {1, 1}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto made = shell::plugins::decodeImage(rleBmp(2, 2, c.runs));
    if (!c.rgba) {
      EXPECT_EQ(refusal(made), "failed to decode image: the data ends before the image does");
      continue;
    }
    ASSERT_TRUE(made) << made.error();
    EXPECT_EQ((*made)->rgba(), *c.rgba);
  }
}

// The image group as the bridge routes it, for the web views main and
// second (both granted the image commands and resources|close).
const unit_test::CatalogueGrants kAcl({"image", "resources"}, {"main", "second"});

using unit_test::Answer;

// A resource of another kind, for asking the image commands about an id that exists but holds no
// image.
struct NotAnImage : shell::plugins::Resource {};

// Sends commands the way the bridge does, with real groups over one resource table that the tests
// can also look into directly.
class ImageCommands : public testing::Test {
 protected:
  ImageCommands() {
    shell::plugins::PluginHost host = unit_test::windowlessHost();
    // Set before the groups are made from the host, so that both work on this fixture's table: an
    // image made by one can be closed by the other.
    host.resources = &table;
    shell::plugins::addGroup(plugins, shell::plugins::imageGroup(host), host);
    shell::plugins::addGroup(plugins, shell::plugins::resourcesGroup(host), host);
  }

  // Decoding answers from the background: the main loop runs until the
  // one answer comes.
  Answer call(const std::string& key, Json args, const std::string& view = "main") {
    // The key is routed under the grants of the view, which also decides whose resources the
    // command may reach.
    const auto answers = unit_test::routedAndAwaited(kAcl, plugins, key, std::move(args), view);
    EXPECT_EQ(answers.size(), 1u) << key;
    // Stands in for a missing answer, so that the test goes on to report what it compares instead
    // of reading from an empty list.
    return answers.empty() ? Answer{false, "no answer"} : answers.front();
  }
  Answer image(const std::string& command, Json args, const std::string& view = "main") {
    return call("plugin:image|" + command, std::move(args), view);
  }

  // The id of a new image, or 0.
  std::uint64_t made(const Answer& answer) {
    EXPECT_TRUE(answer.ok && answer.value.is_number_unsigned()) << answer.value.dump();
    // 0 works as the failed id because the commands answer it as a resource that is not found.
    return answer.ok && answer.value.is_number_unsigned() ? answer.value.get<std::uint64_t>() : 0;
  }

  // Asks for both size and pixels through the commands, for the view that holds the image. The
  // pixels have to come back as a binary value; an array of the same numbers would not be equal.
  void expectImage(std::uint64_t rid, int width, int height, const Bytes& rgba, const std::string& view = "main") {
    EXPECT_EQ(image("size", {{"rid", rid}}, view), (Answer{true, {{"width", width}, {"height", height}}}));
    EXPECT_EQ(image("rgba", {{"rid", rid}}, view), (Answer{true, Json::binary(Bytes(rgba))}));
  }

  // The host holds a pointer to this table. It is declared before the plugins, so it is destroyed
  // after them.
  shell::plugins::ResourceTable table;
  shell::bridge::PluginTable plugins;
};

TEST_F(ImageCommands, MakeImagesThatTheCallerHoldsAsResources) {
  const Bytes rgba = pattern(3, 2);
  // Here the pixels go in as a JSON array of numbers.
  const auto fromPixels = made(image("new", {{"rgba", rgba}, {"width", 3}, {"height", 2}}));
  expectImage(fromPixels, 3, 2, rgba);

  const Bytes png = encode(*makeImage(3, 2, rgba), "png");
  const auto fromBytes = made(image("from_bytes", {{"bytes", png}}));
  expectImage(fromBytes, 3, 2, rgba);

  TempFolder folder;
  const auto fromPath = made(image("from_path", {{"path", folder.write("p.png", png).string()}}));
  expectImage(fromPath, 3, 2, rgba);

  // Each is its own resource of the calling web view.
  EXPECT_EQ(table.size(), 3u);
  // Looked up under the name of the calling view, and as an image: another owner or another type
  // would give null.
  for (auto rid : {fromPixels, fromBytes, fromPath}) EXPECT_NE(table.get<Image>("main", rid), nullptr);
  // A set drops duplicates, so three entries mean three different ids.
  EXPECT_EQ(std::set<std::uint64_t>({fromPixels, fromBytes, fromPath}).size(), 3u);
}

TEST_F(ImageCommands, UseOnlyTheCallersOwnImages) {
  const Bytes rgba = pattern(1, 2);
  const auto mine = made(image("new", {{"rgba", rgba}, {"width", 1}, {"height", 2}}));
  // Eight bytes serve as 1 × 2 and as 2 × 1. The other shape and the full alpha make it plain if
  // one view's image were answered for the other's.
  const auto theirs = made(image("new", {{"rgba", opaque(rgba)}, {"width", 2}, {"height", 1}}, "second"));
  // Put into the table directly, as neither group's commands used here would make such a resource.
  const auto menu = table.add("main", std::make_shared<NotAnImage>()).value();
  const auto notFound = [](std::uint64_t id) { return Answer{false, "resource " + std::to_string(id) + " not found"}; };

  // Ownership is checked before the kind of resource. The second view hears that the menu's id is
  // not found, just like an unused one; only the owner learns that it is not an image.
  for (const char* command : {"size", "rgba"}) {
    SCOPED_TRACE(command);
    EXPECT_EQ(image(command, {{"rid", theirs}}), notFound(theirs));  // as if it did not exist
    EXPECT_EQ(image(command, {{"rid", mine}}, "second"), notFound(mine));
    EXPECT_EQ(image(command, {{"rid", menu}}, "second"), notFound(menu));
    EXPECT_EQ(image(command, {{"rid", menu}}), (Answer{false, "resource " + std::to_string(menu) + " is not an image"}));
    EXPECT_EQ(image(command, {{"rid", 0}}), notFound(0));
    EXPECT_EQ(image(command, {{"rid", 424242}}), notFound(424242));
  }
  // The refused requests have left the other view's image as it was.
  expectImage(theirs, 2, 1, opaque(rgba), "second");

  // Released, the id is gone for good; the other web view's image stays.
  EXPECT_EQ(call("plugin:resources|close", {{"rid", mine}}), (Answer{true, nullptr}));
  EXPECT_EQ(image("size", {{"rid", mine}}), notFound(mine));
  EXPECT_EQ(image("rgba", {{"rid", mine}}), notFound(mine));
  EXPECT_NE(table.get<Image>("second", theirs), nullptr);
  // One resource is closed, the image made for the second view; what main still holds is not
  // counted.
  EXPECT_EQ(table.closeAll("second"), 1u);
  EXPECT_EQ(image("size", {{"rid", theirs}}, "second"), notFound(theirs));
}

TEST_F(ImageCommands, RefuseBadInputWithOneClearMessage) {
  // Taken from the decoder itself: the command has to pass its message on unchanged.
  const std::string garbageError = decodeError({1, 2, 3});
  const std::string bytesError = "invalid argument `rgba`: expected an array of whole numbers from 0 to 255";
  const std::string sideError = "a whole number from 1 to 16384";
  // The upper end is 2^53, up to which a double, the page's number type, holds every whole number
  // exactly.
  const std::string ridError = "invalid argument `rid`: expected a whole number from 0 to 9007199254740992";
  TempFolder folder;
  const std::string missing = (folder.path() / "missing.png").string();
  // The bytes of exactly one pixel, so 1 × 1 is the only size they fit.
  const Json four = {1, 2, 3, 4};
  struct Case {
    std::string command;
    Json args;
    std::string error;
  };
  // Arguments are checked in the order rgba, width, height, and the first fault gives the one
  // message. The sides are held to their range there, so 16384 × 16384 passes as arguments and is
  // then refused for its pixels, before its four bytes are counted.
  const Case cases[] = {
      {"new", Json::object(), "missing argument `rgba`"},
      {"new", {{"width", 1}, {"height", 1}}, "missing argument `rgba`"},
      {"new", {{"rgba", four}, {"height", 1}}, "missing argument `width`"},
      {"new", {{"rgba", four}, {"width", 1}}, "missing argument `height`"},
      {"new", {{"rgba", "AAAA"}, {"width", 1}, {"height", 1}}, bytesError},
      {"new", {{"rgba", {1, 2, 3, 256}}, {"width", 1}, {"height", 1}}, bytesError},
      {"new", {{"rgba", {1, 2, -3, 4}}, {"width", 1}, {"height", 1}}, bytesError},
      {"new", {{"rgba", {1, 2, 3.5, 4}}, {"width", 1}, {"height", 1}}, bytesError},
      {"new", {{"rgba", {1, 2, "3", 4}}, {"width", 1}, {"height", 1}}, bytesError},
      {"new", {{"rgba", four}, {"width", 0}, {"height", 1}}, "invalid argument `width`: expected " + sideError},
      {"new", {{"rgba", four}, {"width", -1}, {"height", 1}}, "invalid argument `width`: expected " + sideError},
      {"new", {{"rgba", four}, {"width", 1.5}, {"height", 1}}, "invalid argument `width`: expected " + sideError},
      {"new", {{"rgba", four}, {"width", 1}, {"height", 16385}}, "invalid argument `height`: expected " + sideError},
      {"new", {{"rgba", four}, {"width", 1}, {"height", "1"}}, "invalid argument `height`: expected " + sideError},
      {"new", {{"rgba", four}, {"width", 16384}, {"height", 16384}},
       "invalid image size 16384 \xc3\x97 16384: more than 16777216 pixels"},
      {"new", {{"rgba", four}, {"width", 2}, {"height", 1}},
       "invalid RGBA pixels: expected 2 \xc3\x97 1 \xc3\x97 4 = 8 bytes, got 4"},
      {"new", {{"rgba", Json::array()}, {"width", 1}, {"height", 1}},
       "invalid RGBA pixels: expected 1 \xc3\x97 1 \xc3\x97 4 = 4 bytes, got 0"},
      {"from_bytes", Json::object(), "missing argument `bytes`"},
      {"from_bytes", {{"bytes", "iVBORw0KGgo="}},
       "invalid argument `bytes`: expected an array of whole numbers from 0 to 255"},
      {"from_bytes", {{"bytes", Json::array()}}, "failed to decode image: no data"},
      {"from_bytes", {{"bytes", {1, 2, 3}}}, garbageError},
      {"from_path", Json::object(), "missing argument `path`"},
      {"from_path", {{"path", 5}}, "invalid argument `path`: expected a string"},
      {"from_path", {{"path", std::string("a\0b", 3)}},
       "invalid argument `path`: expected a path without NUL characters"},
      {"from_path", {{"path", missing}}, "failed to read image file `" + missing + "`: " + g_strerror(ENOENT)},
      {"size", Json::object(), "missing argument `rid`"},
      {"rgba", {{"rid", "1"}}, ridError},
      {"size", {{"rid", -1}}, ridError},
      {"rgba", {{"rid", 1.5}}, ridError},
      {"new", Json::array({1}), "invalid arguments: expected an object"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command + " " + c.args.dump());
    EXPECT_EQ(image(c.command, c.args), (Answer{false, c.error}));
  }
  // No refused command has left a resource behind.
  EXPECT_EQ(table.size(), 0u);
}

}  // namespace
