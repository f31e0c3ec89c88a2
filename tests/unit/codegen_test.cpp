// The build-time generator: C++ literals, strict reading of the
// configuration and deterministic output.
#include <gtest/gtest.h>

#include <fstream>

#include "codegen/capability.hpp"
#include "codegen/configuration_reflect.hpp"
#include "codegen/context_source.hpp"
#include "codegen/cpp.hpp"
#include "source_paths.hpp"

namespace {

using codegen::Json;

// Checks the generator from the smallest piece to whole files: how strings, doubles and bytes
// become C++ text, how JSON becomes settings records, and how those become a source file. readJson
// fills a record and cppExpression writes one out, while loadContextInputs gathers what
// contextSource turns into text. The refusal tests mostly start from a valid document, make one
// change and compare the entire ConfigError message, so wording and key path are part of what is
// tested. Loader tests write their JSON into the test's temporary folder first.
TEST(CppLiterals, StringLiteralsEscapeEverythingButPlainAscii) {
  const std::pair<std::string, std::string> cases[] = {
      {"Pellora Bastor", R"("Pellora Bastor")"},
      {"say \"hi\"\\", R"("say \"hi\"\\")"},
      {"a\nb", R"("a\012b")"},
      {"caf\xc3\xa9", R"("caf\303\251")"},
      {"\x01" "1", R"("\0011")"},  // an octal escape cannot swallow the digit after it
      {std::string("?") + "?=", R"("\077\077=")"},
      {std::string("a\0b", 3), R"("a\000b")"},
  };
  for (const auto& [bytes, literal] : cases) EXPECT_EQ(codegen::cppStringLiteral(bytes), literal);
}

TEST(CppLiterals, DoublesReadBackExactly) {
  // Without the ".0" the literal would be an int in the generated code.
  EXPECT_EQ(codegen::cppDoubleLiteral(420), "420.0");
  EXPECT_EQ(codegen::cppDoubleLiteral(-3), "-3.0");
  // Seventeen significant digits are enough to tell any two doubles apart, so the compiler reads
  // back the same value even though the text looks less tidy than 0.1.
  EXPECT_EQ(codegen::cppDoubleLiteral(0.1), "0.10000000000000001");
  EXPECT_EQ(codegen::cppDoubleLiteral(1e300), "1.0000000000000001e+300");
  // Infinity has no C++ literal, so it is refused and not written as something that fails to
  // compile later.
  EXPECT_THROW(codegen::cppDoubleLiteral(1.0 / 0.0), std::invalid_argument);
}

TEST(CppLiterals, ByteListsWrapAndEndEveryValueWithAComma) {
  const std::uint8_t bytes[] = {0x1b, 0x00, 0xff};
  // The 2 is the number of values on a line: three bytes give one full line and one with the
  // remainder. The last value has its comma too, which an initialiser list allows.
  EXPECT_EQ(codegen::cppByteList(bytes, 2), "0x1b, 0x00,\n0xff,\n");
}

// Holds a value for every key of the record, since a missing one is an error. Each call parses
// afresh, so a test may change its copy freely.
Json securityJson() {
  return Json::parse(R"({
    "contentSecurityPolicy": null, "devContentSecurityPolicy": null, "freezeObjectPrototype": false,
    "disableCspRewrite": false, "fileAccessProtocol": {"enabled": false, "scope": []},
    "bridgePattern": "brownfield", "capabilities": [], "responseHeaders": null})");
}

TEST(ReadConfiguration, ReadsEveryFieldOfARecord) {
  Json json = securityJson();
  // A list of string-keyed pairs becomes a JSON object here, not an array of arrays.
  json["responseHeaders"] = {{"X-Frame-Options", "DENY"}};
  json["contentSecurityPolicy"] = "default-src 'self'";
  shell::SecuritySettings security;
  // The last argument is the path that error messages start with; it has no effect on what is
  // read.
  codegen::readJson(json, security, "security");
  EXPECT_EQ(security.contentSecurityPolicy, "default-src 'self'");
  EXPECT_EQ(security.bridgePattern, shell::BridgePattern::Brownfield);
  // The base document has null here, which is a valid value, so the optional must be checked
  // before it is dereferenced.
  ASSERT_TRUE(security.responseHeaders);
  EXPECT_EQ(security.responseHeaders->at("X-Frame-Options"), "DENY");
}

TEST(ReadConfiguration, RejectsWhatIsMissingUnknownOrMistyped) {
  struct Case {
    const char* what;
    std::function<void(Json&)> change;
    const char* message;
  };
  // Key paths grow with nesting: a list element adds its zero-based index, so the 3 after "main"
  // is capabilities[1]. Enum names are matched by case, which is why "Brownfield" is refused
  // although the C++ enumerator is spelled that way.
  const Case cases[] = {
      {"missing key", [](Json& j) { j.erase("capabilities"); }, "security: missing key `capabilities`"},
      {"unknown key", [](Json& j) { j["bridgePatern"] = "x"; }, "security: unknown key `bridgePatern`"},
      {"string for a flag", [](Json& j) { j["freezeObjectPrototype"] = "false"; },
       "security.freezeObjectPrototype: expected true or false, found \"false\""},
      {"unknown enum name", [](Json& j) { j["bridgePattern"] = "Brownfield"; },
       "security.bridgePattern: expected one of \"brownfield\", \"isolation\", found \"Brownfield\""},
      {"number in a list of strings", [](Json& j) { j["capabilities"] = {"main", 3}; },
       "security.capabilities[1]: expected a string, found 3"},
      {"nested missing key", [](Json& j) { j["fileAccessProtocol"].erase("scope"); },
       "security.fileAccessProtocol: missing key `scope`"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Json json = securityJson();
    c.change(json);
    shell::SecuritySettings security;
    try {
      codegen::readJson(json, security, "security");
      // Reached only if readJson returns. ADD_FAILURE does not throw, so the remaining cases still
      // run.
      ADD_FAILURE() << "accepted";
    } catch (const codegen::ConfigError& error) {
      EXPECT_STREQ(error.what(), c.message);
    }
  }
}

TEST(EmitConfiguration, WritesADesignatedInitialiserOfEveryField) {
  shell::SecuritySettings security;
  security.responseHeaders = std::map<std::string, std::string>{{"A", "1"}};
  security.capabilities = {"main"};
  // Fields appear in one fixed order, as designated initialisers must follow the order of
  // declaration. Unset optionals and empty lists are written out as well. The nested record's
  // fields get the same four spaces as the outer ones, so indentation does not show depth.
  EXPECT_EQ(codegen::cppExpression(security),
            "shell::SecuritySettings{\n"
            "    .contentSecurityPolicy = std::nullopt,\n"
            "    .devContentSecurityPolicy = std::nullopt,\n"
            "    .freezeObjectPrototype = false,\n"
            "    .disableCspRewrite = false,\n"
            "    .fileAccessProtocol = shell::FileAccessProtocol{\n"
            "    .enabled = false,\n"
            "    .scope = std::vector<std::string>{},\n"
            "},\n"
            "    .bridgePattern = shell::BridgePattern::Brownfield,\n"
            "    .capabilities = std::vector<std::string>{std::string{\"main\"}},\n"
            "    .responseHeaders = std::optional<std::map<std::string, std::string>>{std::map<std::string, "
            "std::string>{{\"A\", \"1\"}}},\n"
            "}");
}

// A new fixture is made for each test, so inputs are loaded again and a change in one test does
// not reach the next.
class ContextSource : public testing::Test {
 protected:
  codegen::ContextInputs inputs = codegen::loadContextInputs(source_paths::kAgentJson);
};

TEST_F(ContextSource, IsTheSameForTheSameInputs) {
  // The second source comes from a separate load, so anything that varies between loads, not just
  // between two calls on the same object, would show as a difference.
  EXPECT_EQ(codegen::contextSource(inputs, "app::build", "context.hpp"),
            codegen::contextSource(codegen::loadContextInputs(source_paths::kAgentJson), "app::build", "context.hpp"));
}

TEST_F(ContextSource, ChangesWithEveryInput) {
  const std::string before = codegen::contextSource(inputs, "app::build", "context.hpp");
  // A copy, taken again from `inputs` before each further change, so that each comparison rests on
  // one difference alone.
  auto changed = inputs;
  changed.configuration.windows[0].title = "Other";
  EXPECT_NE(codegen::contextSource(changed, "app::build", "context.hpp"), before);
  changed = inputs;
  // Flips the lowest bit of one byte, the smallest change the pixels can have.
  changed.defaultWindowIcon.rgba[5] ^= 1;
  EXPECT_NE(codegen::contextSource(changed, "app::build", "context.hpp"), before);
  changed = inputs;
  changed.package.version = "0.1.1";
  EXPECT_NE(codegen::contextSource(changed, "app::build", "context.hpp"), before);
}

TEST_F(ContextSource, HoldsTheIconPixelsNotThePngFile) {
  const std::string source = codegen::contextSource(inputs, "app::build", "context.hpp");
  // The array size belongs to the icon the configuration names; replacing it with an icon of other
  // dimensions means changing this number.
  EXPECT_NE(source.find("kDefaultWindowIconRgba[4096]"), std::string::npos);
  EXPECT_EQ(source.find("PNG"), std::string::npos);
  // A PNG file starts with byte 0x89, which cppStringLiteral writes as \211, followed by the
  // letters PNG.
  EXPECT_EQ(source.find("\\211PNG"), std::string::npos);
}

TEST(LoadContextInputs, FailsWithAMessageThatNamesTheProblem) {
  const std::filesystem::path dir = testing::TempDir();
  // Parsed once and left unchanged; the loop below copies it for each case.
  Json document = Json::parse(std::ifstream(source_paths::kAgentJson));
  struct Case {
    const char* what;
    std::function<void(Json&)> change;
    const char* message;
  };
  // Apart from the first four, the cases set a value the shell does not act on, and the message
  // ends with the value to leave there, written as JSON: null, false, true, 0, [], {} or
  // "visible".
  const Case cases[] = {
      {"bad version", [](Json& d) { d["package"]["version"] = "0.1"; }, "package.version: `0.1` is not a semantic version"},
      {"bad dev server", [](Json& d) { d["configuration"]["build"]["devServerUrl"] = "localhost"; },
       "configuration.build.devServerUrl: `localhost` is not an http or https URL"},
      {"missing window key", [](Json& d) { d["configuration"]["windows"][0].erase("focus"); },
       "configuration.windows[0]: missing key `focus`"},
      {"no png icon", [](Json& d) { d["configuration"]["packaging"]["iconFiles"] = {"icons/icon.ico"}; },
       "configuration.packaging.iconFiles: no PNG file for the default window icon"},
      // Settings the shell does not act on, set: refused by name, never ignored.
      {"content security policy", [](Json& d) { d["configuration"]["security"]["contentSecurityPolicy"] = "default-src 'self'"; },
       "configuration.security.contentSecurityPolicy: the shell does not act on this setting; leave it null"},
      {"frozen prototypes", [](Json& d) { d["configuration"]["security"]["freezeObjectPrototype"] = true; },
       "configuration.security.freezeObjectPrototype: the shell does not act on this setting; leave it false"},
      {"file access scope", [](Json& d) { d["configuration"]["security"]["fileAccessProtocol"]["scope"] = {"/tmp"}; },
       "configuration.security.fileAccessProtocol: the shell does not act on this setting; leave it "
       "{\"enabled\": false, \"scope\": []}"},
      {"inline capability", [](Json& d) { d["configuration"]["security"]["capabilities"] = {"main"}; },
       "configuration.security.capabilities: the shell does not act on this setting; leave it []"},
      {"proxy", [](Json& d) { d["configuration"]["windows"][0]["proxyUrl"] = "http://proxy:3128"; },
       "configuration.windows[0].proxyUrl: the shell does not act on this setting; leave it null"},
      {"zoom keys", [](Json& d) { d["configuration"]["windows"][0]["zoomHotkeysEnabled"] = true; },
       "configuration.windows[0].zoomHotkeysEnabled: the shell does not act on this setting; leave it false"},
      {"no shadow", [](Json& d) { d["configuration"]["windows"][0]["shadow"] = false; },
       "configuration.windows[0].shadow: the shell does not act on this setting; leave it true"},
      {"title bar style", [](Json& d) { d["configuration"]["windows"][0]["titleBarStyle"] = "overlay"; },
       "configuration.windows[0].titleBarStyle: the shell does not act on this setting; leave it \"visible\""},
      {"application id", [](Json& d) { d["configuration"]["gtkApplicationId"] = true; },
       "configuration.gtkApplicationId: the shell does not act on this setting; leave it false"},
      {"build command", [](Json& d) { d["configuration"]["build"]["preBuildCommand"] = "make"; },
       "configuration.build.preBuildCommand: the shell does not act on this setting; leave it null"},
      {"homepage", [](Json& d) { d["configuration"]["packaging"]["homepage"] = "https://pellora.com"; },
       "configuration.packaging.homepage: the shell does not act on this setting; leave it null"},
      {"rpm epoch", [](Json& d) { d["configuration"]["packaging"]["rpm"]["epoch"] = 2; },
       "configuration.packaging.rpm.epoch: the shell does not act on this setting; leave it 0"},
      {"plugin settings", [](Json& d) { d["configuration"]["pluginSettings"] = {{"fs", "{}"}}; },
       "configuration.pluginSettings: the shell does not act on this setting; leave it {}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Json changed = document;
    c.change(changed);
    // Each case overwrites the same file. None of the files the document names are copied along
    // with it.
    const auto file = dir / "agent.json";
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the loader opens the file.
    std::ofstream(file) << changed.dump();
    try {
      codegen::loadContextInputs(file);
      ADD_FAILURE() << "accepted";
    } catch (const codegen::ConfigError& error) {
      // The message has no file path in front, unlike the one for a number out of range in the
      // next test.
      EXPECT_STREQ(error.what(), c.message);
    }
  }
}

// A number that no double holds ("1e400") is a problem of the file like any
// other: the build step names the file, it does not stop on an exception of
// the JSON parser.
TEST(LoadConfigurationFiles, RefuseNumbersOutOfRangeNamingTheFile) {
  const std::filesystem::path folder = std::filesystem::path(testing::TempDir()) / "codegen_number_range";
  // Clears what an earlier run may have left, since loadCapabilities reads the folder as a whole.
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder / "capabilities");
  // Takes the file the message must name apart from the call that loads it, because one loader is
  // given a file and the other a folder.
  const auto expectRefusal = [](const std::filesystem::path& file, const std::function<void()>& load) {
    try {
      load();
      ADD_FAILURE() << file << " accepted";
    } catch (const codegen::ConfigError& error) {
      const std::string message = error.what();
      // The path must be the complete one and come first, followed by a colon and a space.
      EXPECT_TRUE(message.starts_with(file.string() + ": ")) << message;
      // The search is case-sensitive, so the number has to be quoted as the file spells it, with a
      // capital E.
      EXPECT_NE(message.find("1E400"), std::string::npos) << message;
    }
  };
  const auto agent = folder / "agent.json";
  // The rest of this document is incomplete too, but the message must be about the number: it is
  // met while parsing, before keys are looked at.
  std::ofstream(agent) << R"({"package": {"version": 1E400}, "configuration": {}})";
  expectRefusal(agent, [&] { codegen::loadContextInputs(agent); });
  const auto capability = folder / "capabilities" / "vendor.json";
  std::ofstream(capability) << R"({"identifier": "vendor", "local": 1E400})";
  // The loader gets the folder, yet the message must name vendor.json inside it.
  expectRefusal(capability, [&] { codegen::loadCapabilities(folder / "capabilities"); });
}

// The build step reads every capability of the folder; a remote URL pattern
// that the run-time check could not read stops it, naming the capability
// and the key.
TEST(LoadCapabilities, RefusesRemoteUrlsThatAreNoPatterns) {
  const std::filesystem::path folder = std::filesystem::path(testing::TempDir()) / "codegen_remote_urls";
  // Rebuilds the folder on each call, so exactly one capability is there to load and a refused one
  // cannot affect the next case.
  auto load = [&](const std::vector<std::string>& remoteUrls) {
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    const Json capability{{"identifier", "vendor-pages"}, {"description", ""},        {"windows", {"main"}},
                          {"webviews", Json::array()},    {"local", false},          {"remoteUrls", remoteUrls},
                          {"permissions", {"core:window:default"}}};
    std::ofstream(folder / "vendor.json") << capability.dump(2);
    return codegen::loadCapabilities(folder);
  };
  // The second case puts a valid pattern before the bad one, so stopping after the first entry
  // would let it through; the message must quote the second. Port 99999 is refused for exceeding
  // 65535.
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"https://example.com*"},
       "capability vendor-pages.remoteUrls: `https://example.com*` is not a URL pattern: it has a \"*\" in the host "
       "other than the whole host or a first label \"*.\""},
      {{"https://*.example.com/*", "https://user@example.com/"},
       "capability vendor-pages.remoteUrls: `https://user@example.com/` is not a URL pattern: it has user info "
       "(\"@\")"},
      {{"example.com/*"},
       "capability vendor-pages.remoteUrls: `example.com/*` is not a URL pattern: it has no \"://\" after the "
       "scheme"},
      {{"https://example.com:99999/"},
       "capability vendor-pages.remoteUrls: `https://example.com:99999/` is not a URL pattern: it has a port that "
       "is neither a number up to 65535 nor \"*\""},
      {{"https://example.com/#top"},
       "capability vendor-pages.remoteUrls: `https://example.com/#top` is not a URL pattern: it has a fragment "
       "(\"#\")"},
      {{""}, "capability vendor-pages.remoteUrls: an empty pattern"},
  };
  for (const auto& [remoteUrls, message] : cases) {
    // The bad pattern is the last in each list, so it is the one that labels the failure.
    SCOPED_TRACE(remoteUrls.back());
    try {
      load(remoteUrls);
      ADD_FAILURE() << "accepted";
    } catch (const codegen::ConfigError& error) {
      EXPECT_EQ(error.what(), message);
    }
  }
  // Forms that must stay accepted: "*." as the first label, an IPv6 host with a port and a
  // wildcard in the query, and a whole-host "*" with no path.
  const std::vector<std::string> patterns{"https://*.example.com/*", "http://[::1]:8080/app?x=*", "https://*"};
  const std::vector<codegen::Capability> loaded = load(patterns);
  ASSERT_EQ(loaded.size(), 1u);
  // The patterns come back as written and in the same order.
  EXPECT_EQ(loaded[0].remoteUrls, patterns);
}

}  // namespace
