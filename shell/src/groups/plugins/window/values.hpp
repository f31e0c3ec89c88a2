// The window group's values that need no display: sizes, positions and
// monitors as the page sees them (physical pixels), and the checked reading
// of the structured arguments its setters take.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plugins/arguments.hpp"
#include "shell/configuration.hpp"
#include "shell/invoke.hpp"

namespace shell::plugins::window_values {

// X11 keeps window coordinates in 16 bits.
inline constexpr std::int64_t kMaxLength = 32767;
inline constexpr std::int64_t kMinCoordinate = -32768;
inline constexpr std::int64_t kMaxCoordinate = 32767;
inline constexpr std::int64_t kMaxIconSide = 1024;

struct Size {
  int width = 0;
  int height = 0;
  bool operator==(const Size&) const = default;
};

struct Position {
  int x = 0;
  int y = 0;
  bool operator==(const Position&) const = default;
};

// A rectangle in GDK's logical pixels.
struct Rect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

struct Monitor {
  std::optional<std::string> name;
  Rect geometry;                 // logical
  std::optional<Rect> workArea;  // logical; none where the display server does not tell it
  int scaleFactor = 1;
};

int toPhysical(int logical, int scale);
// Rounded to the nearest logical pixel.
int toLogical(int physical, int scale);

Json toJson(Size size);
Json toJson(Position position);
Json toJson(const Monitor& monitor);  // physical pixels; workArea null when unknown

// The monitor whose area holds the physical point, if any.
std::optional<std::size_t> monitorContaining(const std::vector<Monitor>& monitors, Position point);

// An Arguments message about a field of a nested object, named after its
// path: "missing argument `width`" under "value" becomes "missing argument
// `value.width`".
std::string nestedError(std::string_view parent, const std::string& message);

// {width, height} (from 1 to kMaxLength) under `key`; a failure goes to `args`.
std::optional<Size> readSize(Arguments& args, std::string_view key);
// {x, y} (kMinCoordinate to kMaxCoordinate) under `key`.
std::optional<Position> readPosition(Arguments& args, std::string_view key);

struct Icon {
  std::vector<std::uint8_t> rgba;
  int width = 0;
  int height = 0;
};
// {rgba: [bytes], width, height} under `key`, with exactly width*height*4 bytes.
std::optional<Icon> readIcon(Arguments& args, std::string_view key);

// {red, green, blue, alpha?} (0 to 255; alpha defaults to 255) under `key`.
std::optional<Rgba> readColour(Arguments& args, std::string_view key);

// "light" or "dark" under `key`; null or absent is no theme.
std::optional<Theme> readTheme(Arguments& args, std::string_view key);
const char* themeName(Theme theme);

// The cursor names a page may ask for: CSS cursor keywords, which GDK knows
// by the same names.
bool isCursorName(std::string_view name);

// The edge or corner a resize drag starts from, in the names the page
// uses ("East", "NorthWest", ...); the index into kResizeDirections.
std::optional<std::size_t> resizeDirection(std::string_view name);
inline constexpr std::string_view kResizeDirections[] = {"NorthWest", "North", "NorthEast", "West",
                                                         "East",      "SouthWest", "South", "SouthEast"};

// What a command can do where the display server is Wayland. A Wayland
// compositor keeps to itself what X11 tells every client (where windows are,
// where the pointer is, which monitor is primary, the frame it draws) and
// takes no orders about stacking, workspaces, the taskbar or positions: a
// command that would have to make up its answer, or would silently do
// nothing, is refused there instead.
enum class OnWayland {
  Works,
  NotSupported,
  NotSupportedForTrue,   // `value: true` is refused; `false` is what holds anyway
  NotSupportedForFalse,  // `value: false` is refused; `true` is what holds anyway
  NotSupportedUnlessNull,
};
// Whether a call whose arguments are `args` is refused on Wayland. Arguments
// of the wrong type are not refused here: the command reports them itself.
bool refusedOnWayland(OnWayland support, const Json& args);
// The same for a value on its own (null when absent), as `value` of a setter.
bool valueRefusedOnWayland(OnWayland support, const Json& value);

// The options of `create` that ask for what the compositor decides, and the
// command each stands for: an option is refused on Wayland as that command's
// `value` is (`x` and `y` unless null, `center: true`, `alwaysOnTop: true`,
// `focusable: false`, ...), and the value that holds anyway is accepted.
struct CreateOption {
  std::string_view name;
  std::string_view command;
  OnWayland onWayland;
};
inline constexpr CreateOption kCreateOptions[] = {
    {"x", "set_position", OnWayland::NotSupportedUnlessNull},
    {"y", "set_position", OnWayland::NotSupportedUnlessNull},
    {"center", "center", OnWayland::NotSupportedForTrue},
    {"alwaysOnTop", "set_always_on_top", OnWayland::NotSupportedForTrue},
    {"alwaysOnBottom", "set_always_on_bottom", OnWayland::NotSupportedForTrue},
    {"visibleOnAllWorkspaces", "set_visible_on_all_workspaces", OnWayland::NotSupportedForTrue},
    {"skipTaskbar", "set_skip_taskbar", OnWayland::NotSupportedForTrue},
    {"focusable", "set_focusable", OnWayland::NotSupportedForFalse},
    {"maximizable", "set_maximizable", OnWayland::NotSupportedForFalse},
    {"minimizable", "set_minimizable", OnWayland::NotSupportedForFalse},
};
// The first option of `options` (create's object of options) that is refused
// on Wayland, if any.
std::optional<std::string_view> createOptionRefusedOnWayland(const Json& options);

// A new window's settings from the page's object: label (required) and the
// optional fields of the configuration's window entries; lengths logical.
std::optional<WindowSettings> readWindowSettings(Arguments& args, std::string_view key);

}  // namespace shell::plugins::window_values
