// The application context: everything the shell needs to start, built once
// by the application's generated routine and owned by the shell afterwards.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shell/access.hpp"
#include "shell/assets.hpp"
#include "shell/configuration.hpp"
#include "shell/semver.hpp"

namespace shell {

struct PackageDetails {
  std::string name;
  SemanticVersion version;
  std::string authors;
  std::string description;
  std::string packageName;
};

// An RGBA image, 8 bits a channel, rows from top to bottom. The pixels are
// static data that the context refers to in place.
struct Icon {
  std::span<const std::uint8_t> rgba;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

struct ApplicationContext {
  AgentConfiguration configuration;
  PackageDetails packageDetails;
  std::optional<Icon> appIcon;
  Icon defaultWindowIcon;
  std::vector<std::string_view> pageApiScripts;  // static script texts
  AssetTable assets;                              // the compiled-in page
  AccessControlSet accessControl;                 // which page may call which command
};

}  // namespace shell
