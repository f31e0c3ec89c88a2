/*
 * Takes path strings apart, rebuilds them, and turns directory names such as "appCache" into
 * absolute paths. Normalisation is the common last step: joining and resolving hand their raw
 * string to it, and each directory found passes through it before it is returned. The directory
 * lookup asks the process for nothing itself; it works from the environment it is given and calls
 * that environment's readFile only for the user directories. No state is kept between calls.
 */
#include "paths/path_operations.hpp"

#include <array>
#include <utility>
#include <vector>

#include "paths/data_directory.hpp"

namespace shell::paths {
namespace {

// The path without its trailing "/" (a path of only "/" keeps one).
std::string_view withoutTrailingSlashes(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  return path;
}

// Returns a view into `path`, so the caller's string must outlive it. The root has no segment and
// gives an empty view.
std::string_view lastSegment(std::string_view path) {
  path = withoutTrailingSlashes(path);
  if (path == "/") return {};
  auto slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The pointer refers to the string inside `value` and is valid only while that optional lives
// unchanged.
const char* nullable(const std::optional<std::string>& value) { return value ? value->c_str() : nullptr; }

}  // namespace

std::string normalize(std::string_view path) {
  const bool absolute = isAbsolute(path);
  std::vector<std::string_view> segments;
  std::size_t start = 0;
  // The bound includes path.size(), so a trailing "/" yields one last empty segment, which is
  // skipped like the empty ones between repeated slashes.
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view segment = path.substr(start, end - start);
    start = end + 1;
    if (segment.empty() || segment == ".") continue;
    if (segment == "..") {
      // A kept ".." must not be removed by the next one. "a/../../b" drops "a", keeps the second
      // ".." and gives "../b"; "/../b" gives "/b".
      if (!segments.empty() && segments.back() != "..") {
        segments.pop_back();
      } else if (!absolute) {
        segments.push_back(segment);  // above a relative start: kept
      }  // above the root: the root
      continue;
    }
    segments.push_back(segment);
  }
  std::string result = absolute ? "/" : "";
  for (std::size_t i = 0; i < segments.size(); ++i) {
    if (i > 0) result += '/';
    result += segments[i];
  }
  return result.empty() ? "." : result;
}

std::string join(std::span<const std::string> parts) {
  std::string joined;
  for (const auto& part : parts) {
    if (part.empty()) continue;
    // An absolute part replaces what was gathered so far: "a", "/b", "c" give "/b/c". The same
    // branch takes the first non-empty part, which needs no separator before it.
    if (isAbsolute(part) || joined.empty()) {
      joined = part;
    } else {
      joined += '/';
      joined += part;
    }
  }
  return normalize(joined);
}

std::string resolve(std::string_view currentDirectory, std::span<const std::string> parts) {
  std::vector<std::string> all;
  all.reserve(parts.size() + 1);
  // A current directory that is not absolute (none should be) still gives
  // an absolute answer, taken from the root.
  all.push_back("/" + std::string(currentDirectory));
  // The directory comes first, so an absolute part still overrides it: "/w" with "a" and "/b"
  // gives "/b". The doubled slash made above from an absolute directory is collapsed by the
  // normalising in join.
  all.insert(all.end(), parts.begin(), parts.end());
  return join(all);
}

std::string dirname(std::string_view path) {
  path = withoutTrailingSlashes(path);
  auto slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  // Stripping again handles repeated separators: "a//b" leaves "a/" here, which becomes "a". For
  // "/a" the cut is empty, which the next line turns into the root.
  std::string_view parent = withoutTrailingSlashes(path.substr(0, slash));
  if (parent.empty() || parent == "/") return "/";
  return std::string(parent);
}

std::string basename(std::string_view path, std::string_view extension) {
  std::string_view name = lastSegment(path);
  // The strict size comparison keeps a name that consists only of the extension: ".js" without
  // ".js" stays ".js", while "b.js" becomes "b".
  if (!extension.empty() && name.size() > extension.size() && name.ends_with(extension))
    name.remove_suffix(extension.size());
  return std::string(name);
}

std::string extname(std::string_view path) {
  std::string_view name = lastSegment(path);
  // `first` is the first character that is not a dot, so a last dot before it is a leading one.
  // ".bashrc" has first = 1 and dot = 0 and gives nothing; "..a.b" has first = 2 and dot = 3 and
  // gives ".b".
  std::size_t first = name.find_first_not_of('.');
  if (first == std::string_view::npos) return {};
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot < first) return {};
  return std::string(name.substr(dot));
}

bool isAbsolute(std::string_view path) { return !path.empty() && path.front() == '/'; }

// Scans line by line with views that shrink from the front. A line that fails a check is skipped
// and leaves an earlier match in `found` untouched.
std::optional<std::string> userDirectoryIn(std::string_view dirsFile, std::string_view key,
                                           const std::optional<std::string>& home) {
  const std::string name = "XDG_" + std::string(key) + "_DIR";
  const auto blanks = [](std::string_view& text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  };
  std::optional<std::string> found;
  while (!dirsFile.empty()) {
    const std::size_t end = dirsFile.find('\n');
    std::string_view line = dirsFile.substr(0, end);
    // The last line may lack a newline. npos + 1 would wrap to 0 and remove nothing, so that case
    // drops all the remaining text and ends the loop.
    dirsFile.remove_prefix(end == std::string_view::npos ? dirsFile.size() : end + 1);
    blanks(line);
    if (!line.starts_with(name)) continue;
    line.remove_prefix(name.size());
    blanks(line);
    // Also rejects longer names that merely begin with this one: after "XDG_MUSIC_DIR" a line for
    // "XDG_MUSIC_DIRS" continues with "S", not "=".
    if (!line.starts_with('=')) continue;
    line.remove_prefix(1);
    blanks(line);
    if (!line.starts_with('"')) continue;
    line.remove_prefix(1);
    std::string value;
    bool closed = false;
    while (!line.empty() && !closed) {
      char next = line.front();
      line.remove_prefix(1);
      // Only an unescaped quote closes the value, because the branch below consumes an escaped one
      // together with its backslash. Text after the closing quote is ignored.
      if (next == '"') {
        closed = true;
      } else if (next == '\\' && !line.empty()) {
        value += line.front();
        line.remove_prefix(1);
      } else {
        value += next;
      }
    }
    // A value whose quote is still open at the end of its line is dropped; values cannot span
    // lines.
    if (!closed) continue;
    if (value == "$HOME" || value.starts_with("$HOME/")) {
      if (!home || !isAbsolute(*home)) continue;
      // "$HOME" is five characters, so "$HOME/Music" with home "/home/u" gives "/home/u/Music",
      // and a bare "$HOME" adds an empty rest.
      found = *home + value.substr(5);
    } else if (isAbsolute(value)) {
      found = std::move(value);
    }
  }
  return found;
}

// Tries the fixed names, the base directories, the application's folders and the user directories
// in turn. A known name without a usable path fails with the reason; only a name that no table
// holds reaches the "unknown directory" failure at the end.
Result<std::string> resolveDirectory(std::string_view name, const DirectoryEnvironment& env) {
  using Found = Result<std::string>;
  auto found = [](std::string path) { return Found(std::move(path)); };
  auto unavailable = [name](std::string_view why) -> Found {
    return failure("directory `" + std::string(name) + "` is not available: " + std::string(why));
  };
  const char* home = nullable(env.home);

  struct Base {
    std::string_view name;
    const std::optional<std::string>* variable;
    std::string_view variableName;
    std::string_view belowHome;
  };
  // "data" and "localData" have the same variable and fallback, so they give the same path. The
  // entries point into `env` and are used only during this call.
  const std::array<Base, 5> bases{{
      {"config", &env.xdgConfigHome, "XDG_CONFIG_HOME", ".config"},
      {"data", &env.xdgDataHome, "XDG_DATA_HOME", ".local/share"},
      {"localData", &env.xdgDataHome, "XDG_DATA_HOME", ".local/share"},
      {"cache", &env.xdgCacheHome, "XDG_CACHE_HOME", ".cache"},
      {"state", &env.xdgStateHome, "XDG_STATE_HOME", ".local/state"},
  }};
  auto base = [&](std::string_view baseName) -> Found {
    for (const auto& b : bases) {
      if (b.name != baseName) continue;
      if (auto path = xdgBaseDirectory(nullable(*b.variable), home, b.belowHome)) return found(normalize(*path));
      return unavailable("neither " + std::string(b.variableName) + " nor the home directory is an absolute path");
    }
    return unavailable("no such base directory");
  };
  // A failed base passes through unchanged. Its message already carries the name the caller asked
  // for, such as "appCache", because `unavailable` captured that and not the base's name.
  auto inside = [&](Found result, std::string_view below) {
    if (!result) return result;
    return found(normalize(*result + "/" + std::string(below)));
  };

  if (name == "home") {
    if (home != nullptr && home[0] == '/') return found(normalize(home));
    return unavailable("the home directory is not an absolute path");
  }
  if (name == "temp") {
    if (env.temp && isAbsolute(*env.temp)) return found(normalize(*env.temp));
    return unavailable("the temporary directory is not an absolute path");
  }
  if (name == "runtime") {
    if (env.runtime && isAbsolute(*env.runtime)) return found(normalize(*env.runtime));
    return unavailable(env.runtime ? "XDG_RUNTIME_DIR is not an absolute path" : "XDG_RUNTIME_DIR is not set");
  }
  for (const auto& b : bases)
    if (b.name == name) return base(name);

  struct App {
    std::string_view name;
    std::string_view base;
  };
  constexpr std::array<App, 4> apps{{
      {"appConfig", "config"}, {"appData", "data"}, {"appLocalData", "localData"}, {"appCache", "cache"}}};
  for (const auto& app : apps)
    if (app.name == name) return inside(base(app.base), env.identifier);
  // With no XDG_STATE_HOME, home "/home/u" and identifier "org.example.app", this is
  // "/home/u/.local/state/org.example.app/logs".
  if (name == "appLog") return inside(base("state"), env.identifier + "/logs");

  struct User {
    std::string_view name;
    std::string_view key;
  };
  constexpr std::array<User, 8> users{{
      {"desktop", "DESKTOP"}, {"document", "DOCUMENTS"}, {"download", "DOWNLOAD"}, {"music", "MUSIC"},
      {"picture", "PICTURES"}, {"public", "PUBLICSHARE"}, {"template", "TEMPLATES"}, {"video", "VIDEOS"}}};
  for (const auto& user : users) {
    if (user.name != name) continue;
    // The file is the one in the directory that `config` answers: an
    // XDG_CONFIG_HOME that is ignored there is ignored here too.
    std::optional<std::string> path;
    // An unavailable config directory, an empty readFile or an unreadable file is not an error in
    // itself: `path` stays empty, and the desktop default or the failure below decides.
    if (auto config = base("config"); config && env.readFile)
      if (auto text = env.readFile(*config + "/user-dirs.dirs")) path = userDirectoryIn(*text, user.key, env.home);
    // The desktop has a default of its own, as in the XDG user directories.
    if (!path && name == "desktop" && home != nullptr && isAbsolute(home)) path = std::string(home) + "/Desktop";
    if (path && isAbsolute(*path)) return found(normalize(*path));
    return unavailable("no XDG user directory XDG_" + std::string(user.key) + "_DIR is configured");
  }
  return failure("unknown directory `" + std::string(name) + "`");
}

}  // namespace shell::paths
