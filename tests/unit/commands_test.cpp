// The agent's command table and its two commands.
#include <gtest/gtest.h>

#include "answer.hpp"

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "lib.hpp"

namespace {

using shell::Json;

using unit_test::Answer;

// Dispatches `name` with `args`; returns whether it was handled and what the
// page received from the dispatcher. The caller's copy of the responder is
// still held when the answers are read: an answer that only its last
// holder's end gave ("unanswered") is not counted as the dispatcher's.
std::pair<bool, std::vector<Answer>> dispatch(const std::string& name, Json args = Json::object()) {
  std::vector<Answer> answers;
  shell::Responder responder([&](bool ok, const Json& v) { answers.push_back({ok, v}); }, "unanswered");
  const bool handled = pellora::dispatch(shell::InvokeRequest{name, std::move(args), "main", "main", responder});
  std::vector<Answer> given = answers;
  // What the shell does with a request the dispatcher did not take.
  if (!handled) responder.reject("not found");
  return {handled, given};
}

class OrganizationEnvironment : public testing::Test {
 protected:
  void set(const std::optional<std::string>& value) {
    if (value) setenv("ORGANIZATION_ID", value->c_str(), 1);
    else unsetenv("ORGANIZATION_ID");
  }
  void TearDown() override { unsetenv("ORGANIZATION_ID"); }
};

TEST_F(OrganizationEnvironment, GetOrganizationIdReturnsTheVariableUnchanged) {
  const Answer notConfigured{false, "ORGANIZATION_ID is not configured"};
  const std::pair<std::optional<std::string>, Answer> cases[] = {
      {"acme", {true, "acme"}},
      {"", {true, ""}},
      {"  acme \t", {true, "  acme \t"}},
      {"\"acme\"", {true, "\"acme\""}},
      {"<b>acme</b>", {true, "<b>acme</b>"}},
      {"Åland Øresund 日本", {true, "Åland Øresund 日本"}},
      {"acme\xff", notConfigured},
      {"\xc3", notConfigured},
      {std::nullopt, notConfigured},
  };
  for (const auto& [value, expected] : cases) {
    SCOPED_TRACE(value.value_or("(unset)"));
    set(value);
    EXPECT_EQ(dispatch("get_organization_id"), (std::pair{true, std::vector<Answer>{expected}}));
  }
}

TEST_F(OrganizationEnvironment, EnvironmentIsReadAtEveryCall) {
  set("first");
  EXPECT_EQ(pellora::getOrganizationId().value(), "first");
  EXPECT_EQ(pellora::getOrganizationId().value(), "first");
  set("second");
  EXPECT_EQ(pellora::getOrganizationId().value(), "second");
}

TEST_F(OrganizationEnvironment, CaptureScreenshotAlwaysFailsWithItsFixedText) {
  for (const auto& value : {std::optional<std::string>("acme"), std::optional<std::string>()}) {
    set(value);
    for (const Json& args : {Json::object(), Json{{"note", "x"}}, Json::array()}) {
      EXPECT_EQ(dispatch("capture_screenshot", args),
                (std::pair{true, std::vector<Answer>{{false, "capture_screenshot is not implemented in this skeleton"}}}));
    }
  }
}

TEST_F(OrganizationEnvironment, ArgumentsAreNeverRead) {
  set("acme");
  for (const Json& args : {Json::object(), Json{{"organization", "other"}}, Json(nullptr), Json{1, 2}}) {
    EXPECT_EQ(dispatch("get_organization_id", args), (std::pair{true, std::vector<Answer>{{true, "acme"}}}));
  }
}

TEST(CommandTable, MatchesNamesExactlyByteForByte) {
  const std::pair<std::string, bool> cases[] = {
      {"get_organization_id", true},
      {"capture_screenshot", true},
      {"GET_ORGANIZATION_ID", false},
      {"Get_organization_id", false},
      {"get_organization_id ", false},
      {" get_organization_id", false},
      {"get_organization", false},
      {"get_organization_i", false},
      {"capture_screenshots", false},
      {std::string("get_organization_id\0", 20), false},
      {"", false},
      {"plugin:window|title", false},
  };
  for (const auto& [name, handled] : cases) {
    SCOPED_TRACE(name);
    auto [wasHandled, answers] = dispatch(name);
    EXPECT_EQ(wasHandled, handled);
    // A name it does not handle is left to the shell: not answered at all.
    EXPECT_EQ(answers.size(), handled ? 1u : 0u);
  }
}

}  // namespace
