// Keyboard accelerators as pages write them: modifiers and one key joined by
// "+", such as "CmdOrCtrl+Shift+S", "Alt+F4" or "Ctrl+Plus".
#pragma once

#include <gdk/gdk.h>

#include <compare>
#include <optional>
#include <string>
#include <string_view>

#include "shell/result.hpp"

namespace shell::plugins::menu {

struct Accelerator {
  guint key = 0;  // a GDK keyval (lower case for letters)
  GdkModifierType modifiers = static_cast<GdkModifierType>(0);
  auto operator<=>(const Accelerator&) const = default;
};

// Modifiers, case-insensitive: Ctrl, Control, CmdOrCtrl, CommandOrControl
// (Ctrl on this desktop), Shift, Alt, Option, Super, Meta, Cmd, Command
// (the Super key). The key: a letter, a digit, a punctuation character, F1
// to F24, or a name such as Enter, Tab, Space, Backspace, Delete, Escape,
// Home, End, PageUp, PageDown, Up, Down, Left, Right, Insert, Plus, Minus.
// The refusal when the text is not an accelerator.
Result<Accelerator> parseAccelerator(std::string_view text);

}  // namespace shell::plugins::menu
