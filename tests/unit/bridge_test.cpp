// The bridge's pure parts: decoding requests, routing them, answering once.
#include <gtest/gtest.h>

#include "answer.hpp"
#include "routed.hpp"

#include <array>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include "bridge/message.hpp"
#include "bridge/parse_budget.hpp"
#include "channel/sealed_file.hpp"
#include "bridge/router.hpp"
#include "plugins/arguments.hpp"

namespace {

using shell::Json;
using shell::bridge::makeRequest;

// The frame's origin and URL, the name and the arguments should come out of makeRequest exactly as
// they went in. The odd names (empty, non-ASCII, with quotes or a newline) show that a name is
// carried as it is, not trimmed or escaped.
TEST(MakeRequest, TakesTheFrameAndNameAndLeavesTheArgumentsAsText) {
  struct Case {
    std::string name;
    std::string args;
  };
  const Case cases[] = {
      {"get_organization_id", "{}"},
      {"", "{\"a\":[1,2]}"},
      // Not parsed here: neither nonsense nor a newline in the arguments matters yet.
      {"x", "{nope\n"},
      {"caf\xc3\xa9 \xf0\x9f\x98\x80", ""},
      {"a\",\"b\n", "{}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto made = makeRequest({"shell://localhost", "shell://localhost/"}, c.name, c.args);
    ASSERT_TRUE(made) << made.error();
    EXPECT_EQ(made->frame.origin, "shell://localhost");
    EXPECT_EQ(made->frame.url, "shell://localhost/");
    EXPECT_EQ(made->name, c.name);
    EXPECT_EQ(made->argsText, c.args);
    // Comparing the data pointers, not the text, is what proves nothing was copied. It also means
    // the message's text must outlive the request made from it.
    EXPECT_EQ(made->argsText.data(), c.args.data());  // a view of the message's text, not a copy
  }
}

// The limit counts the name and the arguments together, in bytes, and is
// checked before anything is read.
TEST(MakeRequest, RefusesWhatPassesTheSizeLimitOrIsNoUnicodeName) {
  using shell::bridge::kMaxRequestBytes;
  const std::string tooLarge = shell::bridge::tooLargeMessage();
  const std::string notUnicode = "invalid invoke request: the command name is not well-formed Unicode";
  struct Case {
    std::string name;
    std::size_t argsBytes;
    std::string error;  // empty when admitted
  };
  // The first four cases sit on both sides of the limit: one name byte plus limit - 1 argument
  // bytes is exactly the limit and admitted, while a two-byte name with the same arguments is one
  // byte over. The NUL case gives its length, 3, because a plain literal would end at the NUL and
  // test the name "a".
  const Case cases[] = {
      {"x", kMaxRequestBytes - 1, ""},
      {"xy", kMaxRequestBytes - 1, tooLarge},
      {"", kMaxRequestBytes, ""},
      {"", kMaxRequestBytes + 1, tooLarge},
      {std::string(kMaxRequestBytes + 1, 'x'), 0, tooLarge},
      {"\xed\xa0\x80", 2, notUnicode},  // a lone surrogate, as UTF-8 would encode it
      {"get\xff", 2, notUnicode},
      {std::string("a\0b", 3), 2, "invalid invoke request: the command name contains a NUL character"},
  };
  for (const auto& c : cases) {
    // One name is longer than the whole limit, so the trace keeps its first 20 bytes to leave a
    // failure message readable.
    SCOPED_TRACE(c.name.substr(0, 20) + " + " + std::to_string(c.argsBytes));
    // Spaces alone are not a JSON document, which does not matter here: makeRequest counts the
    // argument bytes but does not parse them.
    const std::string args(c.argsBytes, ' ');
    auto made = makeRequest({"o", "u"}, c.name, args);
    if (c.error.empty()) {
      ASSERT_TRUE(made) << made.error();
      EXPECT_EQ(made->argsText.size(), c.argsBytes);
    } else {
      ASSERT_FALSE(made);
      EXPECT_EQ(made.error(), c.error);
    }
  }
  // The cases above compare with tooLargeMessage() itself, so they would pass whatever it said.
  // This line pins its wording and the number in it, 16777216, which is 16 * 1024 * 1024.
  EXPECT_EQ(tooLarge, "invalid invoke request: larger than the request size limit of 16777216 bytes");
}

TEST(DecodeArguments, ParsesOrRefusesWithOneClearMessage) {
  // With a limit of 512 levels, 600 brackets are clearly too deep, while 512 is the deepest text
  // still accepted; 512 passing shows that the limit itself is allowed.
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
      // A string that is not well-formed Unicode, as JSON.stringify escapes it.
      {"{\"a\":\"\\ud800\"}", std::nullopt, "invalid invoke request: the arguments are not well-formed Unicode"},
      {"{\"a\":\"x\\udc00\"}", std::nullopt, "invalid invoke request: the arguments are not well-formed Unicode"},
      {"{\"a\":\"\\ud83d\\ude00\"}", Json{{"a", "\xF0\x9F\x98\x80"}}, ""},
      {"{\"a\":\"\\\\ud800\"}", Json{{"a", "\\ud800"}}, ""},  // an escaped backslash, then text
      {deep, std::nullopt, "invalid invoke request: the arguments are nested deeper than 512 levels"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 60));
    auto decoded = shell::bridge::decodeArguments(c.text);
    // This has to be an ASSERT: the next lines read either the decoded value or the expected one,
    // and both exist only when the two sides agree on success.
    ASSERT_EQ(decoded.ok(), c.args.has_value());
    if (decoded) EXPECT_EQ(*decoded, *c.args);
    else EXPECT_EQ(decoded.error(), c.error);
  }
}

// Here decodeArguments gets a whole request, whose binary parts travel beside the JSON text under
// a name each. The decoder parses the text first and then sets each part as a member of the
// resulting object.
TEST(DecodeArguments, PutsBinaryArgumentsInPlaceAsBytes) {
  using Bytes = std::vector<std::uint8_t>;
  struct Case {
    std::string text;
    std::optional<Json> args;
    std::string error;
  };
  // In the second case the text already has an "rgba" of [9]; the binary part {1, 2} replaces it
  // while "width" stays. An empty part still becomes a member, with no bytes in it. An array or
  // null has no members to set, so valid JSON of those kinds is refused, with a message different
  // from the one for broken JSON.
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
    const Bytes rgba{1, 2}, none;
    shell::bridge::Request request{{}, "plugin:image|new", c.text, {{"rgba", rgba, nullptr}, {"bytes", none, nullptr}}};
    auto decoded = shell::bridge::decodeArguments(request);
    ASSERT_EQ(decoded.ok(), c.args.has_value());
    if (decoded) EXPECT_EQ(*decoded, *c.args);
    else EXPECT_EQ(decoded.error(), c.error);
  }
}

// Two things must both hold for a caller to be local: the frame's own origin is the page origin,
// and the top document lies on it too. Either one failing makes the caller remote.
TEST(CallerOrigin, IsLocalOnlyForThePageOriginUnderALocalTopDocument) {
  struct Case {
    shell::bridge::Frame frame;
    std::string top;
    bool local;
  };
  // The frame's URL does not decide: about:srcdoc is local with the page's origin but remote with
  // the origin "null". An empty top document also counts as not local.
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
  // Siblings share a level, so [[],{}] is 2 and not 3. Brackets inside a string do not count, and
  // an escaped quote does not end the string. The unclosed "[[[" still gives 3: the count needs no
  // valid JSON, so it can be taken before parsing.
  const std::pair<std::string, std::size_t> cases[] = {
      {"1", 0}, {"{}", 1}, {"[[],{}]", 2}, {R"({"a":"[[[["})", 1}, {R"({"a":"\"[[["})", 1}, {"[[[", 3},
  };
  for (const auto& [text, depth] : cases) EXPECT_EQ(shell::bridge::nestingDepth(text), depth) << text;
}

// The bound on what parsing takes must hold for every shape of JSON (or a
// flood of odd JSON passes it), and must not be so loose that ordinary
// large arguments are refused: it is checked against what the allocator
// really hands out for each shape.
TEST(ParsedCost, BoundsWhatParsingTakesForEveryShape) {
  // A sanitizer's allocator is not counted by mallinfo2: there is nothing to
  // hold the bound against, and parsing these megabytes under it takes long.
  const std::size_t unseen = mallinfo2().uordblks + mallinfo2().hblkhd;
  // A 1 MiB block is allocated just to see whether the counters move. If they stay the same,
  // another allocator is at work and the test skips rather than compare the bound with zero.
  const auto probe = std::make_unique<std::array<char, 1 << 20>>();
  asm volatile("" : : "g"(probe.get()) : "memory");  // kept, not elided
  if (mallinfo2().uordblks + mallinfo2().hblkhd == unseen) GTEST_SKIP() << "mallinfo2 does not see this allocator";
  const std::string units[] = {
      "0,", "123456.5,", "true,", "null,", "{},", "[],", R"("",)", R"("abcdefghijklmnopqrstuvwxyz",)",
      R"({"a":0},)", R"({"a key longer than fifteen":"v"},)", "[[[[0]]]],", R"({"a":{"b":[1,{"c":[]}]}},)",
      R"("esc\"aped",)",
  };
  // Each unit is repeated to at least 1 MiB, so that fixed overheads of the allocator vanish next
  // to what the values themselves take.
  for (const std::string& unit : units) {
    std::string text = "[";
    while (text.size() < (1u << 20)) text += unit;
    // Every unit ends in a comma, and the last one is overwritten to close the array: "[0,0,"
    // becomes "[0,0]". A new unit must end in a comma as well, or the text will not parse.
    text.back() = ']';
    // Read after the text is built, so the text's own memory is not counted as taken by parsing.
    const std::size_t before = mallinfo2().uordblks + mallinfo2().hblkhd;
    // The result is put on the heap and kept until after the second reading, so the count includes
    // the top value as well as all it holds.
    auto parsed = std::make_unique<Json>(Json::parse(text));
    const std::size_t taken = mallinfo2().uordblks + mallinfo2().hblkhd - before;
    const std::size_t bound = shell::bridge::parsedCost(text);
    EXPECT_GE(bound, taken) << unit;
    // The lower check protects memory, this one ordinary callers: if a shape really takes 40 MB,
    // its bound must lie between 40 MB and 120 MB.
    EXPECT_LE(bound, 3 * taken) << unit;
  }
}

TEST(ParsedCost, CountsEachValueOnce) {
  // The sums are left written out to show what each part adds: [1, 2] is 16 + 40 for the array and
  // 32 for each element, 120 in all, and the space is free. In the fifth case the escaped quote
  // and the bracket belong to the string and add nothing of their own. The last string is 23 bytes
  // long, and that length is added on top of the 56 a short string costs.
  const std::pair<std::string, std::size_t> cases[] = {
      {"1", 16},
      {"{}", 16 + 72},
      {"[1, 2]", 16 + 40 + 32 + 32},
      {R"({"a": "b"})", 16 + 72 + 96 + 56},
      {R"(["a\"]"])", 16 + 40 + 32 + 56},
      {R"({"k":"a string longer than 15"})", 16 + 72 + 96 + 56 + 23 + 17},
      {"", 0},
  };
  for (const auto& [text, cost] : cases) EXPECT_EQ(shell::bridge::parsedCost(text), cost) << text;
}

// The test follows one budget of 100 through taking, sharing and giving back, so each step depends
// on what the earlier ones still hold.
TEST(ParseBudget, TakesWhatFitsAndGivesItBackWithTheLastHolder) {
  shell::bridge::ParseBudget budget(100);
  auto first = shell::bridge::takeShare(budget, 60);
  ASSERT_TRUE(first);
  // 60 + 41 is one more than the budget, so no share is given.
  EXPECT_FALSE(shell::bridge::takeShare(budget, 41));
  // Added to the 60 in use, the largest size_t would wrap round to 59 and seem to fit. The check
  // must therefore not rest on a plain sum.
  EXPECT_FALSE(shell::bridge::takeShare(budget, std::numeric_limits<std::size_t>::max()));
  // 60 + 40 is exactly the budget, which is allowed. It fits only because the two refusals above
  // took nothing.
  auto second = shell::bridge::takeShare(budget, 40);
  ASSERT_TRUE(second);
  // A second holder of the same share, not a second share: dropping the first leaves 100 in use,
  // and only dropping this one gives the 60 back.
  auto held = first;
  first.reset();
  EXPECT_EQ(budget.used(), 100u);
  held.reset();
  EXPECT_EQ(budget.used(), 40u);
  // The second share still holds 40, so 60 is just what is left.
  EXPECT_TRUE(shell::bridge::takeShare(budget, 60));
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
  // Converted to double, INT64_MAX rounds up to 2^63, so comparing as doubles would let 2^63
  // through, and casting that to int64 is undefined. Just below 2^63 doubles lie 1024 apart, which
  // makes 9223372036854774784 the largest float that can be accepted. Written without a fraction
  // or exponent, INT64_MAX is parsed as an integer and stays exact. A float with no fractional
  // part, such as 7.0, counts as whole.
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
    // A refused value shows in two ways, as no result and as a reader that is no longer ok.
    EXPECT_EQ(reader.ok(), c.expected.has_value()) << c.args;
    if (!c.expected) {
      // The message names the bounds the caller passed, not those of int64, so the second case
      // ends in INT64_MAX - 1.
      EXPECT_EQ(reader.error(), "invalid argument `n`: expected a whole number from " + std::to_string(c.min) + " to " +
                                    std::to_string(c.max))
          << c.args;
    }
  }
}

// The lower bound, 9007199254740993, has no double of its own. Converted to one it becomes
// 9007199254740992, equal to "n", and a value below the bound would pass. Converting the float to
// an integer first keeps the comparison exact.
TEST(ArgumentsInteger, ComparesFloatsWithTheBoundsAsWholeNumbers) {
  // 2^53 + 1 as a double is 2^53: a float of 2^53 is below the bound all the same.
  constexpr std::int64_t kAbove = (std::int64_t{1} << 53) + 1;
  const Json args = Json::parse(R"({"n":9007199254740992.0,"m":9007199254740994.0})");
  shell::plugins::Arguments reader(args);
  EXPECT_EQ(reader.optionalInteger("n", kAbove, kAbove + 2), std::nullopt);
  EXPECT_FALSE(reader.ok());
  // A new reader is used because the first already carries the error for "n", and ok() here should
  // speak for "m" alone.
  shell::plugins::Arguments inRange(args);
  EXPECT_EQ(inRange.optionalInteger("m", kAbove, kAbove + 2), kAbove + 1);
  EXPECT_TRUE(inRange.ok());
}

TEST(IsOnOrigin, MatchesTheOriginAndWhatLiesUnderIt) {
  // Beginning with the origin is not enough: what follows must be nothing, or one of /, ? and #.
  // That keeps out localhost.evil, which shares the prefix, and localhost:8080, which is another
  // origin. The data: URL holds the origin's text, but not at its start.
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

TEST(EncodeAnswer, IsTheValueAsJsonAndNeverFails) {
  EXPECT_EQ(shell::bridge::encodeAnswer("acme"), R"("acme")");
  EXPECT_EQ(shell::bridge::encodeAnswer(Json{{"note", "n"}}), R"({"note":"n"})");
  // By default nlohmann's dump throws on bytes that are not UTF-8. The answer must still go out,
  // so the stray byte \xff is replaced by U+FFFD, the bytes EF BF BD.
  EXPECT_EQ(shell::bridge::encodeAnswer(std::string("a\xff")), "\"a\xef\xbf\xbd\"");
}

// A small access-control set: plugin:window|title and plugin:tray|new for the window main.
const std::string_view kMain[] = {"main"};
const shell::CommandGrant kLocalMain[] = {{std::nullopt, kMain, {}, std::nullopt}};
// The entries are in order of their keys, as an access-control set is expected to be. The tray
// command is granted although the fixture below adds no tray plugin, so that a request can be
// admitted and still find no plugin.
const shell::CommandAccess kAllowed[] = {{"plugin:tray|new", kLocalMain}, {"plugin:window|title", kLocalMain}};
const shell::AccessControlSet kAcl{{}, kAllowed, {}, {}, {}, false};

using unit_test::Answer;

// One plugin and one handler stand behind the router, and the request's name picks how the handler
// behaves. Tests send a request with route() and compare every answer it got; gtest builds a new
// fixture for each test, so `handled` starts empty.
class Route : public testing::Test {
 protected:
  Route() {
    plugins.add("window", [this](std::string_view command, shell::InvokeRequest& request) {
      // Returning false, without answering, tells the router that the plugin does not have this
      // command.
      if (command != "title") return false;
      request.responder.resolve("Pellora Bastor");
      return true;
    });
  }

  // Sends one request without a defer, so all of it happens before the function returns. The
  // result is a list so that a second answer, or none at all, shows up as a difference.
  std::vector<Answer> route(std::string name, bool local = true, std::string window = "main",
                            std::string_view argsText = "{}") {
    std::vector<Answer> answers;
    // The callback writes to a local by reference, which is sound only because nothing is deferred
    // here. The text is the rejection sent if the request is dropped unanswered.
    shell::Responder responder([&](bool ok, const Json& value) { answers.push_back({ok, value}); },
                               "Command " + name + " did not answer");
    shell::bridge::Caller caller{local ? shell::Origin::localContent() : shell::Origin::remote("http://127.0.0.1/"),
                                 window, window};
    // The responder is moved, not copied: a copy kept here would still count as a holder and put
    // off the rejection of an unanswered request until this function ends.
    shell::bridge::route(kAcl, plugins, handler, {{}, name, argsText}, caller, std::move(responder));
    return answers;
  }

  shell::bridge::PluginTable plugins;
  std::vector<std::string> handled;
  shell::CommandHandler handler = [this](shell::InvokeRequest request) {
    // Recorded before anything can throw or return, so an empty `handled` means that no request
    // reached the handler.
    handled.push_back(request.name);
    if (request.name == "answers") {
      request.responder.resolve("yes");
      return true;
    }
    if (request.name == "forgets") return true;  // takes the request but never answers
    if (request.name == "throws") throw std::length_error("the resource table is full");
    // An int has no what(), so the router needs a catch for everything besides the one for
    // std::exception.
    if (request.name == "throws-unknown") throw 42;
    // The answer goes out before the exception, and the rejection that follows the exception must
    // not become a second answer.
    if (request.name == "answers-then-throws") {
      request.responder.resolve("yes");
      (void)request.args.at("missing");  // the arguments are an object: nlohmann throws out_of_range
    }
    // Not a name this handler knows: the router turns this into "Command ... not found".
    return false;
  };
};

// A handler that throws has its command rejected, once, by the router; the
// next request is answered as if nothing had happened.
TEST_F(Route, AHandlerThatThrowsIsRejectedAndTheNextRequestAnswered) {
  // Each throwing request is followed by a plain one, to show that the exception left nothing
  // behind in the router, the plugin table or the handler.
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
  // Stands in for the worker pool: it only queues the pairs, so the test decides when the parsing
  // and the step after it run.
  const shell::bridge::Defer defer = [&](std::function<void()> work, std::function<void()> then) {
    deferred.emplace_back(std::move(work), std::move(then));
  };
  // Shared with the responders' callbacks, which are kept in the queued work and may run long
  // after the loop that made them.
  auto answers = std::make_shared<std::vector<Answer>>();
  // The wrapping {"a":" and "} add 8 bytes, so this text is 8 over the size still parsed at once,
  // and is deferred.
  const std::string large = "{\"a\":\"" + std::string(shell::bridge::kParseAtOnceBytes, 'x') + "\"}";
  for (const char* name : {"throws", "answers"}) {
    shell::Responder responder([answers](bool ok, const Json& value) { answers->push_back({ok, value}); }, "none");
    shell::bridge::route(kAcl, plugins, handler, {{}, name, large}, {shell::Origin::localContent(), "main", "main"},
                         std::move(responder), defer);
  }
  // The loop goes by index and asks for the size each time, because running an entry can add more
  // to the vector, which would break iterators.
  for (std::size_t next = 0; next < deferred.size(); ++next) {
    // The pair is moved out before it runs: if a run adds an entry, the vector may reallocate, and
    // a reference into it would dangle.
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
    // The counter goes up before the throw, so the second, identical request takes the path that
    // answers.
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
  // Local content may call application commands without a grant, so "unknown" gets as far as the
  // handler, while the same kind of call from a remote origin stops at the access check. Plugin
  // commands need a grant even from local content: set_title is refused before the plugin is
  // asked, whereas tray|new is granted and fails later, for want of a plugin. The empty name
  // leaves two spaces in its message.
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
  // The arguments are broken too, but the access refusal is the answer: the check comes before any
  // parsing.
  EXPECT_EQ(route("answers", false, "main", "{nope"),
            (std::vector<Answer>{{false, "Command answers not allowed by ACL"}}));
  EXPECT_EQ(route("plugin:window|set_title", true, "main", deep),
            (std::vector<Answer>{{false, "Command plugin:window|set_title not allowed by ACL"}}));
  EXPECT_EQ(route("answers", true, "main", "{nope"),
            (std::vector<Answer>{{false, "invalid invoke request: the arguments are not valid JSON"}}));
  EXPECT_EQ(route("plugin:window|title", true, "main", deep),
            (std::vector<Answer>{{false, "invalid invoke request: the arguments are nested deeper than 512 levels"}}));
  // Even the admitted request with broken arguments must not get to the handler, since decoding
  // fails first.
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
  // 8 bytes less of filling, for the 8 of wrapping, make this text exactly kParseAtOnceBytes long:
  // the largest size still parsed at once.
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
  // The shortened text is a temporary, gone when this statement ends, while its parsing runs
  // further down. The deferred work must not depend on the caller's text still being there.
  send("answers", large.substr(0, large.size() - 1));  // not valid JSON
  // Both are queued, the broken one as well: that it is not valid JSON comes out only when the
  // work runs.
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
  // This command has no grant in the set, so it is refused although the caller is local.
  route("plugin:storage|get");
  EXPECT_TRUE(handled.empty());
  // The same command sent by an allowed caller does get recorded, which shows that the empty list
  // above was not for want of recording.
  route("answers");
  EXPECT_EQ(handled, std::vector<std::string>{"answers"});
}

// The grants that admitted a request travel with it to the group or the
// handler that answers it; an application command that local content calls
// unchecked carries none.
TEST(RouteGrants, ReachTheGroupOrHandlerThatAnswers) {
  static const std::string_view kAnyWindow[] = {"*"};
  // The three grants differ in URL pattern, windows or last field, so a comparison can tell which
  // of them arrived. The first has no pattern and serves local content; the other two serve remote
  // pages.
  static const shell::CommandGrant kTitleGrants[] = {
      {std::nullopt, kMain, {}, std::nullopt},
      {"https://*.pellora.example/*", kMain, {}, std::uint64_t{1}},
      {"https://docs.pellora.example/*", kAnyWindow, {}, std::uint64_t{2}},
  };
  static const shell::CommandGrant kAppGrants[] = {{"https://docs.pellora.example/*", kMain, {}, std::nullopt}};
  static const shell::CommandAccess kGranted[] = {{"get_organization_id", kAppGrants},
                                                  {"plugin:window|title", kTitleGrants}};
  const shell::AccessControlSet acl{{}, kGranted, {}, {}, {}, false};

  // No value means that neither the group nor the handler was reached, which must stay distinct
  // from being reached with an empty list of grants.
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
  // The guide page under docs matches both patterns, so in main it carries both grants, in the
  // set's order; in another window only the grant for "*" is left. The evil.net URL has
  // .pellora.example/ in its query: a wildcard matched over the whole text would accept it, so the
  // host must be matched by itself.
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
    // Cleared each time, or a refused request would seem to have carried the grants of the one
    // before.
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
    // Copies share one state: the answer given through the copy counts for the original, so the
    // later reject does nothing and answered() is true there too.
    shell::Responder copy = responder;
    copy.resolve(1);
    responder.reject("late");
    EXPECT_TRUE(responder.answered());
  }
  {
    shell::Responder responder([&](bool ok, const Json& v) { answers.push_back({ok, v}); }, "dropped");
    // Two holders go out of scope unanswered, yet one rejection is expected: it comes when the
    // last of them is gone.
    shell::Responder kept = responder;
  }
  EXPECT_EQ(answers, (std::vector<Answer>{{true, 1}, {false, "dropped"}}));
}

}  // namespace

// Large bytes cross as sealed memory files: the receiver maps only a memory
// file sealed against change, of exactly the announced size.
TEST(SealedFile, OnlyASealedMemoryFileOfTheAnnouncedSizeIsMapped) {
  using shell::channel::makeSealedFile;
  using shell::channel::SealedMapping;
  const std::string bytes = "the bytes a page sent";
  struct Case {
    const char* what;
    std::function<int()> open;  // a descriptor the case closes
    std::size_t size;
    bool mapped;
  };
  const auto unsealed = [&] {
    // Sealing is allowed but no seal is set, so this differs from an accepted file only in the
    // missing seals.
    const int fd = memfd_create("unsealed", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    EXPECT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    return fd;
  };
  const auto plainFile = [&] {
    // An array and not a pointer to a literal, because mkstemp writes the name it chose over the
    // X's.
    char path[] = "/tmp/sealed-file-test-XXXXXX";
    const int fd = mkstemp(path);
    // The name goes at once; the open descriptor keeps the file until the case closes it, and
    // nothing stays behind in /tmp.
    unlink(path);
    EXPECT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    return fd;
  };
  const auto pipeEnd = [] {
    int ends[2];
    EXPECT_EQ(pipe(ends), 0);
    close(ends[1]);
    return ends[0];
  };
  // release() hands the descriptor over to the case, which closes it at the end of the loop. The
  // announced size must match exactly, so one byte more or less is refused. An empty file is
  // refused even when sealed and correctly announced, as mmap does not accept a length of zero.
  const Case cases[] = {
      {"sealed, the announced size", [&] { return makeSealedFile(bytes.data(), bytes.size()).release(); }, bytes.size(), true},
      {"sealed, announced larger", [&] { return makeSealedFile(bytes.data(), bytes.size()).release(); }, bytes.size() + 1, false},
      {"sealed, announced smaller", [&] { return makeSealedFile(bytes.data(), bytes.size()).release(); }, bytes.size() - 1, false},
      {"sealed, empty", [&] { return makeSealedFile(bytes.data(), 0).release(); }, 0, false},
      {"a memory file not sealed", unsealed, bytes.size(), false},
      {"a plain file", plainFile, bytes.size(), false},
      {"a pipe", pipeEnd, bytes.size(), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const int fd = c.open();
    ASSERT_GE(fd, 0);
    auto mapping = SealedMapping::map(fd, c.size);
    EXPECT_EQ(mapping.has_value(), c.mapped);
    if (mapping) {
      EXPECT_EQ(std::string(static_cast<const char*>(mapping->data()), mapping->size()), bytes);
      // The mapping is the receiver's own copy: writing to it leaves the file as it was.
      static_cast<char*>(mapping->data())[0] = 'T';
      // Mapping the same descriptor again works because map() leaves it open, and this fresh
      // mapping shows what the file itself holds.
      auto again = SealedMapping::map(fd, c.size);
      ASSERT_TRUE(again);
      EXPECT_EQ(static_cast<const char*>(again->data())[0], 't');
      // And nobody can change the file any more.
      EXPECT_EQ(write(fd, "x", 1), -1);
    }
    // The descriptor still belongs to the caller, mapped or not. Closing it while a mapping is
    // alive is fine, since a mapping does not need its descriptor.
    close(fd);
  }
}
