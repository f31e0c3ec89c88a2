// Answering page-scheme requests from an asset table: which asset a URL
// names, the fallbacks and their log lines, the headers and the body.
#include <gtest/gtest.h>

#include <map>

#include "assets/asset_resolver.hpp"
#include "codegen/asset_table.hpp"

namespace shell::assets {

// Readable failure messages.
void PrintTo(const Header& header, std::ostream* out) { *out << header.name << ": " << header.value; }
void PrintTo(const LogLine& line, std::ostream* out) {
  *out << (line.level == LogLine::Level::Debug ? "debug " : "error ") << testing::PrintToString(line.message);
}

}  // namespace shell::assets

namespace {

using shell::assets::Header;
using shell::assets::LogLine;

std::vector<std::uint8_t> bytesOf(std::string_view text) { return {text.begin(), text.end()}; }

// A table built in memory from file texts; owns the streams it refers to.
class Table {
 public:
  explicit Table(std::map<std::string, std::vector<std::uint8_t>> streams) : streams_(std::move(streams)) {
    for (const auto& [key, stream] : streams_) assets_.push_back({key, stream});
  }

  Table(const Table&) = delete;  // the views point into this object's streams
  Table(Table&&) = default;

  static Table ofFiles(const std::map<std::string, std::string>& files) {
    std::map<std::string, std::vector<std::uint8_t>> streams;
    for (const auto& [key, text] : files) streams[key] = codegen::compressAsset(bytesOf(text));
    return Table(std::move(streams));
  }

  shell::AssetTable view() const { return {.assets = assets_, .globalHashes = {}, .documents = {}}; }

 private:
  std::map<std::string, std::vector<std::uint8_t>> streams_;
  std::vector<shell::StoredAsset> assets_;
};

// The document holds one byte that is not UTF-8; it is served replaced.
const std::string kIndex = "<!DOCTYPE html>\n<html><body>caf\xC3\xA9 \xFF</body></html>\n";
const std::string kIndexServed = "<!DOCTYPE html>\n<html><body>caf\xC3\xA9 \xEF\xBF\xBD</body></html>\n";
// Scripts are served byte for byte, whatever they hold.
const std::string kMainJs = "console.log('main \xFF');\n";
const std::string kDocsIndex = "<html><p>docs</p></html>";
// A document that the content-type sniffing does not recognise.
const std::string kNotes = "Notes, without markup.\n";

Table pageTable() {
  return Table::ofFiles({{"/index.html", kIndex}, {"/main.js", kMainJs}, {"/docs/index.html", kDocsIndex},
                         {"/notes.txt.html", kNotes}});
}

std::vector<LogLine> fallbacks(const std::string& requested, int count = 3) {
  const std::string targets[] = {requested + ".html", requested + "/index.html", "index.html"};
  std::vector<LogLine> lines;
  for (int i = 0; i < count; ++i)
    lines.push_back({LogLine::Level::Debug, "Asset `" + requested + "` not found; fallback to " + targets[i]});
  return lines;
}

std::vector<Header> servedHeaders(const char* type) {
  return {{"Access-Control-Allow-Origin", "shell://localhost"}, {"Content-Type", type}};
}

TEST(ResolveRequest, ServesTheAssetTheUrlNamesOrFallsBack) {
  const std::string longName(100 * 1024, 'a');
  const std::string replacement = "\xEF\xBF\xBD";
  struct Case {
    std::string url;
    const std::string& body;
    const char* type;
    std::vector<LogLine> log;
  };
  const Case cases[] = {
      {"shell://localhost", kIndexServed, "text/html", {}},
      {"shell://localhost/", kIndexServed, "text/html", {}},
      {"shell://localhost/index.html", kIndexServed, "text/html", {}},
      {"shell://localhost/main.js?v=2&x=/index.html", kMainJs, "text/javascript", {}},
      {"shell://localhost/main.js#/index.html", kMainJs, "text/javascript", {}},
      {"shell://localhost/main.js/", kMainJs, "text/javascript", {}},
      {"shell://localhost/main%2Ejs", kMainJs, "text/javascript", {}},
      {"shell://localhost/main%2ejs", kMainJs, "text/javascript", {}},
      {"shell://localhost//main.js", kMainJs, "text/javascript", {}},  // one leading "/" of the path is dropped
      {"shell://localhost?/main.js", kIndexServed, "text/html", {}},
      {"shell://localhost/index", kIndexServed, "text/html", fallbacks("index", 1)},
      {"shell://localhost/docs", kDocsIndex, "text/html", fallbacks("docs", 2)},
      {"shell://localhost/docs/", kDocsIndex, "text/html", fallbacks("docs", 2)},
      // The type follows the path asked for, not the key that answered it.
      {"shell://localhost/notes.txt", kNotes, "text/plain", fallbacks("notes.txt", 1)},
      // The document is typed by its content, not by the ".js" asked for.
      {"shell://localhost/missing.js", kIndexServed, "text/html", fallbacks("missing.js")},
      // Another origin resolves like the root, whatever its path.
      {"shell://other/main.js", kIndexServed, "text/html", {}},
      {"https://localhost/main.js", kIndexServed, "text/html", {}},
      {"", kIndexServed, "text/html", {}},
      // A longer host that starts like the origin keeps the rest as its path.
      {"shell://localhost.example/main.js", kIndexServed, "text/html", fallbacks(".example/main.js")},
      {"shell://localhost/%00", kIndexServed, "text/html", fallbacks(std::string(1, '\0'))},
      {"shell://localhost/../main.js", kIndexServed, "text/html", fallbacks("../main.js")},
      {"shell://localhost/%2E%2E/main.js", kIndexServed, "text/html", fallbacks("../main.js")},
      {"shell://localhost/main.js%", kIndexServed, "text/html", fallbacks("main.js%")},
      {"shell://localhost/main.js%4", kIndexServed, "text/html", fallbacks("main.js%4")},
      {"shell://localhost/%zz", kIndexServed, "text/html", fallbacks("%zz")},
      {"shell://localhost/%FF", kIndexServed, "text/html", fallbacks(replacement)},
      {"shell://localhost/a\xFF\xFE", kIndexServed, "text/html", fallbacks("a" + replacement + replacement)},
      {"shell://localhost/caf%C3%A9", kIndexServed, "text/html", fallbacks("caf\xC3\xA9")},
      {"shell://localhost/" + longName, kIndexServed, "text/html", fallbacks(longName)},
  };
  const Table table = pageTable();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url.substr(0, 80));
    std::vector<LogLine> log;
    const auto response = shell::assets::resolveRequest(table.view(), c.url, {}, &log);
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.headers, servedHeaders(c.type));
    EXPECT_EQ(response.body, bytesOf(c.body));
    EXPECT_EQ(log, c.log);
  }
}

TEST(ResolveRequest, AnswersFiveHundredWhenEvenTheDocumentIsMissing) {
  const Table table = Table::ofFiles({{"/main.js", kMainJs}});
  struct Case {
    const char* url;
    std::string requested;
  };
  const Case cases[] = {
      {"shell://localhost/nothing", "nothing"},
      {"shell://localhost", "index.html"},
      {"shell://localhost/main.j", "main.j"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    std::vector<LogLine> log;
    const auto response = shell::assets::resolveRequest(table.view(), c.url, {}, &log);
    const std::string message = "asset not found: " + c.requested;
    EXPECT_EQ(response.status, 500);
    EXPECT_EQ(response.headers, servedHeaders("text/plain"));
    EXPECT_EQ(response.body, bytesOf(message));
    auto expected = fallbacks(c.requested);
    expected.push_back({LogLine::Level::Error, message});
    EXPECT_EQ(log, expected);
  }
}

TEST(ResolveRequest, AStreamThatDoesNotDecompressCountsAsMissing) {
  auto truncated = codegen::compressAsset(bytesOf("export const broken = true;\n"));
  truncated.pop_back();
  auto trailing = codegen::compressAsset(bytesOf("export const trailing = true;\n"));
  trailing.push_back(0);
  const Table table({{"/index.html", codegen::compressAsset(bytesOf(kIndex))},
                     {"/garbage.js", {0xff, 0xff, 0xff, 0xff}},
                     {"/empty.js", {}},
                     {"/trailing.js", trailing},
                     {"/truncated.js", truncated}});
  for (const char* name : {"garbage.js", "empty.js", "trailing.js", "truncated.js"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(shell::assets::lookup(table.view(), std::string("/") + name));
    std::vector<LogLine> log;
    const auto response = shell::assets::resolveRequest(table.view(), std::string("shell://localhost/") + name, {}, &log);
    EXPECT_EQ(response.body, bytesOf(kIndexServed));
    EXPECT_EQ(log, fallbacks(name));
  }
}

TEST(ResolveRequest, ConfiguredHeadersComeFirstInTheirConfiguredOrder) {
  shell::SecuritySettings security;
  security.responseHeaders = std::map<std::string, std::string>{{"X-Frame-Options", "DENY"},
                                                                {"Cache-Control", "no-store"}};
  const Table table = pageTable();
  const auto response = shell::assets::resolveRequest(table.view(), "shell://localhost/main.js", security);
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.headers, (std::vector<Header>{{"Cache-Control", "no-store"},
                                                   {"X-Frame-Options", "DENY"},
                                                   {"Access-Control-Allow-Origin", "shell://localhost"},
                                                   {"Content-Type", "text/javascript"}}));
  EXPECT_EQ(response.body, bytesOf(kMainJs));
}

TEST(ContentType, BytesWinOverTheExtensionUnlessSvgOrPlainText) {
  struct Case {
    std::string bytes;
    const char* path;
    const char* type;
  };
  const Case cases[] = {
      // HTML patterns: leading whitespace skipped, letters in any case, a
      // space or ">" after the tag.
      {"<!DOCTYPE html><p>", "notes.txt", "text/html"},
      {" \t\n\r\x0c<HtMl lang=en>", "app.js", "text/html"},
      {"<b>bold</b>", "data.json", "text/html"},
      {"<p>", "page", "text/html"},
      {"<!-- comment -->", "app.js", "text/html"},
      {"<!-->", "site.css", "text/html"},
      {"<!--comment", "site.css", "text/css"},  // the comment too needs a space or ">"
      {"<!---->", "site.css", "text/css"},
      {"<html", "site.css", "text/css"},         // no byte after the tag
      {"<htmlx>", "site.css", "text/css"},       // not the tag
      {"<br/>", "site.css", "text/css"},         // "/" does not end the tag
      {"\v<html>", "site.css", "text/css"},      // vertical tab is not skipped
      {"x<html>", "site.css", "text/css"},
      // SVG is never sniffed, even when it starts like HTML.
      {"<!-- logo --><svg/>", "logo.svg", "image/svg+xml"},
      {"<p>", "logo.svg", "image/svg+xml"},
      // Binary signatures.
      {std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16), "logo.bin", "image/png"},
      {"GIF89a....", "notes.txt", "image/gif"},
      {"GIF87a....", "notes.txt", "image/gif"},
      {"\xFF\xD8\xFF\xE0", "photo", "image/jpeg"},
      {std::string("RIFF\x10\0\0\0WEBPVP8 ", 16), "image", "image/webp"},
      {std::string("RIFF\x10\0\0\0WAVEfmt ", 16), "sound.bin", "application/octet-stream"},
      {"%PDF-1.7", "report.html", "application/pdf"},
      {"wOF2....", "font.bin", "font/woff2"},
      {std::string("\0asm\1\0\0\0", 8), "module.bin", "application/wasm"},
      // A byte order mark says plain text, which never wins.
      {"\xEF\xBB\xBF" "body{}", "site.css", "text/css"},
      {"\xFE\xFF", "data.json", "application/json"},
      {"\xEF\xBB\xBF<html>", "notes", "text/html"},
      // The extension of the requested path, compared exactly.
      {"x", "a/site.css", "text/css"},
      {"x", "theme.less", "text/css"},
      {"x", "theme.sass", "text/css"},
      {"x", "theme.styl", "text/css"},
      {"x", "table.csv", "text/csv"},
      {"x", "page.html", "text/html"},
      {"x", "favicon.ico", "image/vnd.microsoft.icon"},
      {"x", "main.js", "text/javascript"},
      {"x", "module.mjs", "text/javascript"},
      {"x", "data.json", "application/json"},
      {"x", "data.jsonld", "application/ld+json"},
      {"x", "clip.mp4", "video/mp4"},
      {"x", "blob.bin", "application/octet-stream"},
      {"x", "letter.rtf", "application/rtf"},
      {"x", "logo.svg", "image/svg+xml"},
      {"x", "notes.txt", "text/plain"},
      {"", "empty.js", "text/javascript"},
      {"x", "MAIN.JS", "text/html"},
      {"x", "archive.tar.gz", "text/html"},
      {"x", "v1.2/readme", "text/html"},  // the text after the last "." is "2/readme"
      {"x", "js", "text/javascript"},     // no "." at all: the whole path
      {"x", "main.", "text/html"},
      {"x", "", "text/html"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.path << " " << testing::PrintToString(c.bytes));
    EXPECT_EQ(shell::assets::contentType(bytesOf(c.bytes), c.path), c.type);
  }
}

TEST(LossyUtf8, ReplacesEveryMaximalIllFormedSubsequence) {
  const std::string r = "\xEF\xBF\xBD";
  const std::pair<std::string, std::string> cases[] = {
      {"plain ascii", "plain ascii"},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
      {std::string("a\0b", 3), std::string("a\0b", 3)},
      {"a\xFF" "b", "a" + r + "b"},
      {"\x80", r},
      {"\xE2\x82", r},            // cut short at the end
      {"\xE2\x82" "A", r + "A"},  // cut short by an ASCII byte, which stays
      {"\xF0\x9F\x98", r},
      {"\xC0\xAF", r + r},              // overlong
      {"\xE0\x80\x80", r + r + r},      // overlong
      {"\xED\xA0\x80", r + r + r},      // surrogate
      {"\xF4\x90\x80\x80", r + r + r + r},  // above U+10FFFF
      {"\xF5", r},
      {"\xC3\xC3\xA9", r + "\xC3\xA9"},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(shell::assets::lossyUtf8(bytes), text) << testing::PrintToString(bytes);
}

}  // namespace
