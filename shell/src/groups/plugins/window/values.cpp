/*
 * Turns the page's JSON into checked sizes, positions, icons, colours and themes, and turns
 * geometry back into JSON. The object readers share one path: nestedObject finds the object, an
 * Arguments of its own checks the fields, and settle passes a problem outward before a result is
 * returned. An empty result means either null or a reported problem, so callers must ask the outer
 * Arguments which it was. Geometry is converted between GDK's logical pixels and the page's
 * physical ones. The last functions decide from a command's or option's setting and its value
 * whether Wayland refuses it.
 */
#include "plugins/window/values.hpp"

#include <algorithm>
#include <cmath>

namespace shell::plugins::window_values {
namespace {

// Expects logical pixels and scales all four numbers: a 1920 × 1080 monitor at scale 2 is written
// as 3840 × 2160.
Json rectJson(const Rect& rect, int scale) {
  return {{"position", toJson(Position{toPhysical(rect.x, scale), toPhysical(rect.y, scale)})},
          {"size", toJson(Size{toPhysical(rect.width, scale), toPhysical(rect.height, scale)})}};
}

// The object under `key` read with an Arguments of its own; its first
// problem is reported to `outer` under the field's path. Null when the key
// is absent, null, or not an object (the last reported).
const Json* nestedObject(Arguments& outer, std::string_view key) {
  const Json& value = outer.value(key);
  if (value.is_null()) return nullptr;
  if (!value.is_object()) {
    outer.fail("invalid argument `" + std::string(key) + "`: expected an object");
    return nullptr;
  }
  // The pointer is borrowed from the outer arguments and must not be used beyond their life.
  return &value;
}

// False tells the reader to drop what it has read, since the numbers from a failed `inner` mean
// nothing.
bool settle(Arguments& outer, std::string_view key, const Arguments& inner) {
  if (inner.ok()) return true;
  outer.fail(nestedError(key, inner.error()));
  return false;
}

// Names are compared exactly, including case. Adding one here also makes `set_cursor_icon` pass it
// on to the window.
constexpr std::string_view kCursorNames[] = {
    "default",     "none",        "context-menu", "help",        "pointer",      "progress",   "wait",
    "cell",        "crosshair",   "text",         "vertical-text", "alias",      "copy",       "move",
    "no-drop",     "not-allowed", "grab",         "grabbing",    "all-scroll",   "col-resize", "row-resize",
    "n-resize",    "e-resize",    "s-resize",     "w-resize",    "ne-resize",    "nw-resize",  "se-resize",
    "sw-resize",   "ew-resize",   "ns-resize",    "nesw-resize", "nwse-resize",  "zoom-in",    "zoom-out",
};

}  // namespace

int toPhysical(int logical, int scale) { return logical * scale; }

int toLogical(int physical, int scale) {
  // Dividing as double and rounding takes halves away from zero: 101 at scale 2 gives 51 and -101
  // gives -51, where integer division would give 50 and -50. A scale below 1 counts as 1, so
  // nothing is divided by zero.
  return static_cast<int>(std::lround(static_cast<double>(physical) / std::max(scale, 1)));
}

Json toJson(Size size) { return {{"width", size.width}, {"height", size.height}}; }
Json toJson(Position position) { return {{"x", position.x}, {"y", position.y}}; }

Json toJson(const Monitor& monitor) {
  const int scale = monitor.scaleFactor;
  // The monitor's position and size are lifted out to the top level, while the work area keeps
  // them nested and is null where none is known.
  Json area = rectJson(monitor.geometry, scale);
  return {{"name", monitor.name ? Json(*monitor.name) : Json(nullptr)},
          {"position", area["position"]},
          {"size", area["size"]},
          {"workArea", monitor.workArea ? rectJson(*monitor.workArea, scale) : Json(nullptr)},
          {"scaleFactor", static_cast<double>(scale)}};
}

std::optional<std::size_t> monitorContaining(const std::vector<Monitor>& monitors, Position point) {
  for (std::size_t i = 0; i < monitors.size(); ++i) {
    const Rect& g = monitors[i].geometry;
    const int s = monitors[i].scaleFactor;
    // Each monitor is scaled by its own factor, because the point is in physical pixels and the
    // stored geometry is logical.
    const long x = toPhysical(g.x, s), y = toPhysical(g.y, s);
    // The right and bottom edges are excluded: a monitor at x = 0 that is 1920 wide holds 0 to
    // 1919, and 1920 falls to its neighbour. Where monitors overlap, as when mirrored, the first
    // in the list wins.
    if (point.x >= x && point.x < x + toPhysical(g.width, s) && point.y >= y && point.y < y + toPhysical(g.height, s))
      return i;
  }
  return std::nullopt;
}

std::string nestedError(std::string_view parent, const std::string& message) {
  // The parent goes in right after the first backtick: with parent `value`, a problem with `width`
  // becomes one with `value.width`. A message without a backtick is put whole behind the parent's
  // name.
  const auto tick = message.find('`');
  if (tick == std::string::npos) return "invalid argument `" + std::string(parent) + "`: " + message;
  return message.substr(0, tick + 1) + std::string(parent) + "." + message.substr(tick + 1);
}

std::optional<Size> readSize(Arguments& args, std::string_view key) {
  const Json* object = nestedObject(args, key);
  if (object == nullptr) return std::nullopt;
  Arguments inner(*object);
  // Both fields are read before settle looks at the outcome. The lower bound of 1 means that a
  // size of zero is reported and never returned.
  const auto width = inner.integer("width", 1, kMaxLength);
  const auto height = inner.integer("height", 1, kMaxLength);
  if (!settle(args, key, inner)) return std::nullopt;
  return Size{static_cast<int>(width), static_cast<int>(height)};
}

std::optional<Position> readPosition(Arguments& args, std::string_view key) {
  const Json* object = nestedObject(args, key);
  if (object == nullptr) return std::nullopt;
  Arguments inner(*object);
  const auto x = inner.integer("x", kMinCoordinate, kMaxCoordinate);
  const auto y = inner.integer("y", kMinCoordinate, kMaxCoordinate);
  if (!settle(args, key, inner)) return std::nullopt;
  return Position{static_cast<int>(x), static_cast<int>(y)};
}

std::optional<Icon> readIcon(Arguments& args, std::string_view key) {
  const Json* object = nestedObject(args, key);
  if (object == nullptr) return std::nullopt;
  Arguments inner(*object);
  Icon icon;
  icon.width = static_cast<int>(inner.integer("width", 1, kMaxIconSide));
  icon.height = static_cast<int>(inner.integer("height", 1, kMaxIconSide));
  const Json& rgba = inner.value("rgba");
  // Looked at only when both sides were valid, so an earlier problem is not followed by one about
  // the pixels. An absent field and an explicit null both count as missing.
  if (inner.ok() && !rgba.is_array()) inner.fail(rgba.is_null() ? "missing argument `rgba`" : "invalid argument `rgba`: expected an array of bytes");
  if (!settle(args, key, inner)) return std::nullopt;
  // Four bytes a pixel, so 16 × 16 needs 1024. Starting from size_t keeps the product out of int
  // arithmetic.
  const std::size_t expected = std::size_t(icon.width) * icon.height * 4;
  // The icon command copies rows by width and height alone, so it relies on the exact count being
  // enforced here.
  if (rgba.size() != expected) {
    args.fail("invalid argument `" + std::string(key) + ".rgba`: expected " + std::to_string(expected) +
              " bytes (width × height × 4), got " + std::to_string(rgba.size()));
    return std::nullopt;
  }
  icon.rgba.reserve(expected);
  for (const Json& byte : rgba) {
    // The type is tested first because get would throw on a string or null. Reading 64 bits before
    // narrowing lets 256 and -1 be caught instead of wrapping to 0 and 255.
    if (!byte.is_number_integer() || byte.get<std::int64_t>() < 0 || byte.get<std::int64_t>() > 255) {
      args.fail("invalid argument `" + std::string(key) + ".rgba`: expected an array of bytes");
      return std::nullopt;
    }
    icon.rgba.push_back(static_cast<std::uint8_t>(byte.get<std::int64_t>()));
  }
  return icon;
}

std::optional<Rgba> readColour(Arguments& args, std::string_view key) {
  const Json* object = nestedObject(args, key);
  if (object == nullptr) return std::nullopt;
  Arguments inner(*object);
  Rgba colour;
  colour.red = static_cast<std::uint8_t>(inner.integer("red", 0, 255));
  colour.green = static_cast<std::uint8_t>(inner.integer("green", 0, 255));
  colour.blue = static_cast<std::uint8_t>(inner.integer("blue", 0, 255));
  // Alpha is the one optional channel: without it the colour is opaque.
  colour.alpha = static_cast<std::uint8_t>(inner.optionalInteger("alpha", 0, 255).value_or(255));
  if (!settle(args, key, inner)) return std::nullopt;
  return colour;
}

std::optional<Theme> readTheme(Arguments& args, std::string_view key) {
  const auto name = args.optionalString(key);
  // Absent or null returns empty without a problem, whereas an unknown name below returns empty
  // with one.
  if (!name) return std::nullopt;
  if (*name == "light") return Theme::Light;
  if (*name == "dark") return Theme::Dark;
  args.fail("invalid argument `" + std::string(key) + "`: expected \"light\", \"dark\" or null");
  return std::nullopt;
}

const char* themeName(Theme theme) { return theme == Theme::Dark ? "dark" : "light"; }

bool isCursorName(std::string_view name) {
  return std::find(std::begin(kCursorNames), std::end(kCursorNames), name) != std::end(kCursorNames);
}

// The index is more than a match: startResizeDragging casts it to GdkWindowEdge, so the order of
// kResizeDirections must follow that enum.
std::optional<std::size_t> resizeDirection(std::string_view name) {
  for (std::size_t i = 0; i < std::size(kResizeDirections); ++i)
    if (kResizeDirections[i] == name) return i;
  return std::nullopt;
}

bool refusedOnWayland(OnWayland support, const Json& args) {
  // A null value stands in for a missing one, so both are judged alike: NotSupportedUnlessNull
  // lets a request without `value` through.
  static const Json kAbsent;
  const Json* value = &kAbsent;
  if (args.is_object()) {
    auto found = args.find("value");
    if (found != args.end()) value = &*found;
  }
  return valueRefusedOnWayland(support, *value);
}

bool valueRefusedOnWayland(OnWayland support, const Json& value) {
  switch (support) {
    case OnWayland::Works:
      return false;
    case OnWayland::NotSupported:
      return true;
    case OnWayland::NotSupportedForTrue:
      // A value that is not a boolean is not refused here, which leaves its wrong type to the
      // command's own argument check. The same holds for the false case.
      return value.is_boolean() && value.get<bool>();
    case OnWayland::NotSupportedForFalse:
      return value.is_boolean() && !value.get<bool>();
    case OnWayland::NotSupportedUnlessNull:
      return !value.is_null();
  }
  // Reached only for a number outside the enumerators. With no default label, a compiler can warn
  // when a new enumerator lacks its case.
  return false;
}

std::optional<std::string_view> createOptionRefusedOnWayland(const Json& options) {
  if (!options.is_object()) return std::nullopt;
  for (const CreateOption& option : kCreateOptions) {
    // Options the page left out are skipped. The first refused one in table order is returned,
    // whatever order the page wrote them in.
    auto found = options.find(option.name);
    if (found != options.end() && valueRefusedOnWayland(option.onWayland, *found)) return option.name;
  }
  return std::nullopt;
}

}  // namespace shell::plugins::window_values
