// Which image files the agent decodes, told from their first bytes.
//
// Only raster formats whose decoding work is bounded by the pixels they
// declare are taken: no format that carries a program or a scene to render
// (SVG's nested uses, for one, cost minutes from a few hundred bytes), and
// of a GIF only its first frame. Everything else is refused before any
// decoder sees it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace shell::plugins {

enum class ImageFormat { Png, Jpeg, Gif, Bmp, Ico, WebP };

// The format of an image file from its signature; nothing for anything
// else (including formats that exist but are not taken).
std::optional<ImageFormat> sniffImageFormat(std::span<const std::uint8_t> bytes);

// The name gdk-pixbuf knows the format's loader by ("png", "jpeg", ...).
std::string_view loaderName(ImageFormat format);

// The formats this system can decode, for the refusal's message: every
// format above whose loader is installed, e.g. "PNG, JPEG, GIF, BMP or ICO".
std::string acceptedFormatsText();

// Whether gdk-pixbuf has a loader for `format` on this system.
bool hasLoader(ImageFormat format);

// A GIF file reduced to its first frame: the header, the colour table, the
// extensions before the first image and that image, then the trailer. The
// walk reads each block's length once, so its work is linear in the bytes.
// Nothing when the data ends before the first image is complete or holds
// none; the decoder then reports what is wrong with it.
std::optional<std::vector<std::uint8_t>> firstGifFrame(std::span<const std::uint8_t> gif);

// What is wrong with the first image of a GIF (as firstGifFrame gives it)
// that gdk-pixbuf's loader would pass over, leaving its pixels blank: an
// LZW code that names no entry of the table, or fewer pixels than the
// image's descriptor declares. Empty when there is nothing, or when the
// frame cannot be walked (the decoder reports that itself).
std::string gifImageError(std::span<const std::uint8_t> gif);

// Whether every icon that an ICO's directory lists lies within the data:
// gdk-pixbuf's loader takes an icon cut short, its mask missing. Empty when
// it does.
std::string icoDataError(std::span<const std::uint8_t> ico);

}  // namespace shell::plugins
