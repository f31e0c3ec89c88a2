#include "codegen/context_source.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <fstream>
#include <sstream>

#include "codegen/configuration_reflect.hpp"
#include "codegen/cpp.hpp"
#include "codegen/inert_settings.hpp"
#include "shell/semver.hpp"
#include "shell/url.hpp"

namespace codegen {
namespace {

std::string readFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw ConfigError("cannot read " + file.string());
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void checkPackage(const PackageInput& package) {
  if (!shell::parseSemanticVersion(package.version))
    throw ConfigError("package.version: `" + package.version + "` is not a semantic version");
}

void checkConfiguration(const shell::AgentConfiguration& configuration) {
  const auto& url = configuration.build.devServerUrl;
  if (url && !shell::normalizeWebUrl(*url))
    throw ConfigError("configuration.build.devServerUrl: `" + *url + "` is not an http or https URL");
  const auto inert = inertSettingsInUse(configuration);
  if (!inert.empty())
    throw ConfigError(inert.front().path + ": the shell does not act on this setting; leave it " +
                      inert.front().neutral);
}

std::filesystem::path firstPng(const shell::AgentConfiguration& configuration) {
  for (const auto& icon : configuration.packaging.iconFiles)
    if (std::filesystem::path(icon).extension() == ".png") return icon;
  throw ConfigError("configuration.packaging.iconFiles: no PNG file for the default window icon");
}

}  // namespace

RgbaImage decodeImage(const std::filesystem::path& file) {
  GError* error = nullptr;
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(file.c_str(), &error);
  if (pixbuf == nullptr) {
    std::string message = "cannot decode " + file.string() + ": " + error->message;
    g_error_free(error);
    throw ConfigError(message);
  }
  RgbaImage image;
  image.width = static_cast<std::uint32_t>(gdk_pixbuf_get_width(pixbuf));
  image.height = static_cast<std::uint32_t>(gdk_pixbuf_get_height(pixbuf));
  const int channels = gdk_pixbuf_get_n_channels(pixbuf);
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  const guint8* pixels = gdk_pixbuf_read_pixels(pixbuf);
  image.rgba.reserve(std::size_t{image.width} * image.height * 4);
  for (std::uint32_t y = 0; y < image.height; ++y) {
    const guint8* row = pixels + std::size_t(y) * stride;
    for (std::uint32_t x = 0; x < image.width; ++x) {
      const guint8* pixel = row + std::size_t(x) * channels;
      image.rgba.insert(image.rgba.end(), {pixel[0], pixel[1], pixel[2], channels == 4 ? pixel[3] : guint8{255}});
    }
  }
  g_object_unref(pixbuf);
  return image;
}

ContextInputs loadContextInputs(const std::filesystem::path& configFile) {
  Json document;
  try {
    document = Json::parse(readFile(configFile));
  } catch (const Json::exception& error) {  // not JSON, or a number out of range ("1e400")
    throw ConfigError(configFile.string() + ": " + error.what());
  }
  if (!document.is_object() || !document.contains("configuration") || !document.contains("package"))
    throw ConfigError(configFile.string() + ": expected an object with `configuration` and `package`");

  ContextInputs inputs;
  readJson(document.at("configuration"), inputs.configuration, "configuration");
  const Json& package = document.at("package");
  if (!package.is_object()) throw ConfigError("package: expected an object");
  auto text = [&](const char* key, std::string& out) { readJson(package.contains(key) ? package.at(key) : Json(), out, std::string("package.") + key); };
  text("name", inputs.package.name);
  text("version", inputs.package.version);
  text("authors", inputs.package.authors);
  text("description", inputs.package.description);
  text("packageName", inputs.package.packageName);
  checkPackage(inputs.package);
  checkConfiguration(inputs.configuration);

  inputs.defaultWindowIcon = decodeImage(configFile.parent_path() / firstPng(inputs.configuration));
  try {
    inputs.assets = packAssets(configFile.parent_path() / inputs.configuration.build.pageFolder);
  } catch (const ConfigError& error) {
    throw ConfigError(std::string("configuration.build.pageFolder: ") + error.what());
  }
  inputs.accessControl = resolveAccessControl(loadPermissionCatalogue(shellPermissionsFolder()),
                                              loadCapabilities(configFile.parent_path() / "capabilities"));
  return inputs;
}

std::string contextSource(const ContextInputs& inputs, const std::string& qualifiedFunction,
                          const std::string& declarationHeader) {
  const RgbaImage& icon = inputs.defaultWindowIcon;
  const PackageInput& package = inputs.package;
  const AccessControlSource accessControl = accessControlSource(inputs.accessControl);
  const AssetTableSource assets = assetTableSource(inputs.assets);
  const auto& devServerUrl = inputs.configuration.build.devServerUrl;
  shell::AgentConfiguration configuration = inputs.configuration;
  configuration.build.devServerUrl.reset();  // set below, from its parsed form

  std::string out;
  out += "// Generated by the build step from the application's configuration. Do not edit.\n";
  out += "#include " + cppStringLiteral(declarationHeader) + "\n\n";
  out += "#include <cstdint>\n#include <string_view>\n#include <utility>\n\n";
  out += "#include \"shell/fatal.hpp\"\n#include \"shell/page_api.hpp\"\n#include \"shell/semver.hpp\"\n#include \"shell/url.hpp\"\n\n";
  out += "namespace {\n\n";
  out += "// The default window icon: " + std::to_string(icon.width) + " x " + std::to_string(icon.height) +
         " pixels, RGBA, rows from top to bottom.\n";
  out += "alignas(4) constexpr std::uint8_t kDefaultWindowIconRgba[" + std::to_string(icon.rgba.size()) + "] = {\n";
  out += cppByteList(icon.rgba);
  out += "};\n\n";
  out += assets.definitions;
  out += "\n" + accessControl.definitions;
  out += "\n}  // namespace\n\n";

  out += "shell::ApplicationContext " + qualifiedFunction + "() {\n";
  out += "  auto configuration = " + cppExpression(configuration) + ";\n";
  if (devServerUrl) {
    out += "  auto devServerUrl = shell::normalizeWebUrl(" + cppStringLiteral(*devServerUrl) + ");\n";
    out += "  if (!devServerUrl) shell::fatal(" + cppStringLiteral("invalid development server URL: " + *devServerUrl) + ");\n";
    out += "  configuration.build.devServerUrl = std::move(devServerUrl);\n";
  }
  out += "  auto version = shell::parseSemanticVersion(" + cppStringLiteral(package.version) + ");\n";
  out += "  if (!version) shell::fatal(" + cppStringLiteral("invalid package version: " + package.version) + ");\n";
  out += "  shell::PackageDetails packageDetails{\n";
  out += "      .name = " + cppExpression(package.name) + ",\n";
  out += "      .version = std::move(*version),\n";
  out += "      .authors = " + cppExpression(package.authors) + ",\n";
  out += "      .description = " + cppExpression(package.description) + ",\n";
  out += "      .packageName = " + cppExpression(package.packageName) + ",\n  };\n";
  out += "  return shell::ApplicationContext{\n";
  out += "      .configuration = std::move(configuration),\n";
  out += "      .packageDetails = std::move(packageDetails),\n";
  out += "      .appIcon = std::nullopt,\n";
  out += "      .defaultWindowIcon = shell::Icon{kDefaultWindowIconRgba, " + std::to_string(icon.width) + "u, " +
         std::to_string(icon.height) + "u},\n";
  if (inputs.configuration.globalPageApi)
    out += "      .pageApiScripts = {shell::pageApiBundle()},\n";
  else
    out += "      .pageApiScripts = {},\n";
  out += "      .assets = " + assets.expression + ",\n";
  out += "      .accessControl = " + accessControl.expression + ",\n";
  out += "  };\n}\n";
  return out;
}

}  // namespace codegen
