/*
 * Answers lookups from one constant table of predefined items: by enum value as an index, by page
 * name through a scan, and as one joined string of the names.
 */
#include "plugins/menu/predefined.hpp"

#include <array>
#include <string>

namespace shell::plugins::menu {
namespace {

// Rows stand in the enum's declaration order, because predefinedInfo uses the value as the index:
// Copy is 1 and reads row 1. A misplaced row would give an item another's text and accelerator.
constexpr std::array<PredefinedInfo, 14> kItems = {{
    {Predefined::Separator, "Separator", "", ""},
    {Predefined::Copy, "Copy", "_Copy", "Ctrl+C"},
    {Predefined::Cut, "Cut", "Cu_t", "Ctrl+X"},
    {Predefined::Paste, "Paste", "_Paste", "Ctrl+V"},
    {Predefined::SelectAll, "SelectAll", "Select _All", "Ctrl+A"},
    {Predefined::Undo, "Undo", "_Undo", "Ctrl+Z"},
    {Predefined::Redo, "Redo", "_Redo", "Ctrl+Shift+Z"},
    {Predefined::Minimize, "Minimize", "Mi_nimize", ""},
    {Predefined::Maximize, "Maximize", "Ma_ximize", ""},
    {Predefined::Fullscreen, "Fullscreen", "_Full Screen", "F11"},
    {Predefined::Hide, "Hide", "_Hide", ""},
    {Predefined::CloseWindow, "CloseWindow", "_Close Window", "Ctrl+W"},
    {Predefined::Quit, "Quit", "_Quit", "Ctrl+Q"},
    {Predefined::About, "About", "_About", ""},
}};

}  // namespace

const PredefinedInfo& predefinedInfo(Predefined item) { return kItems[static_cast<std::size_t>(item)]; }

std::optional<Predefined> predefinedFromName(std::string_view name) {
  for (const auto& info : kItems)
    if (info.name == name) return info.item;
  return std::nullopt;
}

std::string_view predefinedNames() {
  // Joined once, on the first call; static, so the returned view stays valid.
  static const std::string names = [] {
    std::string joined;
    for (const auto& info : kItems) joined += (joined.empty() ? "" : ", ") + std::string(info.name);
    return joined;
  }();
  return names;
}

}  // namespace shell::plugins::menu
