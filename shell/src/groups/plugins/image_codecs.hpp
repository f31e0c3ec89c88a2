// PNG and JPEG decoded with their own libraries rather than gdk-pixbuf's
// loaders: those pass over what libpng and libjpeg report as a warning or a
// recoverable error (a wrong checksum, a corrupt compressed stream, data that
// ends early) and hand back an image whose missing pixels are blank or grey.
// Here every such report refuses the image with the library's own words.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "shell/result.hpp"

namespace shell::plugins {

// Pixels as straight 8-bit RGBA, rows top to bottom, no padding.
struct DecodedPixels {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;
};

// Why an image of `width` × `height` is refused, empty when it is not;
// asked once the header is read, before any pixel is allocated. Its answer
// is the failure as it is.
using SizeCheck = std::string (*)(std::int64_t width, std::int64_t height);

// A whole PNG file. Every chunk's checksum is checked (those of ancillary
// chunks that are skipped too), the compressed stream must be whole, and
// the data must go on to the IEND chunk. Palette, grey and 16-bit images
// come out as 8-bit RGBA; no colour or gamma conversion is made. A failure
// is "failed to decode image: " and libpng's message.
Result<DecodedPixels> decodePng(std::span<const std::uint8_t> bytes, SizeCheck checkSize);

// A whole JPEG file, with libjpeg's warnings (corrupt data, a premature
// end) taken as errors. Grey, YCbCr, CMYK and YCCK come out as opaque RGBA.
Result<DecodedPixels> decodeJpeg(std::span<const std::uint8_t> bytes, SizeCheck checkSize);

}  // namespace shell::plugins
