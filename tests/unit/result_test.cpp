// The one result type of fallible operations: a value or an error text.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "shell/invoke.hpp"
#include "shell/result.hpp"

namespace {

using shell::failure;
using shell::Result;

// A made-up fallible operation: the length of a name, refused when empty or long.
Result<std::size_t> lengthOf(const std::string& name) {
  if (name.empty()) return failure("no name");
  if (name.size() > 8) return failure("name `" + name + "` is longer than 8 bytes");
  return name.size();
}

// One that passes a failure of another type on.
Result<std::string> shout(const std::string& name) {
  auto length = lengthOf(name);
  if (!length) return failure(length.error());
  return name + std::string(*length, '!');
}

Result<void> check(bool fine) {
  if (!fine) return failure("not fine");
  return {};
}

TEST(Result, HoldsAValueOrTheErrorOfTheOperation) {
  struct Case {
    std::string name;
    bool ok;
    std::string shouted;  // when ok
    std::string error;    // when not
  };
  const Case cases[] = {
      {"a", true, "a!", ""},
      {"eight888", true, "eight888!!!!!!!!", ""},
      {"", false, "", "no name"},
      {"ninebytes", false, "", "name `ninebytes` is longer than 8 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("`" + c.name + "`");
    const Result<std::string> result = shout(c.name);
    EXPECT_EQ(result.ok(), c.ok);
    EXPECT_EQ(static_cast<bool>(result), c.ok);
    if (c.ok) {
      EXPECT_EQ(*result, c.shouted);
      EXPECT_EQ(result.value(), c.shouted);
      EXPECT_EQ(result->size(), c.shouted.size());
      EXPECT_EQ(result.value_or("fallback"), c.shouted);
      EXPECT_THROW((void)result.error(), std::logic_error);
    } else {
      EXPECT_EQ(result.error(), c.error);
      EXPECT_EQ(result.value_or("fallback"), "fallback");
      EXPECT_THROW((void)result.value(), std::logic_error);
      EXPECT_THROW((void)*result, std::logic_error);
      EXPECT_THROW((void)result->size(), std::logic_error);
    }
  }
}

TEST(Result, VoidIsASuccessOrAFailure) {
  const Result<void> fine = check(true);
  EXPECT_TRUE(fine.ok());
  EXPECT_TRUE(fine);
  EXPECT_NO_THROW(fine.value());
  EXPECT_THROW((void)fine.error(), std::logic_error);

  const Result<void> refused = check(false);
  EXPECT_FALSE(refused.ok());
  EXPECT_FALSE(refused);
  EXPECT_EQ(refused.error(), "not fine");
  EXPECT_THROW(refused.value(), std::logic_error);

  // An empty text is still a failure: the flag, not the text, says so.
  const Result<void> empty = failure("");
  EXPECT_FALSE(empty.ok());
  EXPECT_EQ(empty.error(), "");
  const Result<int> emptyInt = failure("");
  EXPECT_FALSE(emptyInt.ok());
  EXPECT_EQ(emptyInt.error(), "");
}

TEST(Result, MovesItsValueOut) {
  Result<std::unique_ptr<int>> owned = std::make_unique<int>(7);
  ASSERT_TRUE(owned);
  std::unique_ptr<int> taken = *std::move(owned);
  ASSERT_NE(taken, nullptr);
  EXPECT_EQ(*taken, 7);

  Result<std::vector<int>> numbers = std::vector<int>{1, 2, 3};
  numbers->push_back(4);
  (*numbers)[0] = 0;
  const std::vector<int> moved = std::move(numbers).value();
  EXPECT_EQ(moved, (std::vector<int>{0, 2, 3, 4}));

  Result<std::string> text = std::string(64, 'x');
  EXPECT_EQ(std::move(text).value_or(""), std::string(64, 'x'));
}

// A text that is the value and a text that is the error are told apart, and
// a JSON value holds whatever it is given, a string included.
TEST(Result, KeepsValuesThatLookLikeErrors) {
  const Result<std::string> value = std::string("not found");
  EXPECT_TRUE(value.ok());
  EXPECT_EQ(*value, "not found");
  const Result<std::string> error = failure("not found");
  EXPECT_FALSE(error.ok());

  const Result<shell::Json> text = shell::Json("failure");
  ASSERT_TRUE(text.ok());
  EXPECT_EQ(*text, shell::Json("failure"));
  const Result<shell::Json> object = shell::Json{{"a", 1}};
  ASSERT_TRUE(object.ok());
  EXPECT_EQ((*object)["a"], 1);
  const Result<shell::Json> refused = failure("invalid");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "invalid");
}

TEST(Result, DefaultsToASuccessWithADefaultValue) {
  const Result<int> zero;
  ASSERT_TRUE(zero.ok());
  EXPECT_EQ(*zero, 0);
  const Result<std::shared_ptr<int>> none;
  ASSERT_TRUE(none.ok());
  EXPECT_EQ(*none, nullptr);
  static_assert(!std::is_default_constructible_v<Result<std::reference_wrapper<int>>>);
}

// Only a value or a failure becomes a Result; a failure is never mistaken
// for a value, whatever the value's type takes.
static_assert(std::is_convertible_v<shell::Failure, Result<std::string>>);
static_assert(std::is_convertible_v<shell::Failure, Result<shell::Json>>);
static_assert(std::is_convertible_v<shell::Failure, Result<void>>);
static_assert(std::is_convertible_v<const char*, Result<std::string>>);
static_assert(!std::is_convertible_v<std::string, Result<int>>);
static_assert(!std::is_convertible_v<int, Result<void>>);

}  // namespace
