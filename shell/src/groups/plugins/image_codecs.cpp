#include "plugins/image_codecs.hpp"

// libjpeg's header needs the declarations of stdio before it.
#include <cstdio>

#include <jpeglib.h>
#include <png.h>

#include <csetjmp>
#include <cstring>

// Both libraries leave a failure by longjmp. Each step that can fail is a
// function of its own that sets the jump point and holds nothing with a
// destructor, so that the jump skips none; what the callbacks share is
// plain data for the same reason.

namespace shell::plugins {
namespace {

constexpr const char* kPrefix = "failed to decode image: ";
constexpr const char* kEndsEarly = "the data ends before the image does";

// ---- PNG

struct PngSource {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t at;
  char message[256];
};

// Errors and warnings alike: a warning of libpng's is damage it would
// pass over (a wrong checksum of an ancillary chunk, surplus image data).
[[noreturn]] void pngFail(png_structp png, png_const_charp message) {
  auto* source = static_cast<PngSource*>(png_get_error_ptr(png));
  std::snprintf(source->message, sizeof source->message, "%s", message);
  png_longjmp(png, 1);
}

void pngRead(png_structp png, png_bytep out, std::size_t count) {
  auto* source = static_cast<PngSource*>(png_get_io_ptr(png));
  if (source->size - source->at < count) png_error(png, kEndsEarly);
  std::memcpy(out, source->data + source->at, count);
  source->at += count;
}

// Ancillary chunks the agent has no use for. libpng skips them unread but
// still checks their checksums; left to it, it would read them and warn of
// things that are not damage (an sRGB profile it knows to be wrong, say).
constexpr png_byte kSkippedChunks[] = "bKGD\0cHRM\0eXIf\0gAMA\0hIST\0iCCP\0iTXt\0oFFs\0pCAL\0pHYs\0"
                                      "sBIT\0sCAL\0sPLT\0sRGB\0sTER\0tEXt\0tIME\0zTXt";

bool pngReadHeader(png_structp png, png_infop info, PngSource* source) {
  if (setjmp(png_jmpbuf(png)) != 0) return false;
  png_set_read_fn(png, source, pngRead);
  png_set_crc_action(png, PNG_CRC_ERROR_QUIT, PNG_CRC_ERROR_QUIT);
  png_set_benign_errors(png, 0);
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, kSkippedChunks, sizeof kSkippedChunks / 5);
  png_read_info(png, info);
  return true;
}

// Every image as 8-bit RGBA, the way gdk-pixbuf's loader gave it.
bool pngPrepareRgba(png_structp png, png_infop info) {
  if (setjmp(png_jmpbuf(png)) != 0) return false;
  png_set_expand(png);  // palette to RGB, grey below 8 bits to 8, tRNS to alpha
  png_set_strip_16(png);
  png_set_gray_to_rgb(png);
  png_set_add_alpha(png, 0xff, PNG_FILLER_AFTER);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  return true;
}

// The rows, then the chunks after them up to IEND: the end of the
// compressed stream and its checksum are only read there.
bool pngReadRows(png_structp png, png_bytepp rows) {
  if (setjmp(png_jmpbuf(png)) != 0) return false;
  png_read_image(png, rows);
  png_read_end(png, nullptr);
  return true;
}

// ---- JPEG

struct JpegErrors {
  jpeg_error_mgr manager;  // first: libjpeg hands back a pointer to it
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void jpegFail(j_common_ptr cinfo) {
  auto* errors = reinterpret_cast<JpegErrors*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, errors->message);
  std::longjmp(errors->jump, 1);
}

// Level -1 is a warning: corrupt data that libjpeg skips, or a file that
// ends early, whose missing part it fills with grey. Higher levels trace.
void jpegMessage(j_common_ptr cinfo, int level) {
  if (level < 0) jpegFail(cinfo);
}

void jpegQuiet(j_common_ptr) {}

bool jpegReadHeader(jpeg_decompress_struct* cinfo, JpegErrors* errors, const std::uint8_t* data, std::size_t size) {
  if (setjmp(errors->jump) != 0) return false;
  jpeg_create_decompress(cinfo);
  jpeg_mem_src(cinfo, data, static_cast<unsigned long>(size));
  jpeg_read_header(cinfo, TRUE);
  return true;
}

bool jpegStart(jpeg_decompress_struct* cinfo, JpegErrors* errors, bool cmyk) {
  if (setjmp(errors->jump) != 0) return false;
  cinfo->out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBA;
  jpeg_start_decompress(cinfo);
  return true;
}

// The rows, then the rest of the file up to its end marker.
bool jpegReadRows(jpeg_decompress_struct* cinfo, JpegErrors* errors, std::uint8_t* out, std::size_t rowBytes) {
  if (setjmp(errors->jump) != 0) return false;
  while (cinfo->output_scanline < cinfo->output_height) {
    JSAMPROW row = out + std::size_t{cinfo->output_scanline} * rowBytes;
    jpeg_read_scanlines(cinfo, &row, 1);
  }
  jpeg_finish_decompress(cinfo);
  return true;
}

// CMYK as the loaders of gdk-pixbuf read it: Adobe's files store it inverted.
void cmykToRgba(std::vector<std::uint8_t>& pixels, bool inverted) {
  for (std::size_t i = 0; i + 4 <= pixels.size(); i += 4) {
    const unsigned c = pixels[i], m = pixels[i + 1], y = pixels[i + 2], k = pixels[i + 3];
    if (inverted) {
      pixels[i] = static_cast<std::uint8_t>(k * c / 255);
      pixels[i + 1] = static_cast<std::uint8_t>(k * m / 255);
      pixels[i + 2] = static_cast<std::uint8_t>(k * y / 255);
    } else {
      pixels[i] = static_cast<std::uint8_t>((255 - k) * (255 - c) / 255);
      pixels[i + 1] = static_cast<std::uint8_t>((255 - k) * (255 - m) / 255);
      pixels[i + 2] = static_cast<std::uint8_t>((255 - k) * (255 - y) / 255);
    }
    pixels[i + 3] = 255;
  }
}

}  // namespace

Result<DecodedPixels> decodePng(std::span<const std::uint8_t> bytes, SizeCheck checkSize) {
  PngSource source{bytes.data(), bytes.size(), 0, ""};
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &source, pngFail, pngFail);
  if (png == nullptr) return failure(std::string(kPrefix) + "out of memory");
  png_infop info = png_create_info_struct(png);
  struct Destroy {
    png_structp* png;
    png_infop* info;
    ~Destroy() { png_destroy_read_struct(png, *info != nullptr ? info : nullptr, nullptr); }
  } destroy{&png, &info};
  const auto failed = [&] { return failure(std::string(kPrefix) + source.message); };
  if (info == nullptr) return failure(std::string(kPrefix) + "out of memory");

  if (!pngReadHeader(png, info, &source)) return failed();
  const png_uint_32 width = png_get_image_width(png, info);
  const png_uint_32 height = png_get_image_height(png, info);
  if (std::string refused = checkSize(width, height); !refused.empty()) return failure(std::move(refused));
  if (!pngPrepareRgba(png, info)) return failed();
  const std::size_t rowBytes = std::size_t{width} * 4;
  if (png_get_rowbytes(png, info) != rowBytes)
    return failure(std::string(kPrefix) + "unsupported pixel layout");

  DecodedPixels decoded{width, height, std::vector<std::uint8_t>(rowBytes * height)};
  std::vector<png_bytep> rows(height);
  for (std::size_t y = 0; y < height; ++y) rows[y] = decoded.rgba.data() + y * rowBytes;
  if (!pngReadRows(png, rows.data())) return failed();
  return decoded;
}

Result<DecodedPixels> decodeJpeg(std::span<const std::uint8_t> bytes, SizeCheck checkSize) {
  JpegErrors errors{};
  jpeg_decompress_struct cinfo{};
  cinfo.err = jpeg_std_error(&errors.manager);
  errors.manager.error_exit = jpegFail;
  errors.manager.emit_message = jpegMessage;
  errors.manager.output_message = jpegQuiet;
  struct Destroy {
    jpeg_decompress_struct* cinfo;
    ~Destroy() { jpeg_destroy_decompress(cinfo); }
  } destroy{&cinfo};
  const auto failed = [&] { return failure(std::string(kPrefix) + errors.message); };

  if (!jpegReadHeader(&cinfo, &errors, bytes.data(), bytes.size())) return failed();
  if (std::string refused = checkSize(cinfo.image_width, cinfo.image_height); !refused.empty())
    return failure(std::move(refused));
  const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
  if (!jpegStart(&cinfo, &errors, cmyk)) return failed();
  if (cinfo.output_components != 4) return failure(std::string(kPrefix) + "unsupported pixel layout");

  const std::size_t rowBytes = std::size_t{cinfo.output_width} * 4;
  DecodedPixels decoded{cinfo.output_width, cinfo.output_height,
                        std::vector<std::uint8_t>(rowBytes * cinfo.output_height)};
  if (!jpegReadRows(&cinfo, &errors, decoded.rgba.data(), rowBytes)) return failed();
  if (cmyk) cmykToRgba(decoded.rgba, cinfo.saw_Adobe_marker != 0);
  return decoded;
}

}  // namespace shell::plugins
