// The items whose action the shell knows: clipboard and editing commands on
// the web view, what a window manager does to the window, quitting, the
// about box, and the separator.
#pragma once

#include <optional>
#include <string_view>

namespace shell::plugins::menu {

enum class Predefined {
  Separator, Copy, Cut, Paste, SelectAll, Undo, Redo,
  Minimize, Maximize, Fullscreen, Hide, CloseWindow, Quit, About
};

struct PredefinedInfo {
  Predefined item;
  std::string_view name;         // as pages name it: "SelectAll"
  std::string_view text;         // the default text ("" for the separator);
                                 // About adds the application's name
  std::string_view accelerator;  // the default accelerator, or ""
};

const PredefinedInfo& predefinedInfo(Predefined item);
std::optional<Predefined> predefinedFromName(std::string_view name);
// Every predefined item, in declaration order.
std::string_view predefinedNames();

}  // namespace shell::plugins::menu
