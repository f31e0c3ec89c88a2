// Images that pages hold by id: made from RGBA pixels, decoded from the
// bytes of an image file, or loaded from a file. Menus use them as icons.
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "plugins/resources.hpp"
#include "shell/result.hpp"

namespace shell::plugins {

// Straight (not premultiplied) 8-bit RGBA, rows top to bottom, no padding:
// rgba().size() == width() * height() * 4. Immutable once made.
class Image : public Resource {
 public:
  // Larger images are refused: a page has no use for them.
  static constexpr std::uint32_t kMaxSide = 16384;
  static constexpr std::uint64_t kMaxPixels = std::uint64_t{1} << 24;  // 4096 x 4096

  Image(std::uint32_t width, std::uint32_t height, std::vector<std::uint8_t> rgba)
      : width_(width), height_(height), rgba_(std::move(rgba)) {}

  std::uint32_t width() const { return width_; }
  std::uint32_t height() const { return height_; }
  const std::vector<std::uint8_t>& rgba() const { return rgba_; }
  std::size_t heldBytes() const override { return rgba_.size(); }

  // A new pixbuf with a copy of the pixels (the caller unrefs it).
  GdkPixbuf* toPixbuf() const;

 private:
  std::uint32_t width_;
  std::uint32_t height_;
  std::vector<std::uint8_t> rgba_;
};

// Each returns the image, or the message the page receives.

// Pixels as given; checks that both sides are 1..kMaxSide, the pixel count
// at most kMaxPixels and rgba.size() == width * height * 4.
Result<std::shared_ptr<Image>> imageFromRgba(std::int64_t width, std::int64_t height, std::vector<std::uint8_t> rgba);
// Longer image files (and byte arrays) are refused before they are decoded.
inline constexpr std::size_t kMaxImageFileBytes = std::size_t{64} << 20;

// The bytes of an image file in one of the formats that image_formats.hpp
// takes (PNG, JPEG, the first frame of a GIF, BMP, ICO, WebP with its
// loader), recognised by its content; anything else is refused, and so is
// a damaged file (cut short, a wrong checksum, corrupt compressed data):
// PNG and JPEG go through their own libraries (image_codecs.hpp), the
// others through gdk-pixbuf with the checks it lacks. Decoding can take a
// while: callers on the main thread run it in the background.
Result<std::shared_ptr<Image>> decodeImage(std::span<const std::uint8_t> bytes);
// The file at `path`, read and decoded like decodeImage.
Result<std::shared_ptr<Image>> loadImageFile(const std::string& path);

}  // namespace shell::plugins
