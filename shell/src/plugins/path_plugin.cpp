// The path group: POSIX path strings taken apart and put together (no file
// system access), and the directories the application may use.
#include <glib.h>

#include <span>
#include <string>
#include <vector>

#include "paths/path_operations.hpp"
#include "plugins/arguments.hpp"
#include "plugins/plugins.hpp"

namespace shell::plugins {
namespace {

// More parts, and more bytes in all (Arguments::kMaxStringBytes), than any
// real path has; they bound the work of one request and the size of its
// answer.
constexpr std::size_t kMaxParts = 1024;

// Reads an array of strings in order. An empty result can be a valid empty array or a failure, so
// callers must check args.ok().
std::vector<std::string> readParts(Arguments& args, std::string_view key) {
  const Json& value = args.value(key);
  if (value.is_null()) {
    args.fail("missing argument `" + std::string(key) + "`");
    return {};
  }
  // One message serves a wrong type, too many parts and too many bytes alike.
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
    // The type test must come first, because get_ref throws on anything but a string. The sum runs
    // over all parts and is checked before the current one is copied: parts of 10 and 20 bytes
    // make 30, with no separators counted.
    if (!part.is_string() || (total += part.get_ref<const std::string&>().size()) > Arguments::kMaxStringBytes) {
      args.fail(expected);
      return {};
    }
    parts.push_back(part.get<std::string>());
  }
  return parts;
}

// Copies the string, so the result does not depend on memory that GLib or the environment owns.
std::optional<std::string> fromGlib(const char* value) {
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

// Gathers what resolveDirectory needs from this process. A variable that is unset gives no value,
// while one set to nothing gives an empty string.
paths::DirectoryEnvironment processEnvironment(const PluginHost& host) {
  paths::DirectoryEnvironment env;
  env.home = fromGlib(g_get_home_dir());
  env.temp = fromGlib(g_get_tmp_dir());
  env.runtime = fromGlib(g_getenv("XDG_RUNTIME_DIR"));
  env.xdgConfigHome = fromGlib(g_getenv("XDG_CONFIG_HOME"));
  env.xdgDataHome = fromGlib(g_getenv("XDG_DATA_HOME"));
  env.xdgCacheHome = fromGlib(g_getenv("XDG_CACHE_HOME"));
  env.xdgStateHome = fromGlib(g_getenv("XDG_STATE_HOME"));
  // Runs only when a user directory is asked for. Both a name outside the table and a directory
  // that the user has not configured give no value.
  env.userDirectory = [](std::string_view name) -> std::optional<std::string> {
    static constexpr std::pair<std::string_view, GUserDirectory> kDirectories[] = {
        {"DESKTOP", G_USER_DIRECTORY_DESKTOP},     {"DOCUMENTS", G_USER_DIRECTORY_DOCUMENTS},
        {"DOWNLOAD", G_USER_DIRECTORY_DOWNLOAD},   {"MUSIC", G_USER_DIRECTORY_MUSIC},
        {"PICTURES", G_USER_DIRECTORY_PICTURES},   {"PUBLICSHARE", G_USER_DIRECTORY_PUBLIC_SHARE},
        {"TEMPLATES", G_USER_DIRECTORY_TEMPLATES}, {"VIDEOS", G_USER_DIRECTORY_VIDEOS},
    };
    for (const auto& [key, directory] : kDirectories)
      if (key == name) return fromGlib(g_get_user_special_dir(directory));
    return std::nullopt;
  };
  // Without a context the identifier keeps its default.
  if (host.context != nullptr) env.identifier = host.context->configuration.identifier;
  return env;
}

// Returns false, with the request unanswered, for a command it does not know.
bool pathPlugin(std::string_view command, InvokeRequest& request, const PluginHost& host) {
  Arguments args(request.args);
  // Rejects if any argument failed and drops `value`. Most branches can therefore compute first
  // and check here: join without `paths` works on an empty list, and that result is never sent.
  auto answer = [&](const Json& value) {
    if (!args.ok()) return request.responder.reject(args.error());
    request.responder.resolve(value);
  };
  if (command == "join") {
    auto parts = readParts(args, "paths");
    answer(paths::join(parts));
  } else if (command == "resolve") {
    auto parts = readParts(args, "paths");
    // The arguments have failed, so this rejects and the null is not sent; the working directory
    // is not read for nothing.
    if (!args.ok()) return answer(nullptr), true;
    // GLib allocates this string, and g_autofree releases it when the branch ends.
    g_autofree char* cwd = g_get_current_dir();
    answer(paths::resolve(cwd, parts));
  } else if (command == "normalize") {
    auto path = args.string("path");
    answer(paths::normalize(path));
  } else if (command == "dirname") {
    auto path = args.string("path");
    answer(paths::dirname(path));
  } else if (command == "basename") {
    auto path = args.string("path");
    auto ext = args.optionalString("ext");
    // A missing `ext` counts as an empty one.
    answer(paths::basename(path, ext.value_or("")));
  } else if (command == "extname") {
    auto path = args.string("path");
    answer(paths::extname(path));
  } else if (command == "is_absolute") {
    auto path = args.string("path");
    answer(paths::isAbsolute(path));
  } else if (command == "resolve_directory") {
    auto directory = args.string("directory");
    // Leaves early so that the page gets the argument's error and not one about an unknown
    // directory.
    if (!args.ok()) return answer(nullptr), true;
    auto result = paths::resolveDirectory(directory, processEnvironment(host));
    if (!result) {
      request.responder.reject(result.error());
    } else {
      request.responder.resolve(*result);
    }
  } else {
    return false;
  }
  return true;
}

}  // namespace

void addPathPlugin(bridge::PluginTable& table, const PluginHost& host) {
  // The host is captured by value, so the handler does not depend on the caller's reference
  // staying valid.
  table.add("path", [host](std::string_view command, InvokeRequest& request) {
    return pathPlugin(command, request, host);
  });
}

}  // namespace shell::plugins
