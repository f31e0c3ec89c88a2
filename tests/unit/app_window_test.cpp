// What keeps a window's web view an application: the navigation policy,
// the context-menu filter, the payloads of dropped files and the renderer
// guard for NVIDIA's driver, as pure decisions over plain data.
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "webview/context_menu.hpp"
#include "webview/driver_guard.hpp"
#include "webview/drop_payload.hpp"
#include "webview/navigation_policy.hpp"

namespace shell::webview {
namespace {

using Stage = NavigationStage;
using Trigger = NavigationTrigger;
using Verdict = NavigationVerdict;

// Shared by three tables below. In the Downloads table the uri field holds a Content-Disposition
// value instead of an address.
struct UriCase {
  std::string uri;
  bool expected;
};

TEST(PageOrigin, OnlyTheOriginItselfCounts) {
  const std::vector<UriCase> cases = {
      {"shell://localhost", true},          {"shell://localhost/", true},
      {"shell://localhost/a/b.html", true}, {"shell://localhost?x=1", true},
      {"shell://localhost#top", true},      {"shell://localhost.evil.example/", false},
      {"shell://localhost:8080/", false},   {"shell://localhost@evil/", false},
      {"shell://other/", false},            {"shell:/localhost", false},
      {"http://localhost/", false},         {"blob:shell://localhost/1234", false},
      {"about:blank", false},               {"", false},
  };
  // EXPECT rather than ASSERT lets the remaining rows run after a mismatch, and the streamed uri
  // tells which row failed.
  for (const auto& c : cases) EXPECT_EQ(onPageOrigin(c.uri), c.expected) << c.uri;
}

TEST(PageOrigin, WebAddressesAreHttpAndHttps) {
  const std::vector<UriCase> cases = {
      {"http://example.com/", true}, {"https://example.com/a", true}, {"HTTPS://example.com", true},
      {"ftp://example.com/", false}, {"shell://localhost", false},    {"mailto:a@example.com", false},
      {"httpx://example.com", false}, {"data:text/html,http://x", false}, {"no scheme", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isWebAddress(c.uri), c.expected) << c.uri;
}

struct HomeCase {
  std::string uri;
  std::string home;
  bool expected;
};

// Query and fragment are ignored, and for a home at the root the bare origin, "/" and
// "/index.html" count as one document. The path is otherwise compared as written: "%69" is an
// encoded "i", yet "/%69ndex.html" is not home, and neither is "//index.html". The last row pairs
// a page address with a home on another scheme, which must not match even though both paths are
// "/".
TEST(PageOrigin, TheHomeDocumentHasItsOwnAddressesOnly) {
  const std::string main = "shell://localhost";
  const std::string settings = "shell://localhost/settings.html";
  const std::vector<HomeCase> cases = {
      {"shell://localhost", main, true},
      {"shell://localhost/", main, true},
      {"shell://localhost/index.html", main, true},
      {"shell://localhost?q=1#f", main, true},
      {"shell://localhost/?q", main, true},
      {"shell://localhost/#f", main, true},
      {"shell://localhost/index.html?q=1#f", main, true},
      {"shell://localhost/index.html", "shell://localhost/", true},
      {"shell://localhost/main.js", main, false},
      {"shell://localhost/x.svg", main, false},
      {"shell://localhost/index", main, false},
      {"shell://localhost/index.html/", main, false},
      {"shell://localhost/%69ndex.html", main, false},
      {"shell://localhost//index.html", main, false},
      {"shell://localhost/a/index.html", main, false},
      {"shell://localhost.evil/", main, false},
      {"http://localhost/", main, false},
      {"about:blank", main, false},
      {"", main, false},
      {"shell://localhost/settings.html?tab=2", settings, true},
      {"shell://localhost", settings, false},
      {"shell://localhost/", "http://localhost/", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isHomeDocument(c.uri, c.home), c.expected) << c.uri << " home " << c.home;
}

// Only the disposition type before the first ";" counts, with surrounding spaces and letter case
// ignored. So "  Attachment ;filename=x" asks to save, while "inline; filename=attachment" does
// not, since the word stands in a parameter there. "attachments" shows that the type is compared
// whole and not by its beginning.
TEST(Downloads, AttachmentDispositionsAskToSave) {
  const std::vector<UriCase> cases = {
      {"attachment", true},          {"attachment; filename=report.txt", true},
      {"  Attachment ;filename=x", true}, {"ATTACHMENT", true},
      {"inline", false},             {"inline; filename=attachment", false},
      {"attachments", false},        {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isAttachmentDisposition(c.uri), c.expected) << c.uri;
}

// The request is built by the helpers below, so a row states just what sets it apart; name is what
// a failure prints.
struct PolicyCase {
  const char* name;
  NavigationRequest request;
  Verdict verdict;
};

// Fills the first four members by position, so this depends on NavigationRequest declaring them as
// stage, url, trigger, gesture. The remaining members keep their defaults until a wrapper such as
// byInput or fromHarness sets them.
NavigationRequest action(std::string url, Trigger trigger = Trigger::Other, bool gesture = false) {
  return {Stage::Action, std::move(url), trigger, gesture};
}

// Trigger and gesture have no defaults here, unlike in action, because the verdict for a new
// window turns on them and each row should spell them out.
NavigationRequest newWindow(std::string url, Trigger trigger, bool gesture) {
  return {Stage::NewWindow, std::move(url), trigger, gesture};
}

// A link the user's click or key activated itself (WebKit gave its mouse
// button), with that input not spent on another link yet.
NavigationRequest byInput(NavigationRequest r) {
  // The gesture is left as the caller gave it. That makes the row "button without a gesture"
  // possible: both input flags are set, the gesture is false, and the link stays in the frame.
  r.activatedByInput = true;
  r.inputUnspent = true;
  return r;
}

// A link a script clicked while an input is unspent: in the input's own
// handler or in a timer after it, with the gesture WebKit carries over.
NavigationRequest byScriptDuringInput(NavigationRequest r) {
  // activatedByInput keeps its default. With a gesture passed in, such a request differs from a
  // real click in that one flag, which is enough to change OpenInBrowser to Allow for an action
  // and to Refuse for a new window.
  r.inputUnspent = true;
  return r;
}

// Must wrap byInput and not the other way round: byInput sets inputUnspent to true and would undo
// this.
NavigationRequest inputSpent(NavigationRequest r) {
  r.inputUnspent = false;
  return r;
}

// Trigger and gesture stay at their defaults, as these rows are told apart by frame, download and
// home. The default home is the main page, so rows for another window pass kSettingsHome, and have
// to give the download argument to reach it.
NavigationRequest response(std::string url, bool mainFrame, bool download = false,
                           std::string home = "shell://localhost") {
  NavigationRequest r{Stage::Response, std::move(url)};
  r.mainFrame = mainFrame;
  r.download = download;
  r.home = std::move(home);
  return r;
}

// Can wrap a request of any stage. The table uses it to show what the flag lifts, namely the
// address rules for actions and responses, and what it does not: new windows and downloads are
// refused even with it set.
NavigationRequest fromHarness(NavigationRequest r) {
  r.fromHarness = true;
  return r;
}

// The home of a window whose page is not index.html.
constexpr const char* kSettingsHome = "shell://localhost/settings.html";

TEST(NavigationPolicy, DecidesEveryStage) {
  const std::vector<PolicyCase> cases = {
      // Actions: the page origin always; what only a response can place, for now.
      {"own page", action("shell://localhost/other.html"), Verdict::Allow},
      {"own page by a click", action("shell://localhost/x", Trigger::Link, true), Verdict::Allow},
      {"web page by script", action("http://example.com/"), Verdict::Allow},
      {"web link clicked by script", action("https://example.com/", Trigger::Link), Verdict::Allow},
      {"web link clicked by the user", byInput(action("https://example.com/", Trigger::Link, true)),
       Verdict::OpenInBrowser},
      {"http link clicked by the user", byInput(action("http://example.com/", Trigger::Link, true)),
       Verdict::OpenInBrowser},
      // One input opens the link it activated, once: what a script clicks
      // with the input's gesture, or a second link of the same input, is
      // left to the frame (and refused in the top frame at its response).
      {"web link clicked by script in the user's click",
       byScriptDuringInput(action("https://example.com/", Trigger::Link, true)), Verdict::Allow},
      {"second link of one input", inputSpent(byInput(action("https://example.com/", Trigger::Link, true))),
       Verdict::Allow},
      {"button without a gesture", byInput(action("https://example.com/", Trigger::Link)), Verdict::Allow},
      {"own page by the user's click", byInput(action("shell://localhost/x", Trigger::Link, true)), Verdict::Allow},
      {"web form sent by the user", action("https://example.com/", Trigger::Form, true), Verdict::Allow},
      {"data frame", action("data:text/html,<p>x"), Verdict::Allow},
      {"blob frame", action("blob:shell://localhost/1234"), Verdict::Allow},
      {"srcdoc frame", action("about:srcdoc"), Verdict::Allow},
      {"srcdoc frame back", action("about:srcdoc", Trigger::History), Verdict::Allow},
      {"srcdoc by a link", action("about:srcdoc", Trigger::Link, true), Verdict::Refuse},
      {"srcdoc by a form", action("about:srcdoc", Trigger::Form), Verdict::Refuse},
      {"about:blank", action("about:blank"), Verdict::Refuse},
      {"about:blank with a fragment", action("about:blank#x"), Verdict::Refuse},
      {"other about: page", action("about:version"), Verdict::Refuse},
      {"local file", action("file:///etc/hostname"), Verdict::Refuse},
      {"local file clicked", byInput(action("file:///etc/hostname", Trigger::Link, true)), Verdict::Refuse},
      {"mail link clicked", byInput(action("mailto:a@example.com", Trigger::Link, true)), Verdict::Refuse},
      {"other host of the page scheme", action("shell://other/"), Verdict::Refuse},
      {"unknown scheme", action("pellora-x://do"), Verdict::Refuse},
      {"harness load", fromHarness(action("about:blank")), Verdict::Allow},
      // New windows: never made; a web link the user clicked still opens.
      {"_blank link clicked by the user", byInput(newWindow("https://example.com/", Trigger::Link, true)),
       Verdict::OpenInBrowser},
      {"_blank link clicked by script", newWindow("https://example.com/", Trigger::Link, false), Verdict::Refuse},
      {"_blank link clicked by script in the user's click",
       byScriptDuringInput(newWindow("https://example.com/", Trigger::Link, true)), Verdict::Refuse},
      {"second _blank link of one input", inputSpent(byInput(newWindow("https://example.com/", Trigger::Link, true))),
       Verdict::Refuse},
      {"window for own page", newWindow("shell://localhost/x", Trigger::Link, true), Verdict::Refuse},
      {"window opened by script", newWindow("https://example.com/", Trigger::Other, true), Verdict::Refuse},
      {"harness window", fromHarness(newWindow("https://example.com/", Trigger::Other, false)), Verdict::Refuse},
      // Responses: the top frame holds its home document; nothing is saved,
      // in any frame.
      {"own page", response("shell://localhost", true), Verdict::Allow},
      {"own page with a query", response("shell://localhost/index.html?second#x", true), Verdict::Allow},
      {"page script in the top frame", response("shell://localhost/main.js", true), Verdict::Refuse},
      {"unknown page address in the top frame", response("shell://localhost/x.svg", true), Verdict::Refuse},
      {"page script in a frame", response("shell://localhost/main.js", false), Verdict::Allow},
      {"other window's home", response("shell://localhost/settings.html", true, false, kSettingsHome), Verdict::Allow},
      {"main page in another window", response("shell://localhost", true, false, kSettingsHome), Verdict::Refuse},
      {"web page in the top frame", response("http://example.com/", true), Verdict::Refuse},
      {"web page in a frame", response("http://example.com/", false), Verdict::Allow},
      {"data in the top frame", response("data:text/html,x", true), Verdict::Refuse},
      {"blob in the top frame", response("blob:shell://localhost/1", true), Verdict::Refuse},
      {"attachment in a frame", response("http://example.com/a", false, true), Verdict::Refuse},
      {"attachment on the page origin", response("shell://localhost/a", true, true), Verdict::Refuse},
      {"harness page", fromHarness(response("http://example.com/", true)), Verdict::Allow},
      {"harness download", fromHarness(response("http://example.com/", true, true)), Verdict::Refuse},
  };
  for (const auto& c : cases) EXPECT_EQ(decideNavigation(c.request), c.verdict) << c.name;
}

using E = MenuEntry;

// kept holds indexes into entries, in ascending order, so the test can tell which of two equal
// separators survived.
struct MenuCase {
  const char* name;
  std::vector<MenuEntry> entries;
  bool devtools;
  std::vector<std::size_t> kept;
};

// A separator stays only between two kept entries, and of several in a row of dropped entries the
// last one stays. In "text field", index 4 is kept because SelectAll follows at 5, and index 6
// goes because only an Other comes after it. In "a group that is all gone", the separators at 1
// and 4 enclose two dropped entries, and 4 is the one kept.
TEST(ContextMenu, KeepsEditingCommandsAndTheSeparatorsBetweenThem) {
  const std::vector<MenuCase> cases = {
      {"browsing only", {E::Other, E::Other, E::Separator, E::Other}, false, {}},
      {"empty", {}, true, {}},
      {"text field", {E::Cut, E::Copy, E::Paste, E::Other, E::Separator, E::SelectAll, E::Separator, E::Other},
       false, {0, 1, 2, 4, 5}},
      {"selection", {E::Copy, E::Separator, E::Other}, false, {0}},
      {"inspector with devtools", {E::Other, E::Separator, E::Inspect}, true, {2}},
      {"inspector without devtools", {E::Copy, E::Separator, E::Inspect}, false, {0}},
      {"copy and inspect", {E::Copy, E::Separator, E::Inspect}, true, {0, 1, 2}},
      {"leading and doubled separators", {E::Separator, E::Copy, E::Separator, E::Separator, E::Paste}, false,
       {1, 3, 4}},
      {"a group that is all gone", {E::Copy, E::Separator, E::Other, E::Other, E::Separator, E::SelectAll}, false,
       {0, 4, 5}},
      {"trailing separator", {E::Paste, E::Separator}, false, {0}},
  };
  for (const auto& c : cases) EXPECT_EQ(keptMenuEntries(c.entries, c.devtools), c.kept) << c.name;
}

// Paths and urls are the two expected lists; an address belongs in one of them, not both, and
// keeps its relative order there.
struct DropCase {
  std::vector<std::string> uris;
  std::vector<std::string> paths;
  std::vector<std::string> urls;
};

// A file address becomes a path when its host is absent or "localhost", and its percent escapes
// are decoded: "%20" to a space, "%C3%A9" to the two UTF-8 bytes of one letter. With host
// "fileserver" it stays a url, since "/share/x" alone would name a file on this machine.
// "file:relative" has no absolute path to hand over and stays a url too.
TEST(DroppedItems, LocalFilesArePathsAndTheRestUrls) {
  const std::vector<DropCase> cases = {
      {{"file:///tmp/a%20report.txt"}, {"/tmp/a report.txt"}, {}},
      {{"file://localhost/etc/hostname"}, {"/etc/hostname"}, {}},
      {{"file:///tmp/%C3%A9t%C3%A9"}, {"/tmp/\xC3\xA9t\xC3\xA9"}, {}},
      {{"file://fileserver/share/x"}, {}, {"file://fileserver/share/x"}},
      {{"file:relative"}, {}, {"file:relative"}},
      {{"https://example.com/page"}, {}, {"https://example.com/page"}},
      {{"file:///a", "https://example.com/", "", "file:///b"}, {"/a", "/b"}, {"https://example.com/"}},
      {{}, {}, {}},
  };
  for (const auto& c : cases) {
    const DroppedItems items = sortDroppedUris(c.uris);
    // The last row has no uris, and calling front() on an empty vector is undefined, hence the
    // check before naming the row.
    EXPECT_EQ(items.paths, c.paths) << (c.uris.empty() ? "" : c.uris.front());
    EXPECT_EQ(items.urls, c.urls) << (c.uris.empty() ? "" : c.uris.front());
  }
}

// Comparing parsed JSON makes key order and spacing irrelevant; names, nesting and number values
// have to match. The negative y shows that positions are passed on without clamping.
TEST(DroppedItems, PayloadsHaveTheDocumentedShapes) {
  // Paths come first, then urls. Both are lists of strings, so swapping them would still compile.
  const DroppedItems items{{"/tmp/a"}, {"https://example.com/"}};
  EXPECT_EQ(positionPayload(3, -4), nlohmann::json::parse(R"({"position": {"x": 3, "y": -4}})"));
  EXPECT_EQ(itemsPayload(items, 10, 20), nlohmann::json::parse(R"({"paths": ["/tmp/a"],
      "urls": ["https://example.com/"], "position": {"x": 10, "y": 20}})"));
  // With nothing dropped both keys remain as empty arrays, so a page can loop over them without
  // checking that they exist.
  EXPECT_EQ(itemsPayload({}, 0, 0), nlohmann::json::parse(R"({"paths": [], "urls": [], "position": {"x": 0, "y": 0}})"));
}

}  // namespace
}  // namespace shell::webview

// On a fake system root: for pages the GPU draws, the fallback renderer only
// where NVIDIA's module is loaded; for pages the CPU draws, always; and never
// against the user's own choice, whatever it is.
TEST(DmabufGuard, FallsBackOnNvidiaOrForCpuDrawnPagesUnlessTheUserChose) {
  using shell::webview::needsDmabufFallback;
  // The process id keeps test processes running at the same time out of each other's directory.
  const auto root = std::filesystem::temp_directory_path() / ("dmabuf-guard-" + std::to_string(::getpid()));
  // Clears what an interrupted run with the same process id may have left; a leftover nvidia
  // directory would break the first expectation below.
  std::filesystem::remove_all(root);
  std::filesystem::create_directories(root / "sys/module/i915");
  const std::string rootText = root.string();
  // These two checks have to come before the nvidia directory is made. With i915 alone, the last
  // argument decides: true for pages the GPU draws needs no fallback, false for pages the CPU
  // draws does.
  EXPECT_FALSE(needsDmabufFallback(rootText, std::nullopt, true)) << "another driver";
  EXPECT_TRUE(needsDmabufFallback(rootText, std::nullopt, false)) << "another driver, CPU-drawn pages";
  // From here on the same root looks like a machine with NVIDIA's module loaded.
  std::filesystem::create_directories(root / "sys/module/nvidia");
  // The optional separates a variable that is unset from one that has a value. Both "0" and "1"
  // expect no fallback, so it is the presence of a setting that counts, not what it says.
  struct Case {
    std::optional<std::string> userSetting;
    bool expected;
  };
  // Runs each setting with both ways of drawing, eight checks in total. When unset, the fallback
  // is expected both times; a user setting turns it off even for CPU-drawn pages.
  for (bool gpu : {true, false})
    for (const Case& c : {Case{std::nullopt, true}, Case{"0", false}, Case{"1", false}, Case{"", false}})
      EXPECT_EQ(needsDmabufFallback(rootText, c.userSetting, gpu), c.expected)
          << (c.userSetting ? "set to '" + *c.userSetting + "'" : "unset") << (gpu ? ", GPU" : ", CPU");
  // A root that does not exist counts as having no NVIDIA module and is not an error. The last
  // argument is true because CPU-drawn pages would ask for the fallback regardless of the root.
  EXPECT_FALSE(needsDmabufFallback((root / "missing").string(), std::nullopt, true));
  // Failed EXPECT checks do not leave the test, so the cleanup still runs after them.
  std::filesystem::remove_all(root);
}
