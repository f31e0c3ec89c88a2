// A new window's settings as a page describes them.
#include <algorithm>

#include "plugins/window/values.hpp"

namespace shell::plugins::window_values {
namespace {

// Labels name windows in capabilities' patterns: keep them to the
// characters those patterns are written in.
bool isLabel(const std::string& label) {
  // The size is counted in bytes, and the ranges are spelled out so that the answer does not
  // depend on the locale. An empty label is refused.
  return !label.empty() && label.size() <= 128 && std::all_of(label.begin(), label.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
           c == '/' || c == ':';
  });
}

// When the read yields no value the flag is left untouched, so the default set in WindowSettings
// stands.
void readFlag(Arguments& args, const char* key, bool& flag) {
  if (auto value = args.optionalBoolean(key)) flag = *value;
}

void readLength(Arguments& args, const char* key, double& length) {
  if (auto value = args.optionalNumber(key, 1, kMaxLength)) length = *value;
}

// For lengths that may stay unset: no value leaves the optional as it was, with no limit made up
// here.
void readLength(Arguments& args, const char* key, std::optional<double>& length) {
  if (auto value = args.optionalNumber(key, 1, kMaxLength)) length = *value;
}

void readFlags(Arguments& in, WindowSettings& s) {
  readFlag(in, "center", s.center);
  readFlag(in, "resizable", s.resizable);
  readFlag(in, "maximizable", s.maximizable);
  readFlag(in, "minimizable", s.minimizable);
  readFlag(in, "closable", s.closable);
  readFlag(in, "fullscreen", s.fullscreen);
  readFlag(in, "maximized", s.maximized);
  readFlag(in, "visible", s.visible);
  readFlag(in, "focus", s.focus);
  readFlag(in, "focusable", s.focusable);
  readFlag(in, "decorations", s.decorations);
  readFlag(in, "alwaysOnTop", s.alwaysOnTop);
  readFlag(in, "alwaysOnBottom", s.alwaysOnBottom);
  readFlag(in, "visibleOnAllWorkspaces", s.visibleOnAllWorkspaces);
  readFlag(in, "skipTaskbar", s.skipTaskbar);
}

void readGeometry(Arguments& in, WindowSettings& s) {
  readLength(in, "width", s.width);
  readLength(in, "height", s.height);
  readLength(in, "minWidth", s.minWidth);
  readLength(in, "minHeight", s.minHeight);
  readLength(in, "maxWidth", s.maxWidth);
  readLength(in, "maxHeight", s.maxHeight);
  s.x = in.optionalNumber("x", kMinCoordinate, kMaxCoordinate);
  s.y = in.optionalNumber("y", kMinCoordinate, kMaxCoordinate);
  // A position needs both halves: `x` alone fails with "missing argument `y`". Checking ok() first
  // keeps an earlier failure from being followed by this one.
  if (in.ok() && s.x.has_value() != s.y.has_value()) in.fail("missing argument `" + std::string(s.x ? "y" : "x") + "`");
}

}  // namespace

std::optional<WindowSettings> readWindowSettings(Arguments& args, std::string_view key) {
  const Json& object = args.value(key);
  if (!object.is_object()) {
    // Null is reported as missing, and any other non-object as the wrong type.
    args.fail(object.is_null() ? "missing argument `" + std::string(key) + "`"
                               : "invalid argument `" + std::string(key) + "`: expected an object");
    return std::nullopt;
  }
  // The nested object gets its own Arguments, so the readers below use bare field names and their
  // failures collect in `in`, not in `args`.
  Arguments in(object);
  WindowSettings s;
  s.label = in.string("label");
  // The label's form is judged only if reading it succeeded, so a missing label keeps its own
  // message.
  if (in.ok() && !isLabel(s.label))
    in.fail("invalid argument `label`: expected 1 to 128 letters, digits, `-`, `_`, `/` or `:`");
  s.title = in.optionalString("title").value_or("");
  s.url = in.optionalString("url").value_or("index.html");
  s.parent = in.optionalString("parent");
  s.theme = readTheme(in, "theme");
  readGeometry(in, s);
  readFlags(in, s);
  // One check covers all the reads above, which run on after a failure; the half-filled settings
  // are then dropped. The error has to be handed to `args`, with `key` put before the field's
  // name, or the caller would not see it.
  if (!in.ok()) {
    args.fail(nestedError(key, in.error()));
    return std::nullopt;
  }
  return s;
}

}  // namespace shell::plugins::window_values
