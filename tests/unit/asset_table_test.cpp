// The compiled-in asset table: packing the page folder at build time, and the
// table the agent carries for its own page.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>

#include "assets/asset_resolver.hpp"
#include "codegen/asset_table.hpp"
#include "codegen/context_source.hpp"
#include "codegen/reflect.hpp"
#include "generated_context.hpp"
#include "source_paths.hpp"

namespace {

namespace fs = std::filesystem;

std::vector<std::uint8_t> bytesOf(std::string_view text) { return {text.begin(), text.end()}; }

// A file that can't be opened is recorded as a non-fatal failure and read as empty, so the calling
// test goes on and its own comparison fails too.
std::vector<std::uint8_t> readFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  EXPECT_TRUE(in) << file;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The parent folders come first, since an output stream doesn't create them. The temporary stream
// closes at the end of its statement, so the bytes are written before the next step reads the
// folder.
void writeFile(const fs::path& file, std::string_view bytes) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << bytes;
}

// The hash source of a file as Python's hashlib and base64 compute it.
std::string independentHashSource(const fs::path& file) {
  // The path travels as an argument in single quotes, so a name with spaces stays one word for the
  // shell.
  const std::string command =
      "/usr/bin/python3 -c 'import base64, hashlib, sys; "
      "print(base64.b64encode(hashlib.sha256(open(sys.argv[1], \"rb\").read()).digest()).decode())' '" +
      file.string() + "'";
  FILE* pipe = popen(command.c_str(), "r");
  // This text can't equal a hash source, so the comparison fails and shows the reason.
  if (pipe == nullptr) return "cannot run python";
  std::string out;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
  pclose(pipe);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return "'sha256-" + out + "'";
}

// The packed table as the running program sees it.
shell::AssetTable viewOf(const codegen::PackedAssets& packed, std::vector<shell::StoredAsset>& storage) {
  // The caller owns the storage. Keep it and the packed assets alive and unchanged while the
  // returned table is in use.
  storage.clear();
  for (const auto& asset : packed.assets) storage.push_back({asset.key, asset.brotli});
  return {.assets = storage, .globalHashes = {}, .documents = {}};
}

std::vector<std::string> keysOf(const codegen::PackedAssets& packed) {
  std::vector<std::string> keys;
  for (const auto& asset : packed.assets) keys.push_back(asset.key);
  return keys;
}

TEST(CspHashSource, IsTheBase64OfTheSha256WithPadding) {
  const std::pair<std::string, std::string> cases[] = {
      {"", "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='"},
      {"abc", "'sha256-ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0='"},
  };
  for (const auto& [bytes, source] : cases) {
    EXPECT_EQ(codegen::cspHashSource(bytesOf(bytes)), source);
    // A digest of 32 bytes makes 44 base64 characters, the last one "=". With "sha256-" (7) and
    // two quotes that is 53, whatever the input.
    EXPECT_EQ(source.size(), 53u);
  }
}

class PackAssets : public testing::Test {
 protected:
  void SetUp() override {
    // Files left by an interrupted run would be packed too and add keys that the tests don't
    // expect.
    fs::remove_all(folder);
    for (const auto& [name, bytes] : files) writeFile(folder / name, bytes);
    fs::create_directories(folder / "empty-folder");
  }
  void TearDown() override { fs::remove_all(folder); }

  // Holds zero, line-break and non-UTF-8 bytes, so any text handling on the way would change the
  // content. The counter is an int because an unsigned char would wrap from 255 to 0 and never end
  // the loop.
  static std::string allBytes() {
    std::string bytes;
    for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
    return bytes;
  }

  // One folder a test, so that tests running side by side do not meet.
  const fs::path folder =
      fs::path(testing::TempDir()) / (std::string("pellora-page-") + testing::UnitTest::GetInstance()->current_test_info()->name());
  const std::string page = "<!DOCTYPE html>\n<html><head><script src=\"main.js\"></script></head>"
                           "<body><p>Pellora Bastor</p><p>Pellora Bastor</p></body></html>\n";
  // Members are initialised in the order of declaration, so this map must stay below the page text
  // it copies.
  const std::map<std::string, std::string> files = {
      {"index.html", page},
      {"main.js", "document.body.dataset.ready = 'yes';\ndocument.body.dataset.ready = 'yes';\n"},
      {"worker.mjs", "export const one = 1;\n"},
      {"site.css", "body { margin: 0; }\n"},
      {"empty.js", ""},
      {"bytes.bin", allBytes()},
      {"nested/deep.js", "deep();\n"},
      {"nested/more/theme.css", "p { color: red; }\n"},
      {"Caf\xC3\xA9 menu.txt", "menu\n"},
  };
};

TEST_F(PackAssets, HoldsEveryFileSortedByKeyAndNoFolder) {
  const auto packed = codegen::packAssets(folder);
  // The order is by byte value: "C" (0x43) comes before "b" (0x62), and "/nested/deep.js" before
  // "/nested/more/theme.css".
  EXPECT_EQ(keysOf(packed), (std::vector<std::string>{"/Caf\xC3\xA9 menu.txt", "/bytes.bin", "/empty.js",
                                                      "/index.html", "/main.js", "/nested/deep.js",
                                                      "/nested/more/theme.css", "/site.css", "/worker.mjs"}));
  EXPECT_TRUE(packed.documents.empty());
}

TEST_F(PackAssets, StoresEachFileAsOneBrotliStreamOfItsBytes) {
  const auto packed = codegen::packAssets(folder);
  std::vector<shell::StoredAsset> storage;
  const shell::AssetTable table = viewOf(packed, storage);
  for (const auto& asset : packed.assets) {
    SCOPED_TRACE(asset.key);
    // The leading "/" has to go: joining a folder with an absolute path gives the absolute path
    // alone, so "/main.js" would be read from the root of the file system.
    const auto bytes = readFile(folder / asset.key.substr(1));
    EXPECT_EQ(shell::assets::lookup(table, asset.key), bytes);
    // Even an empty file needs a stream, and the check below indexes its first byte, so the test
    // stops here if there is none.
    ASSERT_FALSE(asset.brotli.empty());
    // The stream header: a 2^22-byte window (libbrotli writes the one-byte
    // empty stream for an empty file).
    if (!bytes.empty()) {
      // Only the low four bits hold the window size; the upper bits already belong to the first
      // meta-block and vary with the content.
      EXPECT_EQ(asset.brotli[0] & 0x0f, 0x0b);
    }
  }
  // Text that compresses into a single last meta-block begins 0x1b.
  for (const char* key : {"/index.html", "/main.js"}) {
    auto found = std::find_if(packed.assets.begin(), packed.assets.end(), [&](const auto& a) { return a.key == key; });
    ASSERT_NE(found, packed.assets.end());
    // 0x1b is the window bits 0x0b plus 0x10, the bit that marks the last meta-block.
    EXPECT_EQ(found->brotli[0], 0x1b) << key;
  }
}

TEST_F(PackAssets, HashesTheScriptsAndStylesAtTheTopOfTheFolder) {
  const auto packed = codegen::packAssets(folder);
  // Listed in key order, which the comparison by index relies on. The script and the style sheet
  // under "nested" get no hash, while the empty script does.
  const std::pair<shell::HashKind, const char*> expected[] = {
      {shell::HashKind::Script, "empty.js"},
      {shell::HashKind::Script, "main.js"},
      {shell::HashKind::Style, "site.css"},
      {shell::HashKind::Script, "worker.mjs"},
  };
  // A fatal check, because the loop indexes the hashes by the expected count.
  ASSERT_EQ(packed.globalHashes.size(), std::size(expected));
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE(expected[i].second);
    EXPECT_EQ(packed.globalHashes[i].kind, expected[i].first);
    EXPECT_EQ(packed.globalHashes[i].source, independentHashSource(folder / expected[i].second));
  }
}

// The folder is packed afresh for each source text, so a value that changes between runs in one
// process would show up as a difference.
TEST_F(PackAssets, IsTheSameForTheSameFiles) {
  const auto first = codegen::assetTableSource(codegen::packAssets(folder));
  const auto second = codegen::assetTableSource(codegen::packAssets(folder));
  EXPECT_EQ(first.definitions, second.definitions);
  EXPECT_EQ(first.expression, second.expression);
}

TEST_F(PackAssets, FailsWhenThePageFolderIsNotAFolder) {
  // Covers both ways to fail: a path that doesn't exist and one that names a regular file.
  for (const fs::path& path : {folder / "missing", folder / "index.html"}) {
    try {
      codegen::packAssets(path);
      // Reached only when nothing was thrown. An exception of another type passes the handler and
      // fails the test by itself.
      ADD_FAILURE() << "accepted " << path;
    } catch (const codegen::ConfigError& error) {
      EXPECT_EQ(std::string(error.what()), "the page folder " + path.string() + " is not a folder");
    }
  }
}

TEST(PageFolderOfTheAgent, IsPackedIntoTheGeneratedContext) {
  codegen::ContextInputs inputs = codegen::loadContextInputs(source_paths::kAgentJson);
  EXPECT_EQ(keysOf(inputs.assets), (std::vector<std::string>{"/index.html", "/main.js"}));
  EXPECT_TRUE(inputs.assets.documents.empty());
  ASSERT_EQ(inputs.assets.globalHashes.size(), 1u);
  EXPECT_EQ(inputs.assets.globalHashes[0].kind, shell::HashKind::Script);
  EXPECT_EQ(inputs.assets.globalHashes[0].source, independentHashSource(fs::path(source_paths::kPageFolder) / "main.js"));

  const std::string before = codegen::contextSource(inputs, "app::build", "context.hpp");
  // The generated view carries its length: "/main.js" has 8 characters.
  EXPECT_NE(before.find("std::string_view{\"/main.js\", 8u}"), std::string::npos);
  // Flipping the lowest bit always changes the byte but not the stream's length, so the source
  // text can differ only if it carries the stream's content. The last asset is "/main.js", as
  // checked above.
  inputs.assets.assets.back().brotli.back() ^= 1;
  EXPECT_NE(codegen::contextSource(inputs, "app::build", "context.hpp"), before);
}

TEST(PageFolderOfTheAgent, IsCompiledIntoTheAgent) {
  const shell::ApplicationContext context = pellora::buildApplicationContext();
  // A reference into the context, which must outlive its use here.
  const shell::AssetTable& table = context.assets;
  ASSERT_EQ(table.assets.size(), 2u);
  EXPECT_TRUE(table.documents.empty());
  const fs::path folder = source_paths::kPageFolder;
  const char* names[] = {"index.html", "main.js"};
  for (std::size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(names[i]);
    EXPECT_EQ(table.assets[i].key, std::string("/") + names[i]);
    ASSERT_FALSE(table.assets[i].brotli.empty());
    EXPECT_EQ(table.assets[i].brotli[0], 0x1b);
    // The compiled-in bytes are compared with the page folder as it is when the test runs, so
    // editing a page file without rebuilding the agent fails here.
    EXPECT_EQ(shell::assets::lookup(table, table.assets[i].key), readFile(folder / names[i]));
  }
  ASSERT_EQ(table.globalHashes.size(), 1u);
  EXPECT_EQ(table.globalHashes[0].kind, shell::HashKind::Script);
  EXPECT_EQ(table.globalHashes[0].source.size(), 53u);
  EXPECT_EQ(table.globalHashes[0].source, independentHashSource(folder / "main.js"));

  // The bare origin has no path, so it resolves to the index document.
  const auto response = shell::assets::resolveRequest(table, shell::kPageOrigin, context.configuration.security);
  EXPECT_EQ(response.status, 200);
  const auto page = readFile(folder / "index.html");
  // Documents are served with ill-formed UTF-8 replaced, so the file's bytes go through the same
  // conversion before they are compared with the body.
  EXPECT_EQ(shell::assets::lossyUtf8({reinterpret_cast<const char*>(page.data()), page.size()}),
            std::string(response.body.begin(), response.body.end()));
}

}  // namespace
