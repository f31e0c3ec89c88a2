// The generated application context: reading its inputs and writing the C++
// source of the routine that builds it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "codegen/asset_table.hpp"
#include "codegen/capability.hpp"
#include "shell/configuration.hpp"

namespace codegen {

struct PackageInput {
  std::string name;
  std::string version;  // semantic version text, parsed when the context is built
  std::string authors;
  std::string description;
  std::string packageName;
};

struct RgbaImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;  // rows from top to bottom, 4 bytes a pixel
};

struct ContextInputs {
  shell::AgentConfiguration configuration;
  PackageInput package;
  RgbaImage defaultWindowIcon;
  PackedAssets assets;  // the page folder, packed
  AccessControlData accessControl;  // resolved from the capabilities folder
};

// Decodes an image file (PNG and the other formats gdk-pixbuf reads) to
// straight RGBA; images without alpha become opaque.
RgbaImage decodeImage(const std::filesystem::path& file);

// Reads the configuration file: `configuration` and `package` objects,
// strictly (every key present, no unknown key), then decodes the default
// window icon, the first PNG of the configured icon files, and packs the page
// folder, both relative to the configuration file's folder. Throws
// ConfigError naming the problem. The capabilities in the folder
// `capabilities` beside the configuration file are resolved against the
// shell's permission catalogue.
ContextInputs loadContextInputs(const std::filesystem::path& configFile);

// The C++ source defining `<qualifiedFunction>()`, which builds the context
// from constants. Identical inputs give identical bytes.
std::string contextSource(const ContextInputs& inputs, const std::string& qualifiedFunction,
                          const std::string& declarationHeader);

}  // namespace codegen
