// Feeds the build step's reader of the application's configuration file
// (agent.json): the JSON document's `configuration` is read strictly into
// the configuration records and its `package` texts as the build step reads
// them; the package version and the development server URL are parsed, and
// a configuration that was read is written back as the C++ initialiser the
// generated source holds.
// Checks: reading fails only with ConfigError (never another exception or
// a crash), naming where; a version that parses prints back as itself and
// a normalised URL normalises to itself; writing what was read never fails
// and gives the same text twice.
#include "codegen/configuration_reflect.hpp"
#include "fuzz_check.hpp"
#include "shell/semver.hpp"
#include "shell/url.hpp"

using codegen::ConfigError;
using codegen::Json;

namespace {

void checkVersion(const std::string& text) {
  if (auto version = shell::parseSemanticVersion(text)) {
    FUZZ_CHECK(version->toString() == text);
    FUZZ_CHECK(shell::parseSemanticVersion(version->toString()) == version);
  }
}

void checkUrl(const std::string& text) {
  if (auto url = shell::normalizeWebUrl(text)) FUZZ_CHECK(shell::normalizeWebUrl(*url) == url);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Json document = Json::parse(fuzzText(data, size), nullptr, /*allow_exceptions=*/false);
  if (!document.is_object()) return 0;

  if (document.contains("package") && document.at("package").is_object()) {
    const Json& package = document.at("package");
    for (const char* key : {"name", "version", "authors", "description", "packageName"}) {
      std::string text;
      try {
        codegen::readJson(package.contains(key) ? package.at(key) : Json(), text, std::string("package.") + key);
      } catch (const ConfigError& error) {
        FUZZ_CHECK(std::string_view(error.what()).starts_with(std::string("package.") + key));
        continue;
      }
      checkVersion(text);
    }
  }

  if (!document.contains("configuration")) return 0;
  shell::AgentConfiguration configuration;
  try {
    codegen::readJson(document.at("configuration"), configuration, "configuration");
  } catch (const ConfigError& error) {
    FUZZ_CHECK(std::string_view(error.what()).starts_with("configuration"));
    return 0;
  }
  if (configuration.version) checkVersion(*configuration.version);
  if (configuration.build.devServerUrl) checkUrl(*configuration.build.devServerUrl);
  for (const auto& window : configuration.windows) checkUrl(window.url);
  const std::string source = codegen::cppExpression(configuration);
  FUZZ_CHECK(source.starts_with("shell::AgentConfiguration{") && source == codegen::cppExpression(configuration));
  return 0;
}
