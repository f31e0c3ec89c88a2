// The bridge's pure parts: decoding requests, routing them, answering once.
#include <gtest/gtest.h>

#include "answer.hpp"

#include <string>
#include <vector>

#include "bridge/message.hpp"
#include "bridge/router.hpp"

namespace {

using shell::Json;
using shell::bridge::decodeRequest;

TEST(DecodeRequest, TakesTheNameTokenAndArguments) {
  struct Case {
    std::string text;
    std::string name;
    std::string token;
    Json args;
  };
  const Case cases[] = {
      {R"({"token":"t","name":"get_organization_id","args":{}})", "get_organization_id", "t", Json::object()},
      {R"({"name":"x"})", "x", "", Json::object()},  // no args: an empty object
      {R"({"name":"","args":{"a":[1,2]}})", "", "", Json{{"a", {1, 2}}}},
      {R"({"name":"x","args":[1]})", "x", "", Json{1}},  // not read here: the command decides
      {R"({"name":"x","args":null,"token":7})", "x", "", Json(nullptr)},  // a token that is no string is none
      {R"({"name":"caf\u00e9 \ud83d\ude00"})", "caf\xc3\xa9 \xf0\x9f\x98\x80", "", Json::object()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto decoded = decodeRequest(c.text);
    ASSERT_TRUE(decoded.request) << decoded.error;
    EXPECT_EQ(decoded.request->name, c.name);
    EXPECT_EQ(decoded.request->token, c.token);
    EXPECT_EQ(decoded.request->args, c.args);
  }
}

TEST(DecodeRequest, RefusesMalformedRequestsWithOneClearMessage) {
  const std::string deep = std::string(600, '[') + std::string(600, ']');
  const std::pair<std::string, std::string> cases[] = {
      {"", "invalid invoke request: not valid JSON"},
      {"{", "invalid invoke request: not valid JSON"},
      {"[]", "invalid invoke request: not an object"},
      {"\"get_organization_id\"", "invalid invoke request: not an object"},
      {"{}", "invalid invoke request: the command name must be a string"},
      {R"({"name":5})", "invalid invoke request: the command name must be a string"},
      {R"({"name":null})", "invalid invoke request: the command name must be a string"},
      {R"({"name":"\ud800"})", "invalid invoke request: not valid JSON"},  // a lone surrogate
      {"{\"name\":\"x\",\"args\":" + deep + "}",
       "invalid invoke request: the arguments are nested deeper than 512 levels"},
  };
  for (const auto& [text, error] : cases) {
    SCOPED_TRACE(text.substr(0, 60));
    auto decoded = decodeRequest(text);
    EXPECT_FALSE(decoded.request);
    EXPECT_EQ(decoded.error, error);
  }
}

TEST(NestingDepth, CountsArraysAndObjectsOutsideStrings) {
  const std::pair<std::string, std::size_t> cases[] = {
      {"1", 0}, {"{}", 1}, {"[[],{}]", 2}, {R"({"a":"[[[["})", 1}, {R"({"a":"\"[[["})", 1}, {"[[[", 3},
  };
  for (const auto& [text, depth] : cases) EXPECT_EQ(shell::bridge::nestingDepth(text), depth) << text;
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

  std::vector<Answer> route(std::string name, bool local = true, std::string window = "main") {
    std::vector<Answer> answers;
    shell::Responder responder([&](bool ok, const Json& value) { answers.push_back({ok, value}); },
                               "Command " + name + " did not answer");
    shell::bridge::Caller caller{local ? shell::Origin::localContent() : shell::Origin::remote("http://127.0.0.1/"),
                                 window, window};
    shell::bridge::route(kAcl, plugins, handler, {"", name, Json::object()}, caller, std::move(responder));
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
    return false;
  };
};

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

TEST_F(Route, RefusedRequestsNeverReachTheHandler) {
  route("answers", /*local=*/false);
  route("plugin:storage|get");
  EXPECT_TRUE(handled.empty());
  route("answers");
  EXPECT_EQ(handled, std::vector<std::string>{"answers"});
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
