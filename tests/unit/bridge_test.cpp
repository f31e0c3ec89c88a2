// The bridge's pure parts: decoding requests, routing them, answering once.
#include <gtest/gtest.h>

#include "answer.hpp"
#include "routed.hpp"

#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "bridge/message.hpp"
#include "bridge/router.hpp"
#include "bridge/transfers.hpp"
#include "plugins/arguments.hpp"

namespace {

using shell::Json;
using shell::bridge::decodeRequest;

TEST(DecodeRequest, TakesTheFrameAndNameAndLeavesTheArgumentsAsText) {
  struct Case {
    std::string text;
    shell::bridge::Frame frame;
    std::string name;
    std::string args;
  };
  const Case cases[] = {
      {"[\"shell://localhost\",\"shell://localhost/\",\"get_organization_id\"]\n{}",
       {"shell://localhost", "shell://localhost/"}, "get_organization_id", "{}"},
      {"[\"null\",\"about:srcdoc\",\"\"]\n{\"a\":[1,2]}", {"null", "about:srcdoc"}, "", "{\"a\":[1,2]}"},
      // Not parsed here: neither nonsense nor a newline in the arguments matters yet.
      {"[\"o\",\"u\",\"x\"]\n{nope\n", {"o", "u"}, "x", "{nope\n"},
      {"[\"o\",\"u\",\"caf\\u00e9 \\ud83d\\ude00\"]\n", {"o", "u"}, "caf\xc3\xa9 \xf0\x9f\x98\x80", ""},
      // Escaped quotes and commas in a name are the name's own, not a field's end.
      {"[\"o\",\"u\",\"a\\\",\\\"b\"]\n{}", {"o", "u"}, "a\",\"b", "{}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto decoded = decodeRequest(c.text);
    ASSERT_TRUE(decoded) << decoded.error();
    EXPECT_EQ(decoded->frame.origin, c.frame.origin);
    EXPECT_EQ(decoded->frame.url, c.frame.url);
    EXPECT_EQ(decoded->name, c.name);
    EXPECT_EQ(decoded->argsText, c.args);
  }
}

TEST(DecodeRequest, RefusesMalformedRequestsWithOneClearMessage) {
  const std::pair<std::string, std::string> cases[] = {
      {"", "invalid invoke request: no arguments"},
      {"[\"o\",\"u\",\"x\"]", "invalid invoke request: no arguments"},
      {"{\n{}", "invalid invoke request: not valid JSON"},
      {"{}\n{}", "invalid invoke request: the command name must be a string"},
      {"[\"o\",\"u\"]\n{}", "invalid invoke request: the command name must be a string"},
      {"[\"o\",\"u\",5]\n{}", "invalid invoke request: the command name must be a string"},
      {"[\"o\",\"u\",\"x\",\"y\"]\n{}", "invalid invoke request: the command name must be a string"},
      {"[\"o\",\"u\",\"a\tb\"]\n{}", "invalid invoke request: not valid JSON"},  // a raw control character
      {"[\"o\",\"u\",\"\\ud800\"]\n{}", "invalid invoke request: not valid JSON"},  // a lone surrogate
  };
  for (const auto& [text, error] : cases) {
    SCOPED_TRACE(text.substr(0, 60));
    auto decoded = decodeRequest(text);
    ASSERT_FALSE(decoded);
    EXPECT_EQ(decoded.error(), error);
  }
}

// The size limit is checked before anything is read: a request one byte
// over it is refused even though its head is malformed, one at the limit
// gets as far as its head.
TEST(DecodeRequest, RefusesTextOverTheSizeLimitUnread) {
  using shell::bridge::kMaxRequestBytes;
  const std::string head = "[\"o\",\"u\",\"x\"]\n";
  const std::pair<std::size_t, std::string> cases[] = {
      {kMaxRequestBytes + 1, shell::bridge::tooLargeMessage()},
      {std::size_t{64} << 20, shell::bridge::tooLargeMessage()},
  };
  for (const auto& [size, error] : cases) {
    auto decoded = decodeRequest(std::string(size, '{'));
    ASSERT_FALSE(decoded);
    EXPECT_EQ(decoded.error(), error);
  }
  std::string atLimit = head + std::string(kMaxRequestBytes - head.size(), ' ');
  auto decoded = decodeRequest(atLimit);
  ASSERT_TRUE(decoded) << decoded.error();
  EXPECT_EQ(decoded->argsText.size(), kMaxRequestBytes - head.size());
  EXPECT_EQ(shell::bridge::tooLargeMessage(),
            "invalid invoke request: larger than the request size limit of 16777216 bytes");
}

TEST(DecodeArguments, ParsesOrRefusesWithOneClearMessage) {
  const std::string deep = std::string(600, '[') + std::string(600, ']');
  const std::string justDeepEnough = std::string(512, '[') + std::string(512, ']');
  struct Case {
    std::string text;
    std::optional<Json> args;
    std::string error;
  };
  const Case cases[] = {
      {"{}", Json::object(), ""},
      {"[1]", Json{1}, ""},  // not judged here: the command decides
      {"null", Json(nullptr), ""},
      {justDeepEnough, Json::parse(justDeepEnough), ""},
      {"", std::nullopt, "invalid invoke request: the arguments are not valid JSON"},
      {"{", std::nullopt, "invalid invoke request: the arguments are not valid JSON"},
      {"{\"a\":\"\\ud800\"}", std::nullopt, "invalid invoke request: the arguments are not valid JSON"},
      {deep, std::nullopt, "invalid invoke request: the arguments are nested deeper than 512 levels"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 60));
    auto decoded = shell::bridge::decodeArguments(c.text);
    ASSERT_EQ(decoded.ok(), c.args.has_value());
    if (decoded) EXPECT_EQ(*decoded, *c.args);
    else EXPECT_EQ(decoded.error(), c.error);
  }
}

TEST(DecodeArguments, PutsBinaryArgumentsInPlaceAsBytes) {
  using Bytes = std::vector<std::uint8_t>;
  struct Case {
    std::string text;
    std::optional<Json> args;
    std::string error;
  };
  const Case cases[] = {
      {"{}", Json{{"rgba", Json::binary({1, 2})}, {"bytes", Json::binary({})}}, ""},
      {R"({"width":2,"rgba":[9]})", Json{{"width", 2}, {"rgba", Json::binary({1, 2})}, {"bytes", Json::binary({})}},
       ""},
      {"[1]", std::nullopt, "invalid invoke request: binary arguments need an arguments object"},
      {"null", std::nullopt, "invalid invoke request: binary arguments need an arguments object"},
      {"{", std::nullopt, "invalid invoke request: the arguments are not valid JSON"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    shell::bridge::Request request{{}, "plugin:image|new", c.text, {{"rgba", Bytes{1, 2}}, {"bytes", Bytes{}}}};
    auto decoded = shell::bridge::decodeArguments(request);
    ASSERT_EQ(decoded.ok(), c.args.has_value());
    if (decoded) EXPECT_EQ(*decoded, *c.args);
    else EXPECT_EQ(decoded.error(), c.error);
  }
}

TEST(Base64, RoundTripsEveryLengthAndRefusesAnythingNotCanonical) {
  using shell::bridge::decodeBase64;
  using shell::bridge::encodeBase64;
  using Bytes = std::vector<std::uint8_t>;
  const struct {
    Bytes bytes;
    std::string text;
  } known[] = {
      {{}, ""}, {{'f'}, "Zg=="}, {{'f', 'o'}, "Zm8="}, {{'f', 'o', 'o'}, "Zm9v"},
      {{0xfb, 0xff, 0xbf}, "+/+/"}, {{0, 0, 0, 0}, "AAAAAA=="},
  };
  for (const auto& c : known) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(encodeBase64(c.bytes), c.text);
    EXPECT_EQ(decodeBase64(c.text), c.bytes);
  }
  Bytes every(256);
  for (std::size_t i = 0; i < every.size(); ++i) every[i] = static_cast<std::uint8_t>(i);
  for (std::size_t length = 0; length <= every.size(); ++length) {
    const Bytes bytes(every.begin(), every.begin() + static_cast<std::ptrdiff_t>(length));
    ASSERT_EQ(decodeBase64(encodeBase64(bytes)), bytes) << length;
  }
  for (const std::string& bad : std::vector<std::string>{"Zg", "Zg=", "Zg===", "=Zg=", "Zm=v", "Zh==", "Zm9=", "Zm 9v", "Zm9v\n", "Zm-_",
                                "Z===", std::string("Zm\0v", 4), "Zm9v===="}) {
    SCOPED_TRACE(testing::PrintToString(bad));
    EXPECT_EQ(decodeBase64(bad), std::nullopt);
  }
}

// A chunk as the private world posts it.
std::string b64(const std::vector<std::uint8_t>& bytes) { return shell::bridge::encodeBase64(bytes); }

TEST(Transfers, AssemblesUploadsAndHandsOutAnswersAChunkAtATime) {
  using shell::bridge::Transfers;
  using Bytes = std::vector<std::uint8_t>;
  constexpr std::size_t kChunk = Transfers::kChunkBytes;
  Transfers transfers;
  // What a pulled chunk decodes to.
  const auto pulled = [&](Transfers::Id id, std::size_t offset) -> std::optional<Bytes> {
    auto text = transfers.pull(id, offset);
    return text ? shell::bridge::decodeBase64(*text) : std::nullopt;
  };

  // An upload of a chunk and a half, in order; taken once, when complete.
  const auto id = transfers.upload(0, b64(Bytes(kChunk, 1)), kChunk + 10);
  ASSERT_TRUE(id) << id.error();
  EXPECT_EQ(transfers.takeUpload(*id), std::nullopt) << "an incomplete upload was handed out";
  const auto again = transfers.upload(*id, b64(Bytes(10, 2)), 0);
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(*again, *id);
  EXPECT_EQ(transfers.heldBytes(), kChunk + 10);
  auto whole = transfers.takeUpload(*id);
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->size(), kChunk + 10);
  EXPECT_EQ((*whole)[kChunk - 1], 1);
  EXPECT_EQ((*whole)[kChunk], 2);
  EXPECT_EQ(transfers.takeUpload(*id), std::nullopt);
  EXPECT_EQ(transfers.heldBytes(), 0u);

  // An answer of two and a bit chunks, pulled in order; gone after its last.
  Bytes answer(2 * kChunk + 3);
  answer[2 * kChunk] = 7;
  const auto offered = transfers.offer(answer);
  ASSERT_TRUE(offered) << offered.error();
  EXPECT_EQ(transfers.pull(*offered, 1), std::nullopt);  // not a chunk's start
  EXPECT_EQ(transfers.pull(*offered, 3 * kChunk), std::nullopt);
  EXPECT_EQ(pulled(*offered, 0)->size(), kChunk);
  EXPECT_EQ(pulled(*offered, kChunk)->size(), kChunk);
  EXPECT_EQ(pulled(*offered, 2 * kChunk), (Bytes{7, 0, 0}));
  EXPECT_EQ(transfers.pull(*offered, 0), std::nullopt);
  EXPECT_EQ(transfers.heldBytes(), 0u);
}

TEST(Transfers, RefusesWhatWouldPassItsBoundsAndForgetsEverythingWhenCleared) {
  using shell::bridge::Transfers;
  using Bytes = std::vector<std::uint8_t>;
  constexpr std::size_t kChunk = Transfers::kChunkBytes;
  constexpr std::size_t kMax = shell::bridge::kMaxBinaryBytes;
  Transfers transfers;
  const auto refused = [&](const shell::Result<Transfers::Id>& id, const std::string& expected) {
    ASSERT_FALSE(id);
    EXPECT_EQ(id.error(), expected);
  };
  refused(transfers.upload(0, b64(Bytes(kChunk + 1)), kChunk + 1), "a chunk larger than " + std::to_string(kChunk) + " bytes");
  refused(transfers.upload(0, b64(Bytes(1)), kMax + 1), "more binary data than a request may carry");
  refused(transfers.upload(0, b64(Bytes(3)), 2), "an upload longer than it said it would be");
  refused(transfers.upload(0, "not base64!", 9), "malformed upload");
  refused(transfers.upload(99, b64(Bytes(1)), 1), "no such upload");

  // Longer than announced: the upload is dropped with its room.
  const auto shortOne = transfers.upload(0, b64(Bytes(1)), 2);
  ASSERT_TRUE(shortOne);
  refused(transfers.upload(*shortOne, b64(Bytes(2)), 0), "an upload longer than it said it would be");
  EXPECT_EQ(transfers.heldBytes(), 0u);

  // Room: two of the largest requests at once, not a third.
  ASSERT_TRUE(transfers.upload(0, b64(Bytes(1)), kMax));
  ASSERT_TRUE(transfers.offer(Bytes(kMax)));
  refused(transfers.upload(0, b64(Bytes(1)), 1), "more binary data under way than a web view may have (134217728 bytes)");
  refused(transfers.offer(Bytes(1)), "more binary data under way than a web view may have (134217728 bytes)");
  transfers.clear();
  EXPECT_EQ(transfers.heldBytes(), 0u);

  // Count: at most so many transfers under way.
  for (std::size_t i = 0; i < Transfers::kMaxUnderWay; ++i) ASSERT_TRUE(transfers.upload(0, b64(Bytes(1)), 2)) << i;
  refused(transfers.upload(0, b64(Bytes(1)), 2), "more binary transfers under way than a web view may have (16)");
  transfers.clear();
  EXPECT_TRUE(transfers.upload(0, b64(Bytes(1)), 2));
}

// Local content is a frame on the page origin in a window whose top-level
// document is on it too; anything else is remote, known by the frame's own
// address (not the top-level document's).
TEST(CallerOrigin, IsLocalOnlyForThePageOriginUnderALocalTopDocument) {
  struct Case {
    shell::bridge::Frame frame;
    std::string top;
    bool local;
  };
  const Case cases[] = {
      {{"shell://localhost", "shell://localhost/"}, "shell://localhost/", true},
      {{"shell://localhost", "about:srcdoc"}, "shell://localhost/index.html", true},  // a same-origin srcdoc frame
      {{"shell://localhost", "shell://localhost/"}, "http://127.0.0.1:8000/", false},
      {{"shell://localhost", "shell://localhost/"}, "", false},
      {{"null", "about:srcdoc"}, "shell://localhost/", false},  // sandboxed
      {{"null", "data:text/html,x"}, "shell://localhost/", false},
      {{"http://127.0.0.1:8000", "http://127.0.0.1:8000/a"}, "shell://localhost/", false},
      {{"shell://localhost.evil", "shell://localhost.evil/"}, "shell://localhost/", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.frame.origin + " " + c.frame.url + " under " + c.top);
    const shell::Origin origin = shell::bridge::callerOrigin(c.frame, c.top);
    EXPECT_EQ(origin.local, c.local);
    EXPECT_EQ(origin.url, c.local ? "" : c.frame.url);
  }
}

TEST(NestingDepth, CountsArraysAndObjectsOutsideStrings) {
  const std::pair<std::string, std::size_t> cases[] = {
      {"1", 0}, {"{}", 1}, {"[[],{}]", 2}, {R"({"a":"[[[["})", 1}, {R"({"a":"\"[[["})", 1}, {"[[[", 3},
  };
  for (const auto& [text, depth] : cases) EXPECT_EQ(shell::bridge::nestingDepth(text), depth) << text;
}

// The argument reader that every group reads a request's arguments with.
TEST(ArgumentsInteger, RefusesFloatsThatInt64CannotHold) {
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  struct Case {
    const char* args;
    std::int64_t min, max;
    std::optional<std::int64_t> expected;
  };
  const Case cases[] = {
      // INT64_MAX written as a float is 2^63, one past what int64 holds.
      {R"({"n":9.223372036854775807e18})", kMin, kMax, std::nullopt},
      {R"({"n":9.223372036854775808e18})", 0, kMax - 1, std::nullopt},
      {R"({"n":1e19})", kMin, kMax, std::nullopt},
      {R"({"n":-9.3e18})", kMin, kMax, std::nullopt},
      // The ends that int64 does hold.
      {R"({"n":-9.223372036854775808e18})", kMin, kMax, kMin},
      {R"({"n":9.2233720368547748e18})", kMin, kMax, 9223372036854774784},
      {R"({"n":9223372036854775807})", kMin, kMax, kMax},
      {R"({"n":7.0})", 0, 255, 7},
  };
  for (const auto& c : cases) {
    const Json args = Json::parse(c.args);
    shell::plugins::Arguments reader(args);
    EXPECT_EQ(reader.optionalInteger("n", c.min, c.max), c.expected) << c.args;
    EXPECT_EQ(reader.ok(), c.expected.has_value()) << c.args;
    if (!c.expected) {
      EXPECT_EQ(reader.error(), "invalid argument `n`: expected a whole number from " + std::to_string(c.min) + " to " +
                                    std::to_string(c.max))
          << c.args;
    }
  }
}

TEST(ArgumentsInteger, ComparesFloatsWithTheBoundsAsWholeNumbers) {
  // 2^53 + 1 as a double is 2^53: a float of 2^53 is below the bound all the same.
  constexpr std::int64_t kAbove = (std::int64_t{1} << 53) + 1;
  const Json args = Json::parse(R"({"n":9007199254740992.0,"m":9007199254740994.0})");
  shell::plugins::Arguments reader(args);
  EXPECT_EQ(reader.optionalInteger("n", kAbove, kAbove + 2), std::nullopt);
  EXPECT_FALSE(reader.ok());
  shell::plugins::Arguments inRange(args);
  EXPECT_EQ(inRange.optionalInteger("m", kAbove, kAbove + 2), kAbove + 1);
  EXPECT_TRUE(inRange.ok());
}

TEST(IsOnOrigin, MatchesTheOriginAndWhatLiesUnderIt) {
  const std::pair<const char*, bool> cases[] = {
      {"shell://localhost", true},          {"shell://localhost/", true},
      {"shell://localhost/index.html", true}, {"shell://localhost?x", true},
      {"shell://localhost#top", true},      {"shell://localhost.evil/", false},
      {"shell://localhost:8080/", false},   {"shell://other/", false},
      {"http://localhost/", false},         {"", false},
      {"about:blank", false},               {"data:text/html,shell://localhost", false},
  };
  for (const auto& [uri, expected] : cases) EXPECT_EQ(shell::bridge::isOnOrigin(uri, "shell://localhost"), expected) << uri;
}

TEST(EncodeAnswer, WrapsTheValueAndNeverFails) {
  EXPECT_EQ(shell::bridge::encodeAnswer(true, "acme"), R"({"ok":true,"value":"acme"})");
  EXPECT_EQ(shell::bridge::encodeAnswer(false, "Command  not found"), R"({"ok":false,"value":"Command  not found"})");
  EXPECT_EQ(shell::bridge::encodeAnswer(true, Json{{"note", "n"}}), R"({"ok":true,"value":{"note":"n"}})");
  EXPECT_EQ(shell::bridge::encodeAnswer(true, std::string("a\xff")), "{\"ok\":true,\"value\":\"a\xef\xbf\xbd\"}");
}

// A small access-control set: plugin:window|title and plugin:tray|new for the window main.
const std::string_view kMain[] = {"main"};
const shell::CommandGrant kLocalMain[] = {{std::nullopt, kMain, {}, std::nullopt}};
const shell::CommandAccess kAllowed[] = {{"plugin:tray|new", kLocalMain}, {"plugin:window|title", kLocalMain}};
const shell::AccessControlSet kAcl{{}, kAllowed, {}, {}, {}, false};

using unit_test::Answer;

class Route : public testing::Test {
 protected:
  Route() {
    plugins.add("window", [this](std::string_view command, shell::InvokeRequest& request) {
      if (command != "title") return false;
      request.responder.resolve("Pellora Bastor");
      return true;
    });
  }

  std::vector<Answer> route(std::string name, bool local = true, std::string window = "main",
                            std::string_view argsText = "{}") {
    std::vector<Answer> answers;
    shell::Responder responder([&](bool ok, const Json& value) { answers.push_back({ok, value}); },
                               "Command " + name + " did not answer");
    shell::bridge::Caller caller{local ? shell::Origin::localContent() : shell::Origin::remote("http://127.0.0.1/"),
                                 window, window};
    shell::bridge::route(kAcl, plugins, handler, {{}, name, argsText}, caller, std::move(responder));
    return answers;
  }

  shell::bridge::PluginTable plugins;
  std::vector<std::string> handled;
  shell::CommandHandler handler = [this](shell::InvokeRequest request) {
    handled.push_back(request.name);
    if (request.name == "answers") {
      request.responder.resolve("yes");
      return true;
    }
    if (request.name == "forgets") return true;  // takes the request but never answers
    if (request.name == "throws") throw std::length_error("the resource table is full");
    if (request.name == "throws-unknown") throw 42;
    if (request.name == "answers-then-throws") {
      request.responder.resolve("yes");
      (void)request.args.at("missing");  // the arguments are an object: nlohmann throws out_of_range
    }
    return false;
  };
};

// A handler that throws has its command rejected, once, by the router; the
// next request is answered as if nothing had happened.
TEST_F(Route, AHandlerThatThrowsIsRejectedAndTheNextRequestAnswered) {
  const std::pair<std::string, Answer> cases[] = {
      {"throws", {false, "internal error: the resource table is full"}},
      {"answers", {true, "yes"}},
      {"throws-unknown", {false, "internal error: an exception of unknown type"}},
      {"answers", {true, "yes"}},
      {"answers-then-throws", {true, "yes"}},
      {"answers", {true, "yes"}},
  };
  for (const auto& [name, answer] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(route(name), std::vector<Answer>{answer});
  }
}

// The same for a handler that runs once large arguments are parsed in the
// background.
TEST_F(Route, AHandlerThatThrowsAfterDeferredParsingIsRejected) {
  std::vector<std::pair<std::function<void()>, std::function<void()>>> deferred;
  const shell::bridge::Defer defer = [&](std::function<void()> work, std::function<void()> then) {
    deferred.emplace_back(std::move(work), std::move(then));
  };
  auto answers = std::make_shared<std::vector<Answer>>();
  const std::string large = "{\"a\":\"" + std::string(shell::bridge::kParseAtOnceBytes, 'x') + "\"}";
  for (const char* name : {"throws", "answers"}) {
    shell::Responder responder([answers](bool ok, const Json& value) { answers->push_back({ok, value}); }, "none");
    shell::bridge::route(kAcl, plugins, handler, {{}, name, large}, {shell::Origin::localContent(), "main", "main"},
                         std::move(responder), defer);
  }
  for (std::size_t next = 0; next < deferred.size(); ++next) {
    auto [work, then] = std::move(deferred[next]);
    work();
    then();
  }
  EXPECT_EQ(*answers, (std::vector<Answer>{{false, "internal error: the resource table is full"}, {true, "yes"}}));
}

// A plugin of the shell that throws, routed as the groups' own tests route
// their commands.
TEST(RouteThrows, APluginThatThrowsIsRejectedAndAnswersTheNextRequest) {
  shell::bridge::PluginTable plugins;
  int calls = 0;
  plugins.add("window", [&](std::string_view, shell::InvokeRequest& request) {
    if (++calls == 1) (void)request.args.at("title").get<std::string>();  // a number: nlohmann's type_error
    request.responder.resolve("Pellora Bastor");
    return true;
  });
  EXPECT_EQ(unit_test::routed(kAcl, plugins, "plugin:window|title", Json{{"title", 5}}),
            (std::vector<Answer>{{false, "internal error: [json.exception.type_error.302] type must be string, but is number"}}));
  EXPECT_EQ(unit_test::routed(kAcl, plugins, "plugin:window|title", Json{{"title", 5}}),
            (std::vector<Answer>{{true, "Pellora Bastor"}}));
}

TEST_F(Route, AnswersEveryRequestExactlyOnce) {
  struct Case {
    std::string name;
    bool local;
    std::string window;
    Answer answer;
  };
  const Case cases[] = {
      {"answers", true, "main", {true, "yes"}},
      {"unknown", true, "main", {false, "Command unknown not found"}},
      {"", true, "main", {false, "Command  not found"}},
      {"forgets", true, "main", {false, "Command forgets did not answer"}},
      {"answers", false, "main", {false, "Command answers not allowed by ACL"}},
      {"plugin:window|title", true, "main", {true, "Pellora Bastor"}},
      {"plugin:window|title", true, "other", {false, "Command plugin:window|title not allowed by ACL"}},
      {"plugin:window|title", false, "main", {false, "Command plugin:window|title not allowed by ACL"}},
      {"plugin:window|set_title", true, "main", {false, "Command plugin:window|set_title not allowed by ACL"}},
      {"plugin:tray|new", true, "main", {false, "plugin tray not found"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name + (c.local ? " local" : " remote") + " in " + c.window);
    EXPECT_EQ(route(c.name, c.local, c.window), std::vector<Answer>{c.answer});
  }
}

// A refused request's arguments are never parsed, so nonsense in them does
// not change its refusal; an admitted one with nonsense is refused as such.
TEST_F(Route, ParsesArgumentsOnlyOnceTheRequestIsAdmitted) {
  const std::string deep = std::string(600, '[') + std::string(600, ']');
  EXPECT_EQ(route("answers", false, "main", "{nope"),
            (std::vector<Answer>{{false, "Command answers not allowed by ACL"}}));
  EXPECT_EQ(route("plugin:window|set_title", true, "main", deep),
            (std::vector<Answer>{{false, "Command plugin:window|set_title not allowed by ACL"}}));
  EXPECT_EQ(route("answers", true, "main", "{nope"),
            (std::vector<Answer>{{false, "invalid invoke request: the arguments are not valid JSON"}}));
  EXPECT_EQ(route("plugin:window|title", true, "main", deep),
            (std::vector<Answer>{{false, "invalid invoke request: the arguments are nested deeper than 512 levels"}}));
  EXPECT_TRUE(handled.empty());
}

// Large arguments are parsed through the defer given (on the application's
// worker threads), small ones at once; refused requests never get that far.
TEST_F(Route, ParsesLargeArgumentsThroughTheDeferOnly) {
  std::vector<std::pair<std::function<void()>, std::function<void()>>> deferred;
  const shell::bridge::Defer defer = [&](std::function<void()> work, std::function<void()> then) {
    deferred.emplace_back(std::move(work), std::move(then));
  };
  auto answers = std::make_shared<std::vector<Answer>>();
  const auto send = [&](const std::string& name, const std::string& argsText) {
    shell::Responder responder([answers](bool ok, const Json& value) { answers->push_back({ok, value}); }, "none");
    shell::bridge::route(kAcl, plugins, handler, {{}, name, argsText}, {shell::Origin::localContent(), "main", "main"},
                         std::move(responder), defer);
  };
  const std::string small = "{\"a\":\"" + std::string(shell::bridge::kParseAtOnceBytes - 8, 'x') + "\"}";
  const std::string large = "{\"a\":\"" + std::string(shell::bridge::kParseAtOnceBytes, 'x') + "\"}";

  send("answers", small);
  EXPECT_TRUE(deferred.empty());
  EXPECT_EQ(*answers, (std::vector<Answer>{{true, "yes"}}));
  send("plugin:window|set_title", large);  // refused: nothing to parse
  EXPECT_TRUE(deferred.empty());
  EXPECT_EQ(answers->back(), (Answer{false, "Command plugin:window|set_title not allowed by ACL"}));

  answers->clear();
  send("answers", large);
  send("answers", large.substr(0, large.size() - 1));  // not valid JSON
  ASSERT_EQ(deferred.size(), 2u);
  EXPECT_TRUE(answers->empty()) << "answered before its arguments were parsed";
  // Run as the worker pool would, including what the runs defer in turn
  // (freeing the parsed arguments).
  for (std::size_t next = 0; next < deferred.size(); ++next) {
    auto [work, then] = std::move(deferred[next]);
    work();
    then();
  }
  EXPECT_EQ(*answers, (std::vector<Answer>{{true, "yes"},
                                           {false, "invalid invoke request: the arguments are not valid JSON"}}));
}

TEST_F(Route, RefusedRequestsNeverReachTheHandler) {
  route("answers", /*local=*/false);
  route("plugin:storage|get");
  EXPECT_TRUE(handled.empty());
  route("answers");
  EXPECT_EQ(handled, std::vector<std::string>{"answers"});
}

// The grants that admitted a request travel with it to the group or the
// handler that answers it; an application command that local content calls
// unchecked carries none.
TEST(RouteGrants, ReachTheGroupOrHandlerThatAnswers) {
  static const std::string_view kAnyWindow[] = {"*"};
  static const shell::CommandGrant kTitleGrants[] = {
      {std::nullopt, kMain, {}, std::nullopt},
      {"https://*.pellora.example/*", kMain, {}, std::uint64_t{1}},
      {"https://docs.pellora.example/*", kAnyWindow, {}, std::uint64_t{2}},
  };
  static const shell::CommandGrant kAppGrants[] = {{"https://docs.pellora.example/*", kMain, {}, std::nullopt}};
  static const shell::CommandAccess kGranted[] = {{"get_organization_id", kAppGrants},
                                                  {"plugin:window|title", kTitleGrants}};
  const shell::AccessControlSet acl{{}, kGranted, {}, {}, {}, false};

  std::optional<std::vector<shell::CommandGrant>> received;  // what the last request carried
  shell::bridge::PluginTable plugins;
  plugins.add("window", [&](std::string_view, shell::InvokeRequest& request) {
    received = request.grants;
    request.responder.resolve(nullptr);
    return true;
  });
  const shell::CommandHandler handler = [&](shell::InvokeRequest request) {
    received = request.grants;
    request.responder.resolve(nullptr);
    return true;
  };

  struct Case {
    std::string key;
    shell::Origin origin;
    std::string window;
    std::optional<std::vector<shell::CommandGrant>> grants;  // none: refused, never reaches either
  };
  const shell::Origin local = shell::Origin::localContent();
  const shell::Origin app = shell::Origin::remote("https://app.pellora.example/");
  const shell::Origin docs = shell::Origin::remote("https://docs.pellora.example/guide?page=2");
  const Case cases[] = {
      {"plugin:window|title", local, "main", std::vector{kTitleGrants[0]}},
      {"plugin:window|title", app, "main", std::vector{kTitleGrants[1]}},
      {"plugin:window|title", docs, "main", std::vector{kTitleGrants[1], kTitleGrants[2]}},
      {"plugin:window|title", docs, "other", std::vector{kTitleGrants[2]}},
      {"plugin:window|title", app, "other", std::nullopt},
      {"plugin:window|title", shell::Origin::remote("https://evil.net/?.pellora.example/"), "main", std::nullopt},
      {"get_organization_id", docs, "main", std::vector{kAppGrants[0]}},
      {"get_organization_id", app, "main", std::nullopt},
      {"get_organization_id", local, "main", std::vector<shell::CommandGrant>{}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key + " from " + (c.origin.local ? "local" : c.origin.url) + " in " + c.window);
    received.reset();
    std::vector<Answer> answers;
    shell::bridge::route(acl, plugins, handler, {{}, c.key, "{}"}, {c.origin, c.window, c.window},
                         shell::Responder([&](bool ok, const Json& value) { answers.push_back({ok, value}); },
                                          "unanswered"));
    EXPECT_EQ(received, c.grants);
    EXPECT_EQ(answers, (std::vector<Answer>{c.grants ? Answer{true, nullptr}
                                                     : Answer{false, shell::notAllowedMessage(c.key)}}));
  }
}

TEST(Responder, AnswersOnceAndRejectsWhenDroppedUnanswered) {
  std::vector<Answer> answers;
  {
    shell::Responder responder([&](bool ok, const Json& v) { answers.push_back({ok, v}); }, "dropped");
    shell::Responder copy = responder;
    copy.resolve(1);
    responder.reject("late");
    EXPECT_TRUE(responder.answered());
  }
  {
    shell::Responder responder([&](bool ok, const Json& v) { answers.push_back({ok, v}); }, "dropped");
    shell::Responder kept = responder;
  }
  EXPECT_EQ(answers, (std::vector<Answer>{{true, 1}, {false, "dropped"}}));
}

}  // namespace
