// The path group: POSIX path strings taken apart and put together (no file
// system access), and the directories the application may use.
#include <glib.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "paths/path_operations.hpp"
#include "webview/helper_environment.hpp"
#include "plugins/command_table.hpp"
#include "plugins/file_reading.hpp"

namespace shell::plugins {
namespace {

// More parts, and more bytes in all (Arguments::kMaxStringBytes), than any
// real path has; they bound the work of one request and the size of its
// answer.
constexpr std::size_t kMaxParts = 1024;

std::vector<std::string> readParts(Arguments& args, std::string_view key) {
  const Json& value = args.value(key);
  if (value.is_null()) {
    args.fail("missing argument `" + std::string(key) + "`");
    return {};
  }
  const std::string expected = "invalid argument `" + std::string(key) + "`: expected an array of at most " +
                               std::to_string(kMaxParts) + " strings of at most " +
                               std::to_string(Arguments::kMaxStringBytes) + " bytes in all";
  if (!value.is_array() || value.size() > kMaxParts) {
    args.fail(expected);
    return {};
  }
  std::vector<std::string> parts;
  std::size_t total = 0;
  for (const auto& part : value) {
    if (!part.is_string() || (total += part.get_ref<const std::string&>().size()) > Arguments::kMaxStringBytes) {
      args.fail(expected);
      return {};
    }
    parts.push_back(part.get<std::string>());
  }
  return parts;
}

std::optional<std::string> fromGlib(const char* value) {
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

// The text of a regular file of at most 64 KiB (user-dirs.dirs), or
// nothing.
std::optional<std::string> readSmallFile(const std::string& path) {
  auto bytes = readRegularFile(path, 64 * 1024);
  if (!bytes) return std::nullopt;
  return std::string(bytes->begin(), bytes->end());
}

// The folders as the user set them: the shell gives its own process a cache
// folder of its own (for the web process sandbox), which is not the user's.
paths::DirectoryEnvironment processEnvironment(const PluginHost& host) {
  paths::DirectoryEnvironment env;
  env.home = fromGlib(g_get_home_dir());
  env.temp = fromGlib(g_get_tmp_dir());
  env.runtime = fromGlib(webview::userValue("XDG_RUNTIME_DIR"));
  env.xdgConfigHome = fromGlib(webview::userValue("XDG_CONFIG_HOME"));
  env.xdgDataHome = fromGlib(webview::userValue("XDG_DATA_HOME"));
  env.xdgCacheHome = fromGlib(webview::userValue("XDG_CACHE_HOME"));
  env.xdgStateHome = fromGlib(webview::userValue("XDG_STATE_HOME"));
  env.readFile = readSmallFile;
  if (host.context != nullptr) env.identifier = host.context->configuration.identifier;
  return env;
}

void join(Call& c) {
  auto parts = readParts(c.args, "paths");
  c.answer(paths::join(parts));
}

void resolve(Call& c) {
  auto parts = readParts(c.args, "paths");
  if (c.refused()) return;
  g_autofree char* cwd = g_get_current_dir();
  c.answer(paths::resolve(cwd, parts));
}

// The commands that take one path and answer what `operation` makes of it.
template <auto operation>
void onePath(Call& c) {
  auto path = c.args.string("path");
  c.answer(operation(path));
}

void basename(Call& c) {
  auto path = c.args.string("path");
  auto ext = c.args.optionalString("ext");
  c.answer(paths::basename(path, ext.value_or("")));
}

void resolveDirectory(Call& c) {
  auto directory = c.args.string("directory");
  if (c.refused()) return;
  auto result = paths::resolveDirectory(directory, processEnvironment(c.host));
  if (!result) return c.reject(result.error());
  c.resolve(*result);
}

}  // namespace

Group pathGroup(const PluginHost&) {
  return {"path",
          {
              {"join", join},
              {"resolve", resolve},
              {"normalize", onePath<paths::normalize>},
              {"dirname", onePath<paths::dirname>},
              {"basename", basename},
              {"extname", onePath<paths::extname>},
              {"is_absolute", onePath<paths::isAbsolute>},
              {"resolve_directory", resolveDirectory},
          }};
}

}  // namespace shell::plugins
