/*
 * Turns a command's JSON arguments into checked C++ values and remembers the first thing that was
 * wrong. Each typed reader looks its key up through `find`, checks type and range, and on a
 * mismatch records an error and returns an empty or zero value rather than throwing. The required
 * readers add a missing-argument error and then delegate to their optional counterparts. Because a
 * failed read still yields a value, callers read what they need and then test `ok()` before using
 * any of it.
 */
#include "plugins/arguments.hpp"

#include <cmath>

namespace shell::plugins {
namespace {

const Json kNull;

// Trims the six decimals that `std::to_string` writes: 0.5 becomes "0.500000" and then "0.5", and
// 1000000 loses its zeros and the point but keeps its own zeros, since the loop stops at the
// point.
std::string formatNumber(double value) {
  std::string text = std::to_string(value);
  while (text.find('.') != std::string::npos && (text.back() == '0' || text.back() == '.')) {
    const bool dot = text.back() == '.';
    text.pop_back();
    if (dot) break;
  }
  return text;
}

}  // namespace

// Only a reference is kept, so the JSON must outlive the reader. Null is accepted and behaves like
// an object with no keys.
Arguments::Arguments(const Json& args) : args_(args) {
  if (!args_.is_object() && !args_.is_null()) error_ = "invalid arguments: expected an object";
}

// The cast selects the const constructor; without it the call would delegate to itself. This
// overload alone sets `movable_`, which is what makes the `const_cast` in `optionalBytes`
// legitimate.
Arguments::Arguments(Json& args) : Arguments(static_cast<const Json&>(args)) { movable_ = true; }

// An explicit null counts as absent, so for optional readers `{"x": null}` and `{}` mean the same,
// and required readers report both as missing.
const Json* Arguments::find(std::string_view key) const {
  if (!args_.is_object()) return nullptr;
  auto it = args_.find(key);
  if (it == args_.end() || it->is_null()) return nullptr;
  return &*it;
}

const Json& Arguments::value(std::string_view key) const {
  const Json* found = find(key);
  return found != nullptr ? *found : kNull;
}

void Arguments::fail(std::string message) {
  // Later problems are dropped, so the order in which a command reads its arguments decides which
  // error is reported.
  if (error_.empty()) error_ = std::move(message);
}

void Arguments::invalid(std::string_view key, std::string_view expected) {
  fail("invalid argument `" + std::string(key) + "`: expected " + std::string(expected));
}

std::optional<std::string> Arguments::optionalString(std::string_view key) {
  const Json* found = find(key);
  if (found == nullptr) return std::nullopt;
  if (!found->is_string()) {
    invalid(key, "a string");
    return std::nullopt;
  }
  const auto& text = found->get_ref<const std::string&>();
  if (text.size() > kMaxStringBytes) {
    invalid(key, "a string of at most " + std::to_string(kMaxStringBytes) + " bytes");
    return std::nullopt;
  }
  return text;
}

std::string Arguments::string(std::string_view key) {
  if (find(key) == nullptr) {
    fail("missing argument `" + std::string(key) + "`");
    return {};
  }
  return optionalString(key).value_or("");
}

std::optional<double> Arguments::optionalNumber(std::string_view key, double min, double max) {
  const Json* found = find(key);
  if (found == nullptr) return std::nullopt;
  if (!found->is_number()) {
    invalid(key, "a number");
    return std::nullopt;
  }
  const double number = found->get<double>();
  // NaN compares false with both bounds and would slip through the range test, hence the separate
  // finiteness check.
  if (!std::isfinite(number) || number < min || number > max) {
    invalid(key, "a number from " + formatNumber(min) + " to " + formatNumber(max));
    return std::nullopt;
  }
  return number;
}

double Arguments::number(std::string_view key, double min, double max) {
  if (find(key) == nullptr) {
    fail("missing argument `" + std::string(key) + "`");
    return 0;
  }
  // The fallback 0 may lie outside `min` to `max`; it only stands in after an error has been
  // recorded.
  return optionalNumber(key, min, max).value_or(0);
}

std::optional<std::int64_t> Arguments::optionalInteger(std::string_view key, std::int64_t min, std::int64_t max) {
  const Json* found = find(key);
  if (found == nullptr) return std::nullopt;
  const std::string range = "a whole number from " + std::to_string(min) + " to " + std::to_string(max);
  if (found->is_number_integer()) {
    // Checked before the conversion to int64, which would wrap: 2^64 - 1 would turn into -1 and
    // pass a range that starts at -1.
    if (found->is_number_unsigned() && found->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) {
      invalid(key, range);
      return std::nullopt;
    }
    const auto number = found->get<std::int64_t>();
    if (number >= min && number <= max) return number;
  } else if (found->is_number_float()) {
    // Converted only when int64 holds it: from -2^63 up to, not including,
    // 2^63 (INT64_MAX as a double rounds up to 2^63, which it does not
    // hold). The bounds are then compared exactly, as integers.
    const double number = found->get<double>();
    constexpr double kTwoTo63 = 9223372036854775808.0;
    // The range test must precede the cast, as converting a double that int64 cannot hold is
    // undefined. So 3.0 is accepted as 3, while 3.5 falls through to the error.
    if (std::isfinite(number) && std::floor(number) == number && number >= -kTwoTo63 && number < kTwoTo63) {
      const auto whole = static_cast<std::int64_t>(number);
      if (whole >= min && whole <= max) return whole;
    }
  }
  invalid(key, range);
  return std::nullopt;
}

std::int64_t Arguments::integer(std::string_view key, std::int64_t min, std::int64_t max) {
  if (find(key) == nullptr) {
    fail("missing argument `" + std::string(key) + "`");
    return 0;
  }
  return optionalInteger(key, min, max).value_or(0);
}

std::optional<bool> Arguments::optionalBoolean(std::string_view key) {
  const Json* found = find(key);
  if (found == nullptr) return std::nullopt;
  if (!found->is_boolean()) {
    invalid(key, "true or false");
    return std::nullopt;
  }
  return found->get<bool>();
}

bool Arguments::boolean(std::string_view key) {
  if (find(key) == nullptr) {
    fail("missing argument `" + std::string(key) + "`");
    return false;
  }
  return optionalBoolean(key).value_or(false);
}

std::optional<std::vector<std::uint8_t>> Arguments::optionalBytes(std::string_view key, std::size_t maxBytes) {
  const Json* found = find(key);
  if (found == nullptr) return std::nullopt;
  if (found->is_binary()) {
    // The size is checked before anything is moved, so a refused value stays intact in the
    // arguments. An accepted one is moved out when `movable_` is set, so the same key should be
    // read only once.
    if (found->get_binary().size() > maxBytes) {
      invalid(key, "at most " + std::to_string(maxBytes) + " bytes");
      return std::nullopt;
    }
    // Bytes that came as bytes are taken as they are, without a copy when
    // the arguments are the reader's to take from.
    if (movable_) return std::move(const_cast<Json*>(found)->get_binary());
    return std::vector<std::uint8_t>(found->get_binary());
  }
  if (!found->is_array()) {
    invalid(key, "an array of whole numbers from 0 to 255");
    return std::nullopt;
  }
  // Refusing by element count first keeps an oversized array from causing a reservation or a walk
  // over its elements.
  if (found->size() > maxBytes) {
    invalid(key, "an array of at most " + std::to_string(maxBytes) + " bytes");
    return std::nullopt;
  }
  std::vector<std::uint8_t> bytes;
  bytes.reserve(found->size());
  for (const Json& element : *found) {
    // A whole float such as 7.0 is a byte too.
    const double number = element.is_number() ? element.get<double>() : -1;
    // Non-numbers arrive here as -1 and fail the lower bound. The condition is written as a
    // negated whole so that NaN fails it too; 256 and 1.5 are refused the same way.
    if (!(number >= 0 && number <= 255 && std::floor(number) == number)) {
      invalid(key, "an array of whole numbers from 0 to 255");
      return std::nullopt;
    }
    bytes.push_back(static_cast<std::uint8_t>(number));
  }
  return bytes;
}

std::vector<std::uint8_t> Arguments::bytes(std::string_view key, std::size_t maxBytes) {
  if (find(key) == nullptr) {
    fail("missing argument `" + std::string(key) + "`");
    return {};
  }
  return optionalBytes(key, maxBytes).value_or(std::vector<std::uint8_t>{});
}

}  // namespace shell::plugins
