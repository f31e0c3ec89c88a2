// The path group's operations: POSIX path strings and the named directories.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "paths/path_operations.hpp"

namespace {

namespace paths = shell::paths;
using Parts = std::vector<std::string>;

// Checks the path functions against tables of inputs and expected outputs. The string operations
// come first, then the lookup of named directories and the parser for user-dirs.dirs lines. The
// directory tests start from environment(), let each case change the fields it is about, and hand
// the result to resolveDirectory, whose file reads go through the readFile callback instead of the
// disk. The long strings built here are shared by several tables to show that paths near the 64
// KiB limit get the same treatment as short ones.
std::string repeated(std::string_view piece, std::size_t times) {
  std::string text;
  for (std::size_t i = 0; i < times; ++i) text += piece;
  return text;
}

// 64 KiB of path: the longest string the page may send.
const std::string kLongRelative = repeated("a/", 32 * 1024);  // "a/a/.../a/"
// Without the final slash this is what kLongRelative normalizes to: 65535 bytes ending in "/a". It
// is computed from kLongRelative during static initialisation, so it has to stay below it in the
// file.
const std::string kLongNormal = kLongRelative.substr(0, kLongRelative.size() - 1);

// A ".." cancels the segment before it. With none left to cancel it is kept in a relative path and
// dropped at the root. So in "a/../../b/.." the first ".." removes "a", the second stays, the
// third removes "b", and ".." remains.
TEST(Normalize, CollapsesSlashesDotsAndDotDots) {
  // A path with nothing left becomes ".", or "/" if it began with a slash. The last two rows use
  // 21845 times "../", which is 65535 bytes: as a relative path only the final slash goes, behind
  // a leading slash every ".." goes.
  const std::pair<std::string, std::string> cases[] = {
      {"", "."},
      {"/", "/"},
      {"//", "/"},
      {"///a", "/a"},
      {"//a//b/", "/a/b"},
      {".", "."},
      {"./", "."},
      {"./a", "a"},
      {"a/.", "a"},
      {"..", ".."},
      {"../..", "../.."},
      {"../a/..", ".."},
      {"a/..", "."},
      {"a/../..", ".."},
      {"a/../../b/..", ".."},
      {"/..", "/"},
      {"/../..", "/"},
      {"/../a", "/a"},
      {"/a/b/../../..", "/"},
      {"a/./b/../c", "a/c"},
      {"a/b/", "a/b"},
      {"a//b", "a/b"},
      {"...", "..."},
      {".a/..b/...", ".a/..b/..."},
      {" a / b ", " a / b "},
      {"/\xc3\xa4/./\xe6\x97\xa5\xe6\x9c\xac/../x", "/\xc3\xa4/x"},
      {"a\xff/b", "a\xff/b"},  // bytes, not characters
      {kLongRelative, kLongNormal},
      {"/" + kLongRelative, "/" + kLongNormal},
      {repeated("../", 21845), repeated("../", 21844) + ".."},
      {"/" + repeated("../", 21845), "/"},
  };
  for (const auto& [path, expected] : cases) {
    // The label is cut to 40 bytes so that the 64 KiB cases stay readable in the trace.
    SCOPED_TRACE(path.substr(0, 40));
    EXPECT_EQ(paths::normalize(path), expected);
  }
}

// An absolute part throws away what came before it, empty parts add nothing, and the joined text
// is then normalized. For example "a" and "../.." make "a/../..", which leaves "..".
TEST(Join, SeparatesThePartsAndRestartsAtAnAbsoluteOne) {
  // In the last row 65535 bytes plus "/b" give 65537, so the joined result may be longer than 64
  // KiB.
  const std::pair<Parts, std::string> cases[] = {
      {{}, "."},
      {{""}, "."},
      {{"", ""}, "."},
      {{"a"}, "a"},
      {{"a", "b"}, "a/b"},
      {{"a", "", "b"}, "a/b"},
      {{"a/", "/b", "c"}, "/b/c"},
      {{"/a", "/"}, "/"},
      {{"/a/", "b/"}, "/a/b"},
      {{"a", ".."}, "."},
      {{"a", "../.."}, ".."},
      {{"/", "..", ".."}, "/"},
      {{".", "a", "."}, "a"},
      {{"a//", "//b"}, "/b"},
      {{"\xc3\xa4", "\xe6\x97\xa5\xe6\x9c\xac.txt"}, "\xc3\xa4/\xe6\x97\xa5\xe6\x9c\xac.txt"},
      {{kLongNormal, "b"}, kLongNormal + "/b"},
  };
  for (const auto& [parts, expected] : cases) {
    SCOPED_TRACE(testing::PrintToString(parts).substr(0, 60));
    EXPECT_EQ(paths::join(parts), expected);
  }
}

// Behaves like join with the current directory as the first part. With "/home/u" and "a", "/etc",
// "../x", the part "/etc" restarts the path, and "/etc/../x" becomes "/x". The directory is passed
// in, so the cases do not depend on where the test runs.
TEST(Resolve, JoinsOntoTheCurrentDirectoryIntoAnAbsolutePath) {
  struct Case {
    std::string cwd;
    Parts parts;
    std::string expected;
  };
  // No parts, or an empty one, answer the current directory itself. That directory is normalized
  // too: "//home//u" comes out as "/home/u", and a surplus ".." stops at the root.
  const Case cases[] = {
      {"/home/u", {}, "/home/u"},
      {"/home/u", {""}, "/home/u"},
      {"/home/u", {"a"}, "/home/u/a"},
      {"/home/u/", {"./a/", "b"}, "/home/u/a/b"},
      {"/home/u", {"/etc", "x"}, "/etc/x"},
      {"/home/u", {"a", "/etc", "../x"}, "/x"},
      {"/home/u", {"../../../.."}, "/"},
      {"/", {".."}, "/"},
      {"//home//u", {"."}, "/home/u"},
      {"relative", {"a"}, "/relative/a"},  // never anything but absolute
      {"/h", {kLongRelative}, "/h/" + kLongNormal},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cwd + " + " + testing::PrintToString(c.parts).substr(0, 40));
    EXPECT_EQ(paths::resolve(c.cwd, c.parts), c.expected);
  }
}

// Works on the text and does not normalize what it keeps: "//a//b/" gives "//a" with both leading
// slashes. Trailing slashes go first, then the last segment, then the slashes before it, so
// "a/b//" passes through "a/b" and "a/" to "a". If nothing is left the answer is "/" for a path
// that began with a slash and "." otherwise.
TEST(Dirname, IsEverythingBeforeTheLastSegment) {
  // The long case ends in "/a", so its directory is the same text less two bytes.
  const std::pair<std::string, std::string> cases[] = {
      {"", "."},           {"/", "/"},          {"//", "/"},       {"a", "."},
      {"a/", "."},         {"a/b", "a"},        {"a/b/", "a"},     {"a//b", "a"},
      {"a/b//", "a"},      {"/a", "/"},         {"//a", "/"},      {"/a/b/c.txt", "/a/b"},
      {"//a//b/", "//a"},  {".", "."},          {"..", "."},       {"../..", ".."},
      {"./a", "."},        {"\xc3\xa4/\xe6\x97\xa5", "\xc3\xa4"},
      {kLongNormal, kLongNormal.substr(0, kLongNormal.size() - 2)},
  };
  for (const auto& [path, expected] : cases) {
    SCOPED_TRACE(path.substr(0, 40));
    EXPECT_EQ(paths::dirname(path), expected);
  }
}

// Trailing slashes are ignored before the last segment is taken, which is why "a/b.js/" with ".js"
// still gives "b". The extension is matched as a plain suffix and needs no dot: "js" turns "b.js"
// into "b.". A path of slashes alone has no segment and gives an empty string.
TEST(Basename, IsTheLastSegmentWithoutAMatchingExtension) {
  struct Case {
    std::string path;
    std::string ext;
    std::string expected;
  };
  const Case cases[] = {
      {"", "", ""},
      {"/", "", ""},
      {"//", "", ""},
      {"a", "", "a"},
      {"a/b", "", "b"},
      {"a/b/", "", "b"},
      {"a/b//", "", "b"},
      {"/a", "", "a"},
      {"a/b.js", ".js", "b"},
      {"a/b.js", "js", "b."},
      {"a/b.js", ".ts", "b.js"},
      {"a/b.js/", ".js", "b"},
      {"b.js", "b.js", "b.js"},  // the whole name is never stripped
      {".bashrc", ".bashrc", ".bashrc"},
      {"a/..", "", ".."},
      {"x/\xe6\x97\xa5\xe6\x9c\xac.txt", ".txt", "\xe6\x97\xa5\xe6\x9c\xac"},
      {kLongNormal + "/last.txt", ".txt", "last"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.substr(0, 40) + " | " + c.ext);
    EXPECT_EQ(paths::basename(c.path, c.ext), c.expected);
  }
}

// A dot starts an extension only if something other than a dot stands before it in the last
// segment. In "..a" just a dot precedes the last dot, so there is none; in "..a.b" the text "..a"
// precedes it, so the answer is ".b". Dots in earlier segments do not count: "a.b/c" has no
// extension.
TEST(Extname, IsTheLastSegmentFromItsLastDotUnlessThatDotLeads) {
  const std::pair<std::string, std::string> cases[] = {
      {"a/b.js", ".js"},      {"b.tar.gz", ".gz"},   {"a.", "."},       {".a.", "."},
      {".bashrc", ""},        {"a", ""},             {"", ""},          {"/", ""},
      {".", ""},              {"..", ""},            {"...", ""},       {"..a", ""},
      {"..a.b", ".b"},        {"a.b/c", ""},         {"a/b.js/", ".js"}, {"a/b.js//", ".js"},
      {"a.b/.c", ""},         {"\xe6\x97\xa5.\xc3\xa4", ".\xc3\xa4"},
      {kLongNormal + ".md", ".md"},
  };
  for (const auto& [path, expected] : cases) {
    SCOPED_TRACE(path.substr(0, 40));
    EXPECT_EQ(paths::extname(path), expected);
  }
}

// The first byte alone decides, so a blank before the slash makes the path relative.
TEST(IsAbsolute, MeansStartingWithASlash) {
  const std::pair<std::string, bool> cases[] = {
      {"", false},  {"/", true},     {"//a", true},      {"a", false},     {"./a", false},
      {"../a", false}, {" /a", false}, {"\xc3\xa4/", false}, {"/" + kLongNormal, true},
  };
  for (const auto& [path, expected] : cases) EXPECT_EQ(paths::isAbsolute(path), expected) << path.substr(0, 40);
}

// Gives every case a usable starting point: absolute home, temporary and runtime directories, and
// no XDG base directory set. The lookups then fall back to the places below /home/u unless the
// case sets something else.
paths::DirectoryEnvironment environment() {
  paths::DirectoryEnvironment env;
  env.home = "/home/u";
  env.temp = "/var/tmp";
  env.runtime = "/run/user/1000";
  // Answers for a single path, so a lookup that built any other file name would find no user
  // directories. The three lines cover an absolute value, one below $HOME with a trailing slash,
  // and one that has to be rejected.
  env.readFile = [](const std::string& path) -> std::optional<std::string> {
    if (path != "/home/u/.config/user-dirs.dirs") return std::nullopt;
    return "XDG_DOWNLOAD_DIR=\"/home/u/Downloads\"\n"
           "XDG_DESKTOP_DIR=\"$HOME/Desktop/\"\n"
           "XDG_MUSIC_DIR=\"Music\"\n";  // relative: not usable
  };
  env.identifier = "com.example.agent";
  return env;
}

// A base directory is the XDG value if that is absolute, else a default below the home directory.
// The app names add the identifier to their base, and appLog adds "logs" after it: with xdg set,
// "/x/state" becomes "/x/state/com.example.agent/logs".
TEST(ResolveDirectory, FindsEachNamedDirectory) {
  using Change = std::function<void(paths::DirectoryEnvironment&)>;
  const Change none = [](paths::DirectoryEnvironment&) {};
  // The slash at the end of xdgDataHome must not survive: the cases expect "/x/data" and
  // "/x/data/com.example.agent".
  const Change xdg = [](paths::DirectoryEnvironment& env) {
    env.xdgConfigHome = "/x/config";
    env.xdgDataHome = "/x/data/";
    env.xdgCacheHome = "/x/cache";
    env.xdgStateHome = "/x/state";
  };
  // None of these values is an absolute path, and one is empty, so each has to be ignored as if it
  // were unset. "./state", for instance, still leads to /home/u/.local/state.
  const Change relativeXdg = [](paths::DirectoryEnvironment& env) {
    env.xdgConfigHome = "config";
    env.xdgDataHome = "data";
    env.xdgCacheHome = "";
    env.xdgStateHome = "./state";
  };
  struct Case {
    std::string name;
    Change change;
    std::string expected;
  };
  // The desktop row goes through the file text: "$HOME/Desktop/" becomes "/home/u/Desktop/" and
  // then loses its slash. The last two rows show that the home and temporary directories lose
  // trailing slashes as well.
  const Case cases[] = {
      {"home", none, "/home/u"},
      {"temp", none, "/var/tmp"},
      {"runtime", none, "/run/user/1000"},
      {"config", none, "/home/u/.config"},
      {"data", none, "/home/u/.local/share"},
      {"localData", none, "/home/u/.local/share"},
      {"cache", none, "/home/u/.cache"},
      {"state", none, "/home/u/.local/state"},
      {"config", xdg, "/x/config"},
      {"data", xdg, "/x/data"},
      {"localData", xdg, "/x/data"},
      {"cache", xdg, "/x/cache"},
      {"state", xdg, "/x/state"},
      {"config", relativeXdg, "/home/u/.config"},
      {"data", relativeXdg, "/home/u/.local/share"},
      {"cache", relativeXdg, "/home/u/.cache"},
      {"state", relativeXdg, "/home/u/.local/state"},
      {"appConfig", none, "/home/u/.config/com.example.agent"},
      {"appData", none, "/home/u/.local/share/com.example.agent"},
      {"appLocalData", none, "/home/u/.local/share/com.example.agent"},
      {"appCache", none, "/home/u/.cache/com.example.agent"},
      {"appLog", none, "/home/u/.local/state/com.example.agent/logs"},
      {"appConfig", xdg, "/x/config/com.example.agent"},
      {"appData", xdg, "/x/data/com.example.agent"},
      {"appCache", xdg, "/x/cache/com.example.agent"},
      {"appLog", xdg, "/x/state/com.example.agent/logs"},
      {"download", none, "/home/u/Downloads"},
      {"desktop", none, "/home/u/Desktop"},
      {"home", [](auto& env) { env.home = "/home/u//"; }, "/home/u"},
      {"temp", [](auto& env) { env.temp = "/tmp/"; }, "/tmp"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name + " -> " + c.expected);
    // Built anew for each case because the change writes into it; a shared one would carry changes
    // over to the next rows.
    auto env = environment();
    c.change(env);
    auto result = paths::resolveDirectory(c.name, env);
    // Leaves the test on an error, before the line below reads a value that is not there.
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(*result, c.expected);
  }
}

// An error names the directory that was asked for and the setting that stands in the way. An app
// name reports the setting of its base, so appData mentions XDG_DATA_HOME. Names are matched
// exactly: "Home" and "home " with a blank are unknown, and the text quotes them as given.
TEST(ResolveDirectory, SaysWhyADirectoryIsUnavailable) {
  using Change = std::function<void(paths::DirectoryEnvironment&)>;
  const Change noHome = [](paths::DirectoryEnvironment& env) { env.home.reset(); };
  const Change relativeHome = [](paths::DirectoryEnvironment& env) { env.home = "home/u"; };
  const Change none = [](paths::DirectoryEnvironment&) {};
  struct Case {
    std::string name;
    Change change;
    std::string error;
  };
  // In this table runtime alone tells an unset value from a relative one; for the home directory
  // both give the same text. The music row has a line in the file, but its value "Music" is
  // relative and so counts as not configured. The key is not always the name in capitals: video
  // reads XDG_VIDEOS_DIR and public reads XDG_PUBLICSHARE_DIR. An empty readFile function counts
  // as having no file.
  const Case cases[] = {
      {"runtime", [](auto& env) { env.runtime.reset(); },
       "directory `runtime` is not available: XDG_RUNTIME_DIR is not set"},
      {"runtime", [](auto& env) { env.runtime = "run/user"; },
       "directory `runtime` is not available: XDG_RUNTIME_DIR is not an absolute path"},
      {"home", noHome, "directory `home` is not available: the home directory is not an absolute path"},
      {"home", relativeHome, "directory `home` is not available: the home directory is not an absolute path"},
      {"temp", [](auto& env) { env.temp.reset(); },
       "directory `temp` is not available: the temporary directory is not an absolute path"},
      {"config", noHome,
       "directory `config` is not available: neither XDG_CONFIG_HOME nor the home directory is an absolute path"},
      {"appData", relativeHome,
       "directory `appData` is not available: neither XDG_DATA_HOME nor the home directory is an absolute path"},
      {"appLog", noHome,
       "directory `appLog` is not available: neither XDG_STATE_HOME nor the home directory is an absolute path"},
      {"music", none, "directory `music` is not available: no XDG user directory XDG_MUSIC_DIR is configured"},
      {"video", none, "directory `video` is not available: no XDG user directory XDG_VIDEOS_DIR is configured"},
      {"public", none,
       "directory `public` is not available: no XDG user directory XDG_PUBLICSHARE_DIR is configured"},
      {"download", [](auto& env) { env.readFile = nullptr; },
       "directory `download` is not available: no XDG user directory XDG_DOWNLOAD_DIR is configured"},
      {"", none, "unknown directory ``"},
      {"Home", none, "unknown directory `Home`"},
      {"app_config", none, "unknown directory `app_config`"},
      {"downloads", none, "unknown directory `downloads`"},
      {"home ", none, "unknown directory `home `"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto env = environment();
    c.change(env);
    auto result = paths::resolveDirectory(c.name, env);
    ASSERT_FALSE(result) << *result;
    EXPECT_EQ(result.error(), c.error);
  }
}

// The second argument of userDirectoryIn is the middle of the key, so "DOWNLOAD" looks for
// XDG_DOWNLOAD_DIR. A usable value stands in double quotes and is either absolute or starts with
// $HOME; without such a line the answer is nullopt.
TEST(UserDirectoryIn, ReadsTheLinesOfUserDirsAsTheXdgRulesWriteThem) {
  const std::optional<std::string> home = "/home/u";
  struct Case {
    const char* what;
    std::string file;
    std::optional<std::string> download;  // what XDG_DOWNLOAD_DIR is
  };
  // $HOME counts only if a slash or the closing quote follows, which rules out "$HOMEX/D". In the
  // escape row the file holds $HOME/a \"b\" \\c between its quotes, and each backslash gives way
  // to the character after it. A later line replaces an earlier one only if it is valid itself.
  const Case cases[] = {
      {"below the home directory", "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n", "/home/u/Downloads"},
      {"an absolute path", "XDG_DOWNLOAD_DIR=\"/srv/in\"", "/srv/in"},
      {"the home directory itself", "XDG_DOWNLOAD_DIR=\"$HOME\"\n", "/home/u"},
      {"blanks around the line and the sign", "  \tXDG_DOWNLOAD_DIR =\t\"$HOME/D\"  # mine\n", "/home/u/D"},
      {"a backslash escape", "XDG_DOWNLOAD_DIR=\"$HOME/a \\\"b\\\" \\\\c\"\n", "/home/u/a \"b\" \\c"},
      {"UTF-8 and spaces", "XDG_DOWNLOAD_DIR=\"$HOME/T\xc3\xa9l\xc3\xa9 chargements\"\n",
       "/home/u/T\xc3\xa9l\xc3\xa9 chargements"},
      {"the last line wins", "XDG_DOWNLOAD_DIR=\"/a\"\nXDG_DOWNLOAD_DIR=\"/b\"\n", "/b"},
      {"an invalid line leaves the one before",
       "XDG_DOWNLOAD_DIR=\"/a\"\nXDG_DOWNLOAD_DIR=\"relative\"\n", "/a"},
      {"among other keys", "XDG_DESKTOP_DIR=\"/d\"\nXDG_DOWNLOAD_DIR=\"/e\"\nXDG_MUSIC_DIR=\"/m\"", "/e"},
      {"no newline at the end", "XDG_DOWNLOAD_DIR=\"/x\"", "/x"},
      {"a comment", "# XDG_DOWNLOAD_DIR=\"/commented\"\n", std::nullopt},
      {"a relative path", "XDG_DOWNLOAD_DIR=\"Downloads\"\n", std::nullopt},
      {"another variable than HOME", "XDG_DOWNLOAD_DIR=\"$HOMEX/D\"\n", std::nullopt},
      {"a variable of the shell", "XDG_DOWNLOAD_DIR=\"$USER/D\"\n", std::nullopt},
      {"no quotes", "XDG_DOWNLOAD_DIR=/srv/in\n", std::nullopt},
      {"no closing quote", "XDG_DOWNLOAD_DIR=\"/srv/in\n", std::nullopt},
      {"no equals sign", "XDG_DOWNLOAD_DIR \"/srv/in\"\n", std::nullopt},
      {"an empty value", "XDG_DOWNLOAD_DIR=\"\"\n", std::nullopt},
      {"a longer key", "XDG_DOWNLOAD_DIRS=\"/srv/in\"\n", std::nullopt},
      {"another key", "XDG_DESKTOP_DIR=\"/srv/in\"\n", std::nullopt},
      {"an empty file", "", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Both sides are optionals, so an empty string in place of nullopt would fail the case.
    EXPECT_EQ(paths::userDirectoryIn(c.file, "DOWNLOAD", home), c.download);
  }
  // "$HOME" needs a home directory that is an absolute path.
  for (const std::optional<std::string>& noHome : {std::optional<std::string>(), std::optional<std::string>("home/u")}) {
    // This value needs the home directory and is lost without a usable one. The next line has an
    // absolute value and must still be found.
    EXPECT_EQ(paths::userDirectoryIn("XDG_DOWNLOAD_DIR=\"$HOME/D\"", "DOWNLOAD", noHome), std::nullopt);
    EXPECT_EQ(paths::userDirectoryIn("XDG_DOWNLOAD_DIR=\"/D\"", "DOWNLOAD", noHome), "/D");
  }
}

// The callback notes every path it is asked for, so the cases check which file was opened as well
// as the answers drawn from it.
TEST(ResolveDirectory, ReadsTheUserDirectoriesFromTheConfigDirectoryItResolves) {
  // The file read is in the directory `config` answers: an XDG_CONFIG_HOME
  // that is not absolute is ignored for both.
  struct Case {
    std::optional<std::string> xdgConfigHome;
    std::string file;
  };
  const Case cases[] = {
      {std::nullopt, "/home/u/.config/user-dirs.dirs"},
      {"/x/config/", "/x/config/user-dirs.dirs"},
      {"relative/config", "/home/u/.config/user-dirs.dirs"},
      {"", "/home/u/.config/user-dirs.dirs"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.xdgConfigHome.value_or("(unset)"));
    auto env = environment();
    env.xdgConfigHome = c.xdgConfigHome;
    std::vector<std::string> read;
    env.readFile = [&](const std::string& path) -> std::optional<std::string> {
      read.push_back(path);
      return "XDG_DOWNLOAD_DIR=\"$HOME/Fetched\"\nXDG_DESKTOP_DIR=\"/srv/desk\"\n";
    };
    // Cutting c.file at its last slash gives the expected config directory:
    // "/x/config/user-dirs.dirs" leaves "/x/config". With value_or an error shows up as a mismatch
    // with the empty string.
    EXPECT_EQ(paths::resolveDirectory("config", env).value_or(""), c.file.substr(0, c.file.rfind('/')));
    EXPECT_EQ(paths::resolveDirectory("download", env).value_or(""), "/home/u/Fetched");
    EXPECT_EQ(paths::resolveDirectory("desktop", env).value_or(""), "/srv/desk");
    // Exactly two reads of the same file: one for download, one for desktop. Asking for config
    // must read nothing, and the second lookup reads the file again.
    EXPECT_EQ(read, std::vector<std::string>(2, c.file));
  }
  // Without a file, or without the key in it, the desktop is ~/Desktop and
  // the others are not configured.
  for (const std::optional<std::string>& text : {std::optional<std::string>(), std::optional<std::string>("# none\n")}) {
    auto env = environment();
    // Holds text by reference, which is fine because env lives no longer than this pass of the
    // loop.
    env.readFile = [&](const std::string&) { return text; };
    EXPECT_EQ(paths::resolveDirectory("desktop", env).value_or(""), "/home/u/Desktop");
    EXPECT_EQ(paths::resolveDirectory("download", env).error(),
              "directory `download` is not available: no XDG user directory XDG_DOWNLOAD_DIR is configured");
  }
}

}  // namespace
