// Feeds the path group's operations: the input is lines; the first is a
// path (normalize, dirname, basename, extname), all of them are the parts of
// join and resolve, and the first few also make up the directories of the
// process environment that named directories are resolved from.
// Checks: normalising is idempotent and keeps a path absolute or relative,
// with no empty or "." segment and no trailing "/"; join and resolve give
// normalised paths (resolve an absolute one); a normalised path is its
// dirname joined with its basename; the extension ends the basename; a
// named directory is absolute and normalised, or an error.
#include "fuzz_check.hpp"
#include "paths/path_operations.hpp"

using namespace shell::paths;

namespace {

void checkNormal(const std::string& path) {
  FUZZ_CHECK(!path.empty() && normalize(path) == path);
  FUZZ_CHECK(path.find("//") == std::string::npos);
  FUZZ_CHECK(path == "/" || !path.ends_with('/'));
  if (path == "." || path == "/") return;
  // Segments: none empty or "."; ".." only in front of a relative path.
  std::string_view rest(path);
  if (isAbsolute(path)) rest.remove_prefix(1);
  bool named = false;
  while (true) {
    const auto slash = rest.find('/');
    const std::string_view segment = rest.substr(0, slash);
    FUZZ_CHECK(!segment.empty() && segment != ".");
    if (segment == "..") FUZZ_CHECK(!isAbsolute(path) && !named);
    else named = true;
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view rest = fuzzText(data, size);
  std::vector<std::string> lines;
  while (!rest.empty() && lines.size() < 64) lines.emplace_back(takeUntil(rest, '\n'));
  const std::string path = lines.empty() ? std::string() : lines[0];

  const std::string normal = normalize(path);
  checkNormal(normal);
  FUZZ_CHECK(isAbsolute(normal) == isAbsolute(path));
  const std::string parent = dirname(normal);
  const std::string base = basename(normal);
  const std::vector<std::string> pair = {parent, base};
  FUZZ_CHECK(join(pair) == normal);

  const std::string extension = extname(path);
  const std::string name = basename(path);
  FUZZ_CHECK(name.ends_with(extension));
  if (!extension.empty()) {
    FUZZ_CHECK(extension.starts_with('.') && extension.find('/') == std::string::npos);
    if (name.size() > extension.size()) FUZZ_CHECK(basename(path, extension) + extension == name);
  }
  FUZZ_CHECK(name.find('/') == std::string::npos);

  const std::string joined = join(lines);
  checkNormal(joined);
  for (const auto& line : lines)
    if (isAbsolute(line)) FUZZ_CHECK(isAbsolute(joined));
  const std::string resolved = resolve(lines.size() > 1 ? lines[1] : "/", lines);
  checkNormal(resolved);
  FUZZ_CHECK(isAbsolute(resolved));

  DirectoryEnvironment environment;
  auto line = [&](std::size_t i) { return i < lines.size() ? std::optional<std::string>(lines[i]) : std::nullopt; };
  environment.home = line(1);
  environment.temp = line(2);
  environment.runtime = line(3);
  environment.xdgConfigHome = line(4);
  environment.xdgDataHome = line(2);
  environment.xdgCacheHome = line(5);
  environment.xdgStateHome = line(1);
  environment.readFile = [&](const std::string& file) { return file.size() % 2 ? line(3) : line(4); };
  environment.identifier = line(6).value_or("com.example.app");
  for (std::string_view directory : {"home", "temp", "runtime", "config", "data", "localData", "cache", "state",
                                     "appConfig", "appData", "appLocalData", "appCache", "appLog", "desktop",
                                     "document", "download", "music", "picture", "public", "template", "video"}) {
    const shell::Result<std::string> result = resolveDirectory(directory, environment);
    if (result) {
      FUZZ_CHECK(isAbsolute(*result));
      checkNormal(*result);
    } else {
      FUZZ_CHECK(result.error().starts_with("directory `" + std::string(directory) + "` is not available: "));
    }
  }
  FUZZ_CHECK(!resolveDirectory(path + "\x01", environment).ok());
  return 0;
}
