// The window group's parts that need no display: physical pixels, monitors,
// and the checked reading of its structured arguments.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>

#include "plugins/window/commands.hpp"
#include "plugins/window/values.hpp"

namespace {

using shell::Json;
using shell::plugins::Arguments;
namespace values = shell::plugins::window_values;

// The rows of the first table are whole multiples of the scale, so they must convert exactly in
// both directions.
TEST(WindowPixels, LogicalTimesScaleIsPhysicalAndBackRounded) {
  struct Case {
    int logical, scale, physical;
  };
  const Case cases[] = {{420, 1, 420}, {420, 2, 840}, {-15, 2, -30}, {0, 3, 0}, {333, 3, 999}};
  for (const auto& c : cases) {
    EXPECT_EQ(values::toPhysical(c.logical, c.scale), c.physical) << c.logical << "x" << c.scale;
    EXPECT_EQ(values::toLogical(c.physical, c.scale), c.logical) << c.physical << "/" << c.scale;
  }
  // Halves round away from zero: 841 / 2 = 420.5 gives 421, and -31 / 2 = -15.5 gives -16. These
  // do not convert back, as 421 × 2 is 842, so one direction is tested. A scale of 0 leaves the
  // number as it is instead of dividing by it.
  const std::tuple<int, int, int> rounded[] = {{841, 2, 421}, {839, 2, 420}, {-31, 2, -16}, {7, 0, 7}};
  for (const auto& [physical, scale, logical] : rounded) EXPECT_EQ(values::toLogical(physical, scale), logical);
}

TEST(WindowMonitor, IsDescribedInPhysicalPixels) {
  // The monitor holds logical rectangles, and toJson multiplies positions and sizes by the scale
  // of 2: x 960 becomes 1920, and the work area's y of 20 and height of 700 become 40 and 1400.
  values::Monitor monitor{"VGA-1", {960, 0, 960, 720}, values::Rect{960, 20, 960, 700}, 2};
  EXPECT_EQ(values::toJson(monitor), Json::parse(R"({
    "name": "VGA-1", "position": {"x": 1920, "y": 0}, "size": {"width": 1920, "height": 1440},
    "workArea": {"position": {"x": 1920, "y": 40}, "size": {"width": 1920, "height": 1400}},
    "scaleFactor": 2.0})"));
  // Without a name the key must still be readable as null, and at scale 1 the logical numbers pass
  // through unchanged.
  monitor.name.reset();
  monitor.scaleFactor = 1;
  const Json json = values::toJson(monitor);
  EXPECT_TRUE(json["name"].is_null());
  EXPECT_EQ(json["size"], Json::parse(R"({"width": 960, "height": 720})"));
  EXPECT_EQ(json["workArea"], Json::parse(R"({"position": {"x": 960, "y": 20}, "size": {"width": 960, "height": 700}})"));
  // Where the display server does not tell it, there is none.
  monitor.workArea.reset();
  // The key stays, with null as its value, so a page can tell "unknown" from a work area equal to
  // the whole monitor. The other fields are not affected.
  const Json unknown = values::toJson(monitor);
  EXPECT_TRUE(unknown.contains("workArea"));
  EXPECT_TRUE(unknown["workArea"].is_null());
  EXPECT_EQ(unknown["position"], Json::parse(R"({"x": 960, "y": 0})"));
}

TEST(WindowMonitor, ContainingAPhysicalPoint) {
  // The rectangles are logical and the points physical. At scale 2 the left monitor covers x from
  // 0 to 1599 and y from 0 to 1199, and the right one starts at x = 1600.
  const std::vector<values::Monitor> monitors = {{"left", {0, 0, 800, 600}, {}, 2}, {"right", {800, 0, 800, 600}, {}, 2}};
  // The left and top edges belong to a monitor, the right and bottom ones do not, so 1599 is still
  // monitor 0 and 1600 already monitor 1. Points at 3200, at -1 or below 1199 lie on neither.
  const std::pair<values::Position, std::optional<std::size_t>> cases[] = {
      {{0, 0}, 0},       {{1599, 1199}, 0}, {{1600, 0}, 1},         {{3199, 1199}, 1},
      {{3200, 0}, {}},   {{-1, 0}, {}},     {{100, 1200}, {}},
  };
  for (const auto& [point, expected] : cases)
    EXPECT_EQ(values::monitorContaining(monitors, point), expected) << point.x << "," << point.y;
  // An empty list has no monitor to fall back on.
  EXPECT_EQ(values::monitorContaining({}, {0, 0}), std::nullopt);
}

TEST(WindowArguments, NestedErrorsNameTheFieldsPath) {
  // Nested objects are read with the same checks as top-level arguments, so their messages know
  // just the field's own name. nestedError puts the outer name before it, `width` becoming
  // `value.width`. A message that names no field is placed whole behind "invalid argument
  // `value`:".
  const std::pair<std::string, std::string> cases[] = {
      {"missing argument `width`", "missing argument `value.width`"},
      {"invalid argument `x`: expected a number", "invalid argument `value.x`: expected a number"},
      {"invalid arguments: expected an object", "invalid argument `value`: invalid arguments: expected an object"},
  };
  for (const auto& [message, expected] : cases) EXPECT_EQ(values::nestedError("value", message), expected);
}

// One JSON text and what reading it must give. A string in `expected` stands for an error and null
// for "nothing read, no error", so a reader whose result is itself a string has to wrap it, as the
// theme cases do with an array.
struct ReadCase {
  const char* args;
  Json expected;  // the value read, or the error as a string
};

// Runs each case through `read`, which returns an optional value and leaves any error in the
// Arguments object. `toJson` turns the value into Json, so that one comparison serves sizes,
// icons, colours and settings alike.
template <typename Read, typename ToJson>
void expectReads(const std::vector<ReadCase>& cases, Read read, ToJson toJson) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const Json args = Json::parse(c.args);
    Arguments arguments(args);
    // Must come before ok() and error() are looked at, as it is the reading that records the
    // error.
    const auto value = read(arguments);
    // Error cases check the message alone; the value read beside an error is not looked at.
    if (c.expected.is_string()) {
      EXPECT_FALSE(arguments.ok());
      EXPECT_EQ(arguments.error(), c.expected.get<std::string>());
    } else {
      // Prints the unexpected message on failure, which otherwise would be hidden behind a plain
      // false.
      EXPECT_TRUE(arguments.ok()) << arguments.error();
      // An empty optional is compared as null, which covers both an explicit null and an absent
      // argument.
      EXPECT_EQ(value ? toJson(*value) : Json(nullptr), c.expected);
    }
  }
}

// Null and an absent `value` both read as no size without an error, so it is up to the command
// whether it needs one: `set_size` then reports a missing argument, while `set_min_size` takes
// null as "no limit". A number is judged by its value, so 1.0 passes as 1 and 800.5 is refused.
// The text "800" is not converted.
TEST(WindowArguments, SizeIsTwoWholePositiveNumbers) {
  expectReads(
      {
          {R"({"value": {"width": 800, "height": 600}})", Json::parse(R"({"width": 800, "height": 600})")},
          {R"({"value": {"width": 1.0, "height": 32767}})", Json::parse(R"({"width": 1, "height": 32767})")},
          {R"({"value": null})", nullptr},
          {R"({})", nullptr},
          {R"({"value": [800, 600]})", "invalid argument `value`: expected an object"},
          {R"({"value": {"width": 800}})", "missing argument `value.height`"},
          {R"({"value": {"width": "800", "height": 600}})",
           "invalid argument `value.width`: expected a whole number from 1 to 32767"},
          {R"({"value": {"width": 0, "height": 600}})",
           "invalid argument `value.width`: expected a whole number from 1 to 32767"},
          {R"({"value": {"width": 800, "height": 1e12}})",
           "invalid argument `value.height`: expected a whole number from 1 to 32767"},
          {R"({"value": {"width": 800.5, "height": 600}})",
           "invalid argument `value.width`: expected a whole number from 1 to 32767"},
      },
      [](Arguments& a) { return values::readSize(a, "value"); }, [](values::Size s) { return values::toJson(s); });
}

// Both ends of the range, -32768 and 32767, are allowed, and one step below is refused. Negative
// positions must pass, since a window may lie partly outside the screen. A missing coordinate is
// an error, not 0.
TEST(WindowArguments, PositionMayBeNegative) {
  expectReads(
      {
          {R"({"value": {"x": -100, "y": 20}})", Json::parse(R"({"x": -100, "y": 20})")},
          {R"({"value": {"x": -32768, "y": 32767}})", Json::parse(R"({"x": -32768, "y": 32767})")},
          {R"({"value": {"x": -32769, "y": 0}})",
           "invalid argument `value.x`: expected a whole number from -32768 to 32767"},
          {R"({"value": {"y": 0}})", "missing argument `value.x`"},
          {R"({"value": true})", "invalid argument `value`: expected an object"},
      },
      [](Arguments& a) { return values::readPosition(a, "value"); },
      [](values::Position p) { return values::toJson(p); });
}

TEST(WindowArguments, IconBytesMatchItsSize) {
  // Gives the size and the bytes back in the shape they were sent in, so a case shows whether any
  // byte was changed or moved.
  auto iconJson = [](const values::Icon& icon) {
    return Json{{"width", icon.width}, {"height", icon.height}, {"rgba", icon.rgba}};
  };
  // The list must hold width × height × 4 bytes: 1 × 2 × 4 = 8 passes, while 2 × 2 with four bytes
  // falls short of 16. The values 256 and -1 are refused and not cut down to a byte. For 100000 by
  // 100000 the error names the width, not the byte count, so the limit of 1024 is applied before
  // the size is used.
  expectReads(
      {
          {R"({"value": {"width": 1, "height": 2, "rgba": [1,2,3,4, 255,0,0,128]}})",
           Json::parse(R"({"width": 1, "height": 2, "rgba": [1,2,3,4,255,0,0,128]})")},
          {R"({"value": {"width": 2, "height": 2, "rgba": [1,2,3,4]}})",
           "invalid argument `value.rgba`: expected 16 bytes (width × height × 4), got 4"},
          {R"({"value": {"width": 1, "height": 1, "rgba": [1,2,3,256]}})",
           "invalid argument `value.rgba`: expected an array of bytes"},
          {R"({"value": {"width": 1, "height": 1, "rgba": [1,2,3,-1]}})",
           "invalid argument `value.rgba`: expected an array of bytes"},
          {R"({"value": {"width": 1, "height": 1, "rgba": "abcd"}})",
           "invalid argument `value.rgba`: expected an array of bytes"},
          {R"({"value": {"width": 1, "height": 1}})", "missing argument `value.rgba`"},
          {R"({"value": {"width": 0, "height": 1, "rgba": []}})",
           "invalid argument `value.width`: expected a whole number from 1 to 1024"},
          {R"({"value": {"width": 100000, "height": 100000, "rgba": []}})",
           "invalid argument `value.width`: expected a whole number from 1 to 1024"},
      },
      [](Arguments& a) { return values::readIcon(a, "value"); }, iconJson);
}

TEST(WindowArguments, ColourThemeCursorAndResizeDirection) {
  // An array of the four channels, so that the alpha filled in by the reader can be compared too.
  auto colourJson = [](shell::Rgba c) { return Json{c.red, c.green, c.blue, c.alpha}; };
  // Alpha may be left out and then means opaque, 255, while an explicit 0 must be kept and not be
  // taken for "absent". A CSS colour string is not understood here; the channels have to come as
  // an object.
  expectReads(
      {
          {R"({"value": {"red": 1, "green": 2, "blue": 3}})", Json{1, 2, 3, 255}},
          {R"({"value": {"red": 1, "green": 2, "blue": 3, "alpha": 0}})", Json{1, 2, 3, 0}},
          {R"({"value": null})", nullptr},
          {R"({"value": {"red": 1, "green": 2, "blue": 300}})",
           "invalid argument `value.blue`: expected a whole number from 0 to 255"},
          {R"({"value": "#ff0000"})", "invalid argument `value`: expected an object"},
      },
      [](Arguments& a) { return values::readColour(a, "value"); }, colourJson);
  // The theme's name is wrapped in an array because expectReads takes a bare string for an error
  // message. Names are matched exactly, so "Dark" is refused, and null reads as no theme.
  expectReads(
      {
          {R"({"value": "dark"})", Json::array({"dark"})},
          {R"({"value": "light"})", Json::array({"light"})},
          {R"({"value": null})", nullptr},
          {R"({"value": "Dark"})", "invalid argument `value`: expected \"light\", \"dark\" or null"},
          {R"({"value": 1})", "invalid argument `value`: expected a string"},
      },
      [](Arguments& a) { return values::readTheme(a, "value"); },
      [](shell::Theme t) { return Json::array({values::themeName(t)}); });

  // CSS names are accepted as written, including "none", which in CSS hides the cursor.
  for (const char* name : {"default", "pointer", "text", "grab", "nwse-resize", "none"})
    EXPECT_TRUE(values::isCursorName(name)) << name;
  // The match is exact: an empty name, an unknown one, a capital letter and a trailing space all
  // fail, and so does a CSS url() value.
  for (const char* name : {"", "hand", "Pointer", "pointer ", "url(x.png)"}) EXPECT_FALSE(values::isCursorName(name)) << name;
  // The numbers are those of GdkWindowEdge, which counts the north row from west to east, then
  // West and East, then the south row: NorthWest is 0, East 4 and SouthEast 7.
  EXPECT_EQ(values::resizeDirection("NorthWest"), 0u);
  EXPECT_EQ(values::resizeDirection("East"), 4u);
  EXPECT_EQ(values::resizeDirection("SouthEast"), 7u);
  // Directions are matched with their capitals, the other way round from the lower-case cursor
  // names.
  EXPECT_EQ(values::resizeDirection("east"), std::nullopt);
}

TEST(WindowArguments, NewWindowSettings) {
  // Picks the settings that the cases compare. An unset x or theme is shown as null, which keeps
  // "not given" apart from a position of 0.
  auto summary = [](const shell::WindowSettings& s) {
    return Json{{"label", s.label}, {"title", s.title}, {"url", s.url}, {"width", s.width}, {"height", s.height},
                {"x", s.x ? Json(*s.x) : Json()}, {"resizable", s.resizable}, {"visible", s.visible},
                {"theme", s.theme ? Json(values::themeName(*s.theme)) : Json()}};
  };
  // The first case fixes the defaults that apply when the label alone is given. The second sets
  // each compared option to something else, with a label using all four allowed signs. Here
  // `options` itself is required, unlike `value` in the readers above, and x without y is an
  // error, as a position needs both.
  expectReads(
      {
          {R"({"options": {"label": "second"}})",
           Json::parse(R"({"label": "second", "title": "", "url": "index.html", "width": 800.0, "height": 600.0,
                           "x": null, "resizable": true, "visible": true, "theme": null})")},
          {R"({"options": {"label": "a/b:c_d-1", "title": "T", "url": "other.html", "width": 300, "height": 200,
                           "x": 10, "y": 20, "resizable": false, "visible": false, "theme": "dark"}})",
           Json::parse(R"({"label": "a/b:c_d-1", "title": "T", "url": "other.html", "width": 300.0, "height": 200.0,
                           "x": 10.0, "resizable": false, "visible": false, "theme": "dark"})")},
          {R"({})", "missing argument `options`"},
          {R"({"options": "second"})", "invalid argument `options`: expected an object"},
          {R"({"options": {}})", "missing argument `options.label`"},
          {R"({"options": {"label": ""}})",
           "invalid argument `options.label`: expected 1 to 128 letters, digits, `-`, `_`, `/` or `:`"},
          {R"({"options": {"label": "a b"}})",
           "invalid argument `options.label`: expected 1 to 128 letters, digits, `-`, `_`, `/` or `:`"},
          {R"({"options": {"label": "x", "width": 0}})",
           "invalid argument `options.width`: expected a number from 1 to 32767"},
          {R"({"options": {"label": "x", "x": 5}})", "missing argument `options.y`"},
          {R"({"options": {"label": "x", "resizable": "no"}})",
           "invalid argument `options.resizable`: expected true or false"},
      },
      [](Arguments& a) { return values::readWindowSettings(a, "options"); }, summary);
}

// What is refused on Wayland depends on the value only for the setters that
// can keep their current state there; a value of another type is left to
// the command's own argument check.
TEST(WindowValues, WhatWaylandRefuses) {
  using values::OnWayland;
  // `args` is the command's whole argument object, not just its `value`, so cases can also leave
  // the value out or pass something that is no object.
  struct Case {
    OnWayland support;
    const char* args;
    bool refused;
  };
  // NotSupported refuses whatever comes, even an array. The variants for true and false react to
  // that exact JSON boolean, so the text "true" and the number 0 pass. The variant for null
  // refuses any other `value` that is present, but passes an absent one and a bare string, which
  // has no `value` to look at.
  const Case cases[] = {
      {OnWayland::Works, R"({"value": true})", false},
      {OnWayland::NotSupported, R"({})", true},
      {OnWayland::NotSupported, R"([1])", true},
      {OnWayland::NotSupportedForTrue, R"({"value": true})", true},
      {OnWayland::NotSupportedForTrue, R"({"value": false})", false},
      {OnWayland::NotSupportedForTrue, R"({"value": "true"})", false},
      {OnWayland::NotSupportedForTrue, R"({})", false},
      {OnWayland::NotSupportedForFalse, R"({"value": false})", true},
      {OnWayland::NotSupportedForFalse, R"({"value": true})", false},
      {OnWayland::NotSupportedForFalse, R"({"value": 0})", false},
      {OnWayland::NotSupportedUnlessNull, R"({"value": "critical"})", true},
      {OnWayland::NotSupportedUnlessNull, R"({"value": null})", false},
      {OnWayland::NotSupportedUnlessNull, R"({})", false},
      {OnWayland::NotSupportedUnlessNull, R"("critical")", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(values::refusedOnWayland(c.support, Json::parse(c.args)), c.refused)
        << static_cast<int>(c.support) << " " << c.args;
}

// `create` on Wayland refuses an option as the command it stands for
// refuses its value; the value that holds anyway, null, an absent option and
// a value of another type (which the settings reader reports) pass.
TEST(WindowValues, WhatWaylandRefusesOfANewWindowsOptions) {
  // The second element is the name of the refused option, or nothing if all may pass. A position
  // is refused even at 0, 0, because placing the window is what cannot be done. With `skipTaskbar`
  // and `x` both refusable the answer is "x", so the checker follows its own order and not the one
  // in the text. A bare string or null has no options to refuse.
  const std::pair<const char*, std::optional<std::string_view>> cases[] = {
      {R"({"label": "w"})", std::nullopt},
      {R"({"label": "w", "title": "T", "width": 300, "resizable": false, "decorations": false,
           "fullscreen": true, "maximized": true, "visible": false, "focus": false, "closable": false})",
       std::nullopt},
      {R"({"label": "w", "x": 10, "y": 20})", "x"},
      {R"({"label": "w", "x": 0, "y": 0})", "x"},
      {R"({"label": "w", "y": 20})", "y"},
      {R"({"label": "w", "x": null, "y": null})", std::nullopt},
      {R"({"label": "w", "center": true})", "center"},
      {R"({"label": "w", "center": false})", std::nullopt},
      {R"({"label": "w", "alwaysOnTop": true})", "alwaysOnTop"},
      {R"({"label": "w", "alwaysOnTop": false})", std::nullopt},
      {R"({"label": "w", "alwaysOnBottom": true})", "alwaysOnBottom"},
      {R"({"label": "w", "alwaysOnBottom": false})", std::nullopt},
      {R"({"label": "w", "visibleOnAllWorkspaces": true})", "visibleOnAllWorkspaces"},
      {R"({"label": "w", "visibleOnAllWorkspaces": false})", std::nullopt},
      {R"({"label": "w", "skipTaskbar": true})", "skipTaskbar"},
      {R"({"label": "w", "skipTaskbar": false})", std::nullopt},
      {R"({"label": "w", "focusable": false})", "focusable"},
      {R"({"label": "w", "focusable": true})", std::nullopt},
      {R"({"label": "w", "maximizable": false})", "maximizable"},
      {R"({"label": "w", "maximizable": true})", std::nullopt},
      {R"({"label": "w", "minimizable": false})", "minimizable"},
      {R"({"label": "w", "minimizable": true})", std::nullopt},
      {R"({"label": "w", "center": "yes", "focusable": 0})", std::nullopt},
      {R"({"label": "w", "center": false, "alwaysOnTop": false, "alwaysOnBottom": false,
           "visibleOnAllWorkspaces": false, "skipTaskbar": false, "focusable": true, "maximizable": true,
           "minimizable": true})",
       std::nullopt},
      {R"({"label": "w", "skipTaskbar": true, "x": 1, "y": 1})", "x"},
      {R"("w")", std::nullopt},
      {R"(null)", std::nullopt},
  };
  // The options are passed straight to the check, without the settings reader, so a value of the
  // wrong type such as "yes" reaches it as it is.
  for (const auto& [options, refused] : cases)
    EXPECT_EQ(values::createOptionRefusedOnWayland(Json::parse(options)), refused) << options;
}

// Each option of `create` that Wayland refuses is refused as the command it
// stands for is: a flag as its setter's `value`, an option whose command is
// refused outright (`center`, `set_position`) whenever it asks for anything.
TEST(WindowValues, ANewWindowsOptionsAreRefusedAsTheirCommands) {
  namespace commands = shell::plugins::window_commands;
  using values::OnWayland;
  // Collects what each command's table entry says about Wayland, so the option list is compared
  // with the tables the plugin really uses and not with a copy kept in the test.
  std::map<std::string_view, OnWayland> byCommand;
  // The commands are spread over five tables. An option whose command lies in a table not named
  // here would fail the lookup below.
  for (auto table : {commands::queryCommands(), commands::monitorCommands(), commands::stateCommands(),
                     commands::appearanceCommands(), commands::lifecycleCommands()})
    for (const auto& command : table) byCommand[command.name] = command.onWayland;
  // Starts from the options, so a new entry in kCreateOptions is checked without touching this
  // test.
  for (const auto& option : values::kCreateOptions) {
    SCOPED_TRACE(option.name);
    auto found = byCommand.find(option.command);
    // An assertion, because the entry is read right after. It also catches an option that names a
    // command which does not exist, for example after a rename.
    ASSERT_NE(found, byCommand.end()) << option.command;
    // A command refused outright does not tell which values of the option ask for something.
    // `center` is such a command, yet the option `center: false` passes, so here the option just
    // has to be refused for some value. Elsewhere the option and its setter take the same value,
    // and their rules must be equal.
    if (found->second == OnWayland::NotSupported)
      EXPECT_NE(option.onWayland, OnWayland::Works);
    else
      EXPECT_EQ(option.onWayland, found->second);
  }
}

}  // namespace
