#include "plugins/image.hpp"

#include "plugins/file_reading.hpp"
#include "plugins/image_codecs.hpp"
#include "plugins/image_formats.hpp"

#include <algorithm>
#include <cstring>
#include <optional>

#include "core/callback_guard.hpp"
#include "core/glib_ownership.hpp"

namespace shell::plugins {
namespace {

// Fed to the loader in pieces, so that an image refused from its header
// stops the work there instead of after all of its bytes.
constexpr std::size_t kChunkBytes = 64 * 1024;

// The multiplication sign between sizes, in UTF-8 (the sources stay ASCII).
constexpr const char* kTimes = " \xc3\x97 ";

std::string sizeText(std::int64_t width, std::int64_t height) {
  return std::to_string(width) + kTimes + std::to_string(height);
}

// Why an image of this size is refused; empty when it is not.
std::string sizeError(std::int64_t width, std::int64_t height) {
  if (width < 1 || height < 1 || width > Image::kMaxSide || height > Image::kMaxSide)
    return "invalid image size " + sizeText(width, height) + ": each side must be from 1 to " +
           std::to_string(Image::kMaxSide) + " pixels";
  if (static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) > Image::kMaxPixels)
    return "invalid image size " + sizeText(width, height) + ": more than " + std::to_string(Image::kMaxPixels) +
           " pixels";
  return {};
}

// Records in `data` (a std::string) why the image is refused, if it is. A
// throw refuses it too: the command that decodes it is rejected with it.
void onSizePrepared(GdkPixbufLoader* loader, gint width, gint height, gpointer data) {
  auto* refusal = static_cast<std::string*>(data);
  std::string error = catching([&] { return sizeError(width, height); },
                               [](const std::string& what) { return internalErrorMessage(what); });
  if (error.empty() || !refusal->empty()) return;
  *refusal = std::move(error);
  // A size of zero tells the format's module to give up before it
  // allocates the pixels (the convention gdk_pixbuf_get_file_info relies on).
  gdk_pixbuf_loader_set_size(loader, 0, 0);
}

// The pixels of `pixbuf` as tight, straight RGBA. gdk-pixbuf's own pixels
// are never premultiplied; they come with 3 or 4 channels and rows that may
// be padded (the last one need not be).
Result<std::shared_ptr<Image>> fromPixbuf(GdkPixbuf* pixbuf) {
  const int width = gdk_pixbuf_get_width(pixbuf);
  const int height = gdk_pixbuf_get_height(pixbuf);
  // Some modules do not heed the size hint; their result is checked here.
  if (std::string refused = sizeError(width, height); !refused.empty()) return failure(std::move(refused));
  const int channels = gdk_pixbuf_get_n_channels(pixbuf);
  const bool alpha = gdk_pixbuf_get_has_alpha(pixbuf);
  if (gdk_pixbuf_get_colorspace(pixbuf) != GDK_COLORSPACE_RGB || gdk_pixbuf_get_bits_per_sample(pixbuf) != 8 ||
      channels != (alpha ? 4 : 3))
    return failure("failed to decode image: unsupported pixel layout");
  const auto rowstride = static_cast<std::size_t>(gdk_pixbuf_get_rowstride(pixbuf));
  const guint8* pixels = gdk_pixbuf_read_pixels(pixbuf);
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
  std::uint8_t* out = rgba.data();
  for (int y = 0; y < height; ++y) {
    const guint8* in = pixels + static_cast<std::size_t>(y) * rowstride;
    if (alpha) {
      out = std::copy_n(in, static_cast<std::size_t>(width) * 4, out);
      continue;
    }
    for (int x = 0; x < width; ++x, in += 3) {
      *out++ = in[0];
      *out++ = in[1];
      *out++ = in[2];
      *out++ = 255;
    }
  }
  return std::make_shared<Image>(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height),
                                 std::move(rgba));
}

// The rows that the loader has reported as decoded, from its
// "area-updated" signal: the modules of BMP and ICO report each row they
// fill, and leave the rows that the data never reached blank.
struct RowsFilled {
  std::vector<std::pair<int, int>> spans;  // first row, number of rows
  bool all(int height) const {
    std::vector<bool> filled(static_cast<std::size_t>(height));
    for (const auto& [first, count] : spans)
      for (int y = std::max(first, 0); y < std::min(first + count, height); ++y) filled[static_cast<std::size_t>(y)] = true;
    return std::all_of(filled.begin(), filled.end(), [](bool row) { return row; });
  }
};

void onAreaUpdated(GdkPixbufLoader*, gint, gint y, gint, gint height, gpointer data) {
  static_cast<RowsFilled*>(data)->spans.emplace_back(y, height);
}

Result<std::shared_ptr<Image>> fromDecoded(Result<DecodedPixels> decoded) {
  if (!decoded) return failure(decoded.error());
  return std::make_shared<Image>(decoded->width, decoded->height, std::move(decoded->rgba));
}

// What is wrong with the data of a format that gdk-pixbuf's module would
// not report; empty when nothing is.
std::string damageBeforeDecoding(ImageFormat format, std::span<const std::uint8_t> bytes) {
  if (format == ImageFormat::Gif) return gifImageError(bytes);
  if (format == ImageFormat::Ico) return icoDataError(bytes);
  return {};
}

}  // namespace

GdkPixbuf* Image::toPixbuf() const {
  GdkPixbuf* pixbuf =
      gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(width_), static_cast<int>(height_));
  if (pixbuf == nullptr) return nullptr;
  const auto rowstride = static_cast<std::size_t>(gdk_pixbuf_get_rowstride(pixbuf));
  const std::size_t rowBytes = std::size_t{width_} * 4;
  guint8* pixels = gdk_pixbuf_get_pixels(pixbuf);
  for (std::uint32_t y = 0; y < height_; ++y)
    std::memcpy(pixels + y * rowstride, rgba_.data() + y * rowBytes, rowBytes);
  return pixbuf;
}

Result<std::shared_ptr<Image>> imageFromRgba(std::int64_t width, std::int64_t height, std::vector<std::uint8_t> rgba) {
  if (std::string refused = sizeError(width, height); !refused.empty()) return failure(std::move(refused));
  const std::uint64_t expected = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) * 4;
  if (rgba.size() != expected)
    return failure("invalid RGBA pixels: expected " + sizeText(width, height) + kTimes + "4 = " +
                   std::to_string(expected) + " bytes, got " + std::to_string(rgba.size()));
  return std::make_shared<Image>(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height),
                                 std::move(rgba));
}

Result<std::shared_ptr<Image>> decodeImage(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return failure("failed to decode image: no data");
  if (bytes.size() > kMaxImageFileBytes)
    return failure("failed to decode image: more than " + std::to_string(kMaxImageFileBytes) + " bytes");
  // The format is told here, from the bytes, and the loader is made for it
  // alone: gdk-pixbuf's own guess would take any format it has a module for.
  const auto format = sniffImageFormat(bytes);
  if (!format || !hasLoader(*format))
    return failure("failed to decode image: not an image format that is accepted (" + acceptedFormatsText() + ")");
  if (*format == ImageFormat::Png) return fromDecoded(decodePng(bytes, sizeError));
  if (*format == ImageFormat::Jpeg) return fromDecoded(decodeJpeg(bytes, sizeError));
  std::optional<std::vector<std::uint8_t>> firstFrame;
  if (*format == ImageFormat::Gif && (firstFrame = firstGifFrame(bytes))) bytes = *firstFrame;
  if (std::string damage = damageBeforeDecoding(*format, bytes); !damage.empty())
    return failure("failed to decode image: " + damage);
  GError* raw = nullptr;
  GObjectPtr<GdkPixbufLoader> loader(gdk_pixbuf_loader_new_with_type(std::string(loaderName(*format)).c_str(), &raw));
  if (!loader) {
    GErrorPtr why(raw);
    return failure(std::string("failed to decode image: ") + (why ? why->message : "no loader"));
  }
  std::string refusal;
  g_signal_connect(loader.get(), "size-prepared", G_CALLBACK(onSizePrepared), &refusal);
  RowsFilled rows;
  g_signal_connect(loader.get(), "area-updated", G_CALLBACK(onAreaUpdated), &rows);

  bool written = true;
  for (std::size_t offset = 0; offset < bytes.size() && written && refusal.empty();
       offset += kChunkBytes) {
    const std::size_t count = std::min(kChunkBytes, bytes.size() - offset);
    written = gdk_pixbuf_loader_write(loader.get(), bytes.data() + offset, count, &raw);
  }
  GErrorPtr writeError(raw);
  raw = nullptr;
  // Closed in every case: a loader must be, and closing runs the modules
  // that only decode once they have all of the data.
  const bool closed = gdk_pixbuf_loader_close(loader.get(), written ? &raw : nullptr);
  GErrorPtr closeError(raw);

  // The refusal explains a failure of the module that it caused.
  if (!refusal.empty()) return failure(std::move(refusal));
  if (!written || !closed) {
    const GError* reason = writeError ? writeError.get() : closeError.get();
    return failure(std::string("failed to decode image: ") + (reason != nullptr ? reason->message : "unknown error"));
  }
  GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get());  // owned by the loader
  if (pixbuf == nullptr) return failure("failed to decode image: the data holds no image");
  if ((*format == ImageFormat::Bmp || *format == ImageFormat::Ico) && !rows.all(gdk_pixbuf_get_height(pixbuf)))
    return failure("failed to decode image: the data ends before the image does");
  return fromPixbuf(pixbuf);
}

Result<std::shared_ptr<Image>> loadImageFile(const std::string& path) {
  Result<std::vector<std::uint8_t>> bytes = readRegularFile(path, kMaxImageFileBytes);
  if (!bytes) return failure("failed to read image file `" + path + "`: " + bytes.error());
  return decodeImage(*bytes);
}

}  // namespace shell::plugins
