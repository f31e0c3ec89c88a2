/*
 * Recognises image files by signature, asks gdk-pixbuf which loaders it has, and looks for damage
 * in GIF and ICO data by following its structure without producing pixels. The two GIF functions
 * each start a walker of their own, pass the screen, then loop over extensions to the first image.
 * One copies everything up to where the walker stopped; the other joins the image's sub-blocks and
 * adds up the pixels their LZW codes stand for. The damage checks answer with text, and an empty
 * string also covers data they could not follow, so it does not prove the file whole.
 */
#include "plugins/image_formats.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <array>
#include <cstring>

namespace shell::plugins {
namespace {

// The size test comes first, so data shorter than `at` plus the signature gives false and memcmp
// stays within the span.
bool startsWith(std::span<const std::uint8_t> bytes, std::string_view signature, std::size_t at = 0) {
  return bytes.size() >= at + signature.size() && std::memcmp(bytes.data() + at, signature.data(), signature.size()) == 0;
}

// The order here is the order of names in the refusal message; a format missing from this list is
// not offered there.
constexpr std::array kAllFormats = {ImageFormat::Png, ImageFormat::Jpeg, ImageFormat::Gif,
                                    ImageFormat::Bmp, ImageFormat::Ico,  ImageFormat::WebP};

std::string_view displayName(ImageFormat format) {
  switch (format) {
    case ImageFormat::Png: return "PNG";
    case ImageFormat::Jpeg: return "JPEG";
    case ImageFormat::Gif: return "GIF";
    case ImageFormat::Bmp: return "BMP";
    case ImageFormat::Ico: return "ICO";
    case ImageFormat::WebP: return "WebP";
  }
  return "";
}

// Walks a GIF's blocks; `at` is where the next one starts.
class GifWalker {
 public:
  explicit GifWalker(std::span<const std::uint8_t> gif) : gif_(gif) {}

  // Past the header, the logical screen and its colour table.
  bool skipScreen() {
    constexpr std::size_t kHeader = 6 + 7;
    if (gif_.size() < kHeader) return false;
    at_ = kHeader;
    // Byte 10 is the screen's flags, the fifth of the seven bytes after the six-byte signature.
    return skipColourTable(gif_[10]);
  }
  // Past a chain of data sub-blocks, up to and with its zero terminator.
  bool skipSubBlocks() {
    for (;;) {
      if (at_ >= gif_.size()) return false;
      const std::size_t length = gif_[at_++];
      if (length == 0) return true;
      // Compares with what is left rather than adding to `at_`; a block that claims more bytes
      // than remain ends the walk.
      if (gif_.size() - at_ < length) return false;
      at_ += length;
    }
  }
  // Past an image: its descriptor, its own colour table and its pixels.
  bool skipImage() {
    constexpr std::size_t kDescriptor = 10;
    // The ten descriptor bytes include the 0x2c introducer, which `next` only peeked at; the extra
    // one is the code size.
    if (gif_.size() - at_ < kDescriptor + 1) return false;
    const std::uint8_t flags = gif_[at_ + 9];
    at_ += kDescriptor;
    if (!skipColourTable(flags)) return false;
    if (at_ >= gif_.size()) return false;
    ++at_;  // the LZW code size
    return skipSubBlocks();
  }

  // The first image's declared size and its LZW stream: the code size and
  // the data of its sub-blocks, joined. `at` is at its descriptor.
  bool readImage(std::uint32_t& width, std::uint32_t& height, unsigned& codeSize, std::vector<std::uint8_t>& data) {
    constexpr std::size_t kDescriptor = 10;
    if (gif_.size() - at_ < kDescriptor + 1) return false;
    // Low byte first: 0x2c then 0x01 gives 44 + 256 = 300.
    width = gif_[at_ + 5] | (gif_[at_ + 6] << 8);
    height = gif_[at_ + 7] | (gif_[at_ + 8] << 8);
    const std::uint8_t flags = gif_[at_ + 9];
    at_ += kDescriptor;
    if (!skipColourTable(flags) || at_ >= gif_.size()) return false;
    codeSize = gif_[at_++];
    for (;;) {
      if (at_ >= gif_.size()) return false;
      const std::size_t length = gif_[at_++];
      if (length == 0) return true;
      if (gif_.size() - at_ < length) return false;
      data.insert(data.end(), gif_.begin() + static_cast<std::ptrdiff_t>(at_),
                  gif_.begin() + static_cast<std::ptrdiff_t>(at_ + length));
      at_ += length;
    }
  }

  std::size_t at() const { return at_; }
  std::optional<std::uint8_t> next() const {
    return at_ < gif_.size() ? std::optional<std::uint8_t>(gif_[at_]) : std::nullopt;
  }
  void advance(std::size_t count) { at_ += count; }

 private:
  // The table that follows a descriptor whose top flag bit says there is one.
  bool skipColourTable(std::uint8_t flags) {
    if ((flags & 0x80) == 0) return true;
    // The low three flag bits give the number of three-byte colours as a power of two: 0 means 2
    // colours in 6 bytes, 7 means 256 colours in 768 bytes.
    const std::size_t size = 3 * (std::size_t{2} << (flags & 0x07));
    if (gif_.size() - at_ < size) return false;
    at_ += size;
    return true;
  }

  std::span<const std::uint8_t> gif_;
  std::size_t at_ = 0;
};

// How many pixels an LZW stream of GIF decodes to; an error when a code
// names no entry of the table. Only the length of each entry is kept: the
// walk checks the stream, the decoder makes the pixels.
std::optional<std::uint64_t> lzwPixelCount(unsigned minimumCodeSize, std::span<const std::uint8_t> data,
                                           std::string& error) {
  constexpr unsigned kMaxCodeBits = 12;
  if (minimumCodeSize < 1 || minimumCodeSize >= kMaxCodeBits) {
    error = "invalid LZW code size " + std::to_string(minimumCodeSize);
    return std::nullopt;
  }
  const unsigned clear = 1u << minimumCodeSize;
  const unsigned end = clear + 1;
  // Colours have length 1 from the start. Slots left over from before a clear code are never read,
  // because a code must be below `next` or equal to it.
  std::vector<std::uint32_t> lengths(1u << kMaxCodeBits, 1);
  unsigned codeBits = minimumCodeSize + 1;
  unsigned next = clear + 2;
  std::optional<unsigned> previous;
  std::uint64_t pixels = 0;
  std::uint64_t bit = 0;
  const std::uint64_t bits = std::uint64_t{data.size()} * 8;
  // Stops when too few bits remain for a whole code. A missing end code is no error here; the
  // caller sees any shortage in the count.
  while (bit + codeBits <= bits) {
    unsigned code = 0;
    // Codes are packed from the lowest bit up and may cross bytes: with 3-bit codes, 0x4c holds 4,
    // then 1, then the low two bits of a third.
    for (unsigned i = 0; i < codeBits; ++i, ++bit)
      code |= ((data[bit / 8] >> (bit % 8)) & 1u) << i;
    if (code == clear) {
      codeBits = minimumCodeSize + 1;
      next = clear + 2;
      previous.reset();
      continue;
    }
    if (code == end) break;
    std::uint32_t length;
    // The first code, at the start or after a clear, has no predecessor to extend, so it must be a
    // plain colour and adds no entry.
    if (!previous) {
      if (code > clear) {
        error = "the image data starts with LZW code " + std::to_string(code) + ", which is not a colour";
        return std::nullopt;
      }
      length = 1;
    } else if (code < next) {
      length = lengths[code];
    } else if (code == next && next < lengths.size()) {
      // The code names the entry this very step is about to add: the previous string plus one
      // pixel.
      length = lengths[*previous] + 1;
    } else {
      error = "the image data holds LZW code " + std::to_string(code) + ", which is not in its table";
      return std::nullopt;
    }
    // Each later code adds the previous string plus one pixel, until the table's 4096 slots are
    // full. With a minimum size of 2, codes 1, 6, 7 have lengths 1, 2, 3, so 6 pixels; adding
    // entry 7 makes `next` 8, and codes grow from 3 to 4 bits.
    if (previous && next < lengths.size()) {
      lengths[next] = lengths[*previous] + 1;
      if (++next == (1u << codeBits) && codeBits < kMaxCodeBits) ++codeBits;
    }
    pixels += length;
    previous = code;
  }
  return pixels;
}

// Reads `count` bytes, at most 4, from the highest down. There is no bounds check, so callers make
// sure the bytes exist.
std::uint32_t littleEndian(std::span<const std::uint8_t> bytes, std::size_t at, int count) {
  std::uint32_t value = 0;
  for (int i = count - 1; i >= 0; --i) value = (value << 8) | bytes[at + static_cast<std::size_t>(i)];
  return value;
}

}  // namespace

std::optional<ImageFormat> sniffImageFormat(std::span<const std::uint8_t> bytes) {
  if (startsWith(bytes, "\x89PNG\r\n\x1a\n")) return ImageFormat::Png;
  if (startsWith(bytes, "\xff\xd8\xff")) return ImageFormat::Jpeg;
  if (startsWith(bytes, "GIF87a") || startsWith(bytes, "GIF89a")) return ImageFormat::Gif;
  // A BMP file header: "BM", then the file size and two reserved words.
  if (startsWith(bytes, "BM") && bytes.size() >= 14) return ImageFormat::Bmp;
  // The explicit length matters: a view made from the bare literal would stop at its first NUL
  // byte.
  if (startsWith(bytes, std::string_view("\0\0\1\0", 4)) && bytes.size() >= 6) return ImageFormat::Ico;
  // Bytes 4 to 7 hold the RIFF size, which is skipped unchecked.
  if (startsWith(bytes, "RIFF") && startsWith(bytes, "WEBP", 8)) return ImageFormat::WebP;
  return std::nullopt;
}

std::string_view loaderName(ImageFormat format) {
  switch (format) {
    case ImageFormat::Png: return "png";
    case ImageFormat::Jpeg: return "jpeg";
    case ImageFormat::Gif: return "gif";
    case ImageFormat::Bmp: return "bmp";
    case ImageFormat::Ico: return "ico";
    case ImageFormat::WebP: return "webp";
  }
  return "";
}

bool hasLoader(ImageFormat format) {
  // gdk-pixbuf reads its loaders' list once, under its own lock; the
  // list it hands out is ours to free, the formats in it are not.
  GSList* formats = gdk_pixbuf_get_formats();
  bool found = false;
  for (GSList* each = formats; each != nullptr && !found; each = each->next) {
    // The name is a fresh copy for each format, freed at the end of every pass.
    g_autofree gchar* name = gdk_pixbuf_format_get_name(static_cast<GdkPixbufFormat*>(each->data));
    found = name != nullptr && loaderName(format) == name;
  }
  g_slist_free(formats);
  return found;
}

std::string acceptedFormatsText() {
  std::vector<std::string_view> names;
  for (ImageFormat format : kAllFormats)
    if (hasLoader(format)) names.push_back(displayName(format));
  std::string text;
  for (std::size_t i = 0; i < names.size(); ++i) {
    // Puts "or" before the last name only: three names read "PNG, JPEG or BMP", a single one
    // stands alone, and none gives an empty text.
    if (i > 0) text += i + 1 == names.size() ? " or " : ", ";
    text += names[i];
  }
  return text;
}

std::optional<std::vector<std::uint8_t>> firstGifFrame(std::span<const std::uint8_t> gif) {
  GifWalker walker(gif);
  if (!walker.skipScreen()) return std::nullopt;
  for (;;) {
    const auto introducer = walker.next();
    if (!introducer) return std::nullopt;
    if (*introducer == 0x21) {  // an extension: its label, then sub-blocks
      // Steps over the introducer and the label; the label is not looked at, so every kind of
      // extension is passed the same way.
      walker.advance(2);
      if (walker.at() > gif.size() || !walker.skipSubBlocks()) return std::nullopt;
      continue;
    }
    if (*introducer != 0x2c || !walker.skipImage()) return std::nullopt;  // not an image, or one cut short
    // Copying from byte 0 keeps the screen, its colour table and the extensions before the image,
    // which the frame may depend on. Whatever followed the image is dropped.
    std::vector<std::uint8_t> frame(gif.begin(), gif.begin() + static_cast<std::ptrdiff_t>(walker.at()));
    frame.push_back(0x3b);  // the trailer
    return frame;
  }
}

std::string gifImageError(std::span<const std::uint8_t> gif) {
  GifWalker walker(gif);
  if (!walker.skipScreen()) return {};
  for (;;) {
    const auto introducer = walker.next();
    if (!introducer) return {};
    if (*introducer == 0x21) {
      walker.advance(2);
      if (walker.at() > gif.size() || !walker.skipSubBlocks()) return {};
      continue;
    }
    if (*introducer != 0x2c) return {};
    std::uint32_t width = 0, height = 0;
    unsigned codeSize = 0;
    std::vector<std::uint8_t> data;
    if (!walker.readImage(width, height, codeSize, data)) return {};
    std::string error;
    const auto pixels = lzwPixelCount(codeSize, data, error);
    if (!pixels) return error;
    const std::uint64_t declared = std::uint64_t{width} * height;
    // Surplus pixels are accepted; only a shortage is reported. A 10 x 10 image whose codes give
    // 96 pixels is said to hold 96 of its 100.
    if (*pixels < declared)
      return "the image data holds " + std::to_string(*pixels) + " of its " + std::to_string(declared) + " pixels";
    return {};
  }
}

std::string icoDataError(std::span<const std::uint8_t> ico) {
  constexpr std::size_t kDirectory = 6, kEntry = 16;
  if (ico.size() < kDirectory) return {};
  const std::size_t count = littleEndian(ico, 4, 2);
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t entry = kDirectory + i * kEntry;
    // With two entries the second starts at byte 6 + 16 = 22, so the data must have at least 38
    // bytes.
    if (ico.size() < entry + kEntry) return "the icon directory ends before its " + std::to_string(count) + " entries";
    // Held in 64 bits so that the sum of two 32-bit values from the file cannot wrap and pass the
    // test below.
    const std::uint64_t size = littleEndian(ico, entry + 8, 4);
    const std::uint64_t offset = littleEndian(ico, entry + 12, 4);
    if (offset + size > ico.size())
      return "icon " + std::to_string(i + 1) + " ends at byte " + std::to_string(offset + size) + ", past the " +
             std::to_string(ico.size()) + " bytes of the data";
  }
  return {};
}

}  // namespace shell::plugins
