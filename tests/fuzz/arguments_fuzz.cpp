// Feeds a command's arguments to the argument reader every operation group
// uses: the first byte picks the bounds (whole-number bounds up to the ends
// of int64, number bounds, a byte budget), the rest is the arguments as JSON
// text; every key of the object is then read as each type, by a reader
// that copies and by one that may move bytes out.
// Checks: what a reader returns lies within its bounds and is the value the
// page sent; a value of the right type within the bounds is never refused;
// a refusal leaves an error that names the key; reading never hits
// undefined behaviour (a float at the edge of int64 is refused, not cast).
#include <cmath>
#include <limits>

#include "fuzz_check.hpp"
#include "plugins/arguments.hpp"

using shell::Json;
using shell::plugins::Arguments;

namespace {

constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kExact = std::int64_t{1} << 53;

struct Bounds {
  std::int64_t min, max;
  double low, high;
  std::size_t maxBytes;
};
constexpr Bounds kBounds[] = {
    {kMin, kMax, -1e300, 1e300, 0},           {0, kMax, 0, 1, 1},
    {kMin, 0, -1e6, 1e6, 4},                  {0, 255, 0, 255, 16},
    {-kExact, kExact, -kExact, kExact, 64},   {1, 24, 1, 24, 3},
    {0, 0, 0, 0, 2},                          {kMax - 1, kMax, 0.5, 0.75, 8},
    {kMin, kMin + 1, -1, 1, 32},              {kExact + 1, kExact + 3, 1e-300, 1e300, 1024},
};

bool isWithin(std::int64_t n, const Bounds& b) { return n >= b.min && n <= b.max; }

// Whether the JSON number is a whole number within the bounds, decided
// without converting a double that int64 cannot hold.
bool acceptableInteger(const Json& value, const Bounds& b) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>() <= static_cast<std::uint64_t>(kMax) &&
                                           isWithin(value.get<std::int64_t>(), b);
  if (value.is_number_integer()) return isWithin(value.get<std::int64_t>(), b);
  if (!value.is_number_float()) return false;
  const double d = value.get<double>();
  if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0) || std::floor(d) != d) return false;
  return isWithin(static_cast<std::int64_t>(d), b);
}

bool namesKey(const Arguments& args, const std::string& key) {
  return !args.ok() && args.error().find("`" + key + "`") != std::string::npos;
}

void readEveryWay(Json& object, const std::string& key, const Bounds& b) {
  const Json& value = object[key];
  const bool present = !value.is_null();
  {
    Arguments args(static_cast<const Json&>(object));
    const auto n = args.optionalInteger(key, b.min, b.max);
    if (n) {
      FUZZ_CHECK(args.ok() && isWithin(*n, b));
      FUZZ_CHECK(value.is_number_float() ? value.get<double>() == static_cast<double>(*n)
                                         : value.get<std::int64_t>() == *n);
    }
    FUZZ_CHECK(n.has_value() == (present && acceptableInteger(value, b)));
    if (present && !n) FUZZ_CHECK(namesKey(args, key));
  }
  {
    Arguments args(static_cast<const Json&>(object));
    const auto d = args.optionalNumber(key, b.low, b.high);
    if (d) FUZZ_CHECK(std::isfinite(*d) && *d >= b.low && *d <= b.high && *d == value.get<double>());
    const bool fits = value.is_number() && value.get<double>() >= b.low && value.get<double>() <= b.high;
    FUZZ_CHECK(d.has_value() == fits);
    if (present && !d) FUZZ_CHECK(namesKey(args, key));
  }
  {
    Arguments args(static_cast<const Json&>(object));
    const auto s = args.optionalString(key);
    FUZZ_CHECK(s.has_value() == (value.is_string() && value.get_ref<const std::string&>().size() <= Arguments::kMaxStringBytes));
    if (s) FUZZ_CHECK(*s == value.get_ref<const std::string&>());
    const auto b2 = args.optionalBoolean(key);
    if (b2) FUZZ_CHECK(value.is_boolean() && *b2 == value.get<bool>());
    if (present && !(s || b2)) FUZZ_CHECK(namesKey(args, key));
  }
  {
    Arguments args(static_cast<const Json&>(object));
    const auto bytes = args.optionalBytes(key, b.maxBytes);
    if (bytes) {
      FUZZ_CHECK(args.ok() && bytes->size() <= b.maxBytes);
      FUZZ_CHECK(bytes->size() == (value.is_binary() ? value.get_binary().size() : value.size()));
      if (value.is_array())
        for (std::size_t i = 0; i < bytes->size(); ++i) FUZZ_CHECK(value[i].get<double>() == (*bytes)[i]);
      else
        FUZZ_CHECK(*bytes == static_cast<const std::vector<std::uint8_t>&>(value.get_binary()));
    } else if (present) {
      FUZZ_CHECK(namesKey(args, key));
    }
  }
  {
    // The reader that may move bytes out: afterwards, nothing else read
    // from it, and the bytes are those that were there.
    const Json before = value;
    Arguments args(object);
    const auto bytes = args.optionalBytes(key, b.maxBytes);
    if (bytes && before.is_binary()) FUZZ_CHECK(*bytes == static_cast<const std::vector<std::uint8_t>&>(before.get_binary()));
    const auto required = args.integer(key, b.min, b.max);
    if (args.ok()) FUZZ_CHECK(isWithin(required, b));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const Bounds& bounds = kBounds[data[0] % std::size(kBounds)];
  Json args = Json::parse(fuzzText(data + 1, size - 1), nullptr, /*allow_exceptions=*/false);
  if (args.is_discarded()) return 0;
  {
    Arguments reader(static_cast<const Json&>(args));
    FUZZ_CHECK(reader.ok() == (args.is_object() || args.is_null()));
    const auto missing = reader.string("\x01 not sent");
    FUZZ_CHECK(!reader.ok() && missing.empty());
  }
  if (!args.is_object()) return 0;
  // Bytes as they come beside the text, under a key of their own.
  args["\x01 binary"] = Json::binary(std::vector<std::uint8_t>(data, data + std::min<std::size_t>(size, 40)));
  std::vector<std::string> keys;
  for (const auto& [key, value] : args.items()) keys.push_back(key);
  if (keys.size() > 16) keys.resize(16);
  for (const auto& key : keys) readEveryWay(args, key, bounds);
  return 0;
}
