#include "plugins/image_formats.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <array>
#include <cstring>

namespace shell::plugins {
namespace {

bool startsWith(std::span<const std::uint8_t> bytes, std::string_view signature, std::size_t at = 0) {
  return bytes.size() >= at + signature.size() && std::memcmp(bytes.data() + at, signature.data(), signature.size()) == 0;
}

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
    return skipColourTable(gif_[10]);
  }
  // Past a chain of data sub-blocks, up to and with its zero terminator.
  bool skipSubBlocks() {
    for (;;) {
      if (at_ >= gif_.size()) return false;
      const std::size_t length = gif_[at_++];
      if (length == 0) return true;
      if (gif_.size() - at_ < length) return false;
      at_ += length;
    }
  }
  // Past an image: its descriptor, its own colour table and its pixels.
  bool skipImage() {
    constexpr std::size_t kDescriptor = 10;
    if (gif_.size() - at_ < kDescriptor + 1) return false;
    const std::uint8_t flags = gif_[at_ + 9];
    at_ += kDescriptor;
    if (!skipColourTable(flags)) return false;
    if (at_ >= gif_.size()) return false;
    ++at_;  // the LZW code size
    return skipSubBlocks();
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
    const std::size_t size = 3 * (std::size_t{2} << (flags & 0x07));
    if (gif_.size() - at_ < size) return false;
    at_ += size;
    return true;
  }

  std::span<const std::uint8_t> gif_;
  std::size_t at_ = 0;
};

}  // namespace

std::optional<ImageFormat> sniffImageFormat(std::span<const std::uint8_t> bytes) {
  if (startsWith(bytes, "\x89PNG\r\n\x1a\n")) return ImageFormat::Png;
  if (startsWith(bytes, "\xff\xd8\xff")) return ImageFormat::Jpeg;
  if (startsWith(bytes, "GIF87a") || startsWith(bytes, "GIF89a")) return ImageFormat::Gif;
  // A BMP file header: "BM", then the file size and two reserved words.
  if (startsWith(bytes, "BM") && bytes.size() >= 14) return ImageFormat::Bmp;
  if (startsWith(bytes, std::string_view("\0\0\1\0", 4)) && bytes.size() >= 6) return ImageFormat::Ico;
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
      walker.advance(2);
      if (walker.at() > gif.size() || !walker.skipSubBlocks()) return std::nullopt;
      continue;
    }
    if (*introducer != 0x2c || !walker.skipImage()) return std::nullopt;  // not an image, or one cut short
    std::vector<std::uint8_t> frame(gif.begin(), gif.begin() + static_cast<std::ptrdiff_t>(walker.at()));
    frame.push_back(0x3b);  // the trailer
    return frame;
  }
}

}  // namespace shell::plugins
