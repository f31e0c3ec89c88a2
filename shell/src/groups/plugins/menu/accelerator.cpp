/*
 * Turns accelerator text into a GDK key value and a modifier mask, or a failure that gives the
 * reason. The parser cuts the text at each plus sign from left to right: pieces before the last
 * must be modifiers, and the last must be the key. Pieces are trimmed of spaces and matched in
 * lower case against fixed tables. No state is kept between calls.
 */
#include "plugins/menu/accelerator.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

namespace shell::plugins::menu {
namespace {

constexpr std::size_t kMaxTextBytes = 256;

std::string lower(std::string_view text) {
  std::string result(text);
  // The unsigned char parameter matters: std::tolower is undefined for negative values, which
  // bytes of non-ASCII text can be where char is signed.
  std::transform(result.begin(), result.end(), result.begin(), [](unsigned char c) { return std::tolower(c); });
  return result;
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

std::optional<GdkModifierType> modifierOf(std::string_view name) {
  static constexpr std::array<std::pair<std::string_view, GdkModifierType>, 11> kModifiers = {{
      {"ctrl", GDK_CONTROL_MASK},       {"control", GDK_CONTROL_MASK}, {"cmdorctrl", GDK_CONTROL_MASK},
      {"commandorcontrol", GDK_CONTROL_MASK}, {"shift", GDK_SHIFT_MASK}, {"alt", GDK_MOD1_MASK},
      {"option", GDK_MOD1_MASK},        {"super", GDK_SUPER_MASK},     {"meta", GDK_SUPER_MASK},
      {"cmd", GDK_SUPER_MASK},          {"command", GDK_SUPER_MASK},
  }};
  const std::string key = lower(name);
  for (const auto& [text, modifier] : kModifiers)
    if (text == key) return modifier;
  return std::nullopt;
}

// Key names that are not X keysym names as they stand.
std::optional<guint> namedKey(const std::string& name) {
  // Keys here must be lower case, as the lookup is exact and keyOf lowers the name first. "plus"
  // needs a name because the parser takes the character itself as a separator.
  static constexpr std::array<std::pair<std::string_view, guint>, 25> kKeys = {{
      {"enter", GDK_KEY_Return},     {"return", GDK_KEY_Return},      {"tab", GDK_KEY_Tab},
      {"space", GDK_KEY_space},      {"backspace", GDK_KEY_BackSpace}, {"delete", GDK_KEY_Delete},
      {"del", GDK_KEY_Delete},       {"escape", GDK_KEY_Escape},      {"esc", GDK_KEY_Escape},
      {"home", GDK_KEY_Home},        {"end", GDK_KEY_End},            {"pageup", GDK_KEY_Page_Up},
      {"pagedown", GDK_KEY_Page_Down}, {"up", GDK_KEY_Up},            {"down", GDK_KEY_Down},
      {"left", GDK_KEY_Left},        {"right", GDK_KEY_Right},        {"arrowup", GDK_KEY_Up},
      {"arrowdown", GDK_KEY_Down},   {"arrowleft", GDK_KEY_Left},     {"arrowright", GDK_KEY_Right},
      {"insert", GDK_KEY_Insert},    {"plus", GDK_KEY_plus},          {"minus", GDK_KEY_minus},
      {"printscreen", GDK_KEY_Print},
  }};
  for (const auto& [text, key] : kKeys)
    if (text == name) return key;
  return std::nullopt;
}

std::optional<guint> keyOf(std::string_view token) {
  // One printable ASCII character stands for its own key.
  if (token.size() == 1 && std::isgraph(static_cast<unsigned char>(token[0])))
    return gdk_unicode_to_keyval(static_cast<guint32>(std::tolower(static_cast<unsigned char>(token[0]))));
  const std::string name = lower(token);
  if (auto key = namedKey(name)) return key;
  // F1 .. F24
  if (name.size() >= 2 && name.size() <= 3 && name[0] == 'f' &&
      std::all_of(name.begin() + 1, name.end(), [](unsigned char c) { return std::isdigit(c); })) {
    // At most two digits get here, so std::stoi can neither fail nor overflow.
    const int number = std::stoi(name.substr(1));
    // The F keyvals are consecutive: "f12" gives GDK_KEY_F1 + 11. "f0", "f05" and "f25" are
    // refused.
    if (number >= 1 && number <= 24 && name[1] != '0') return GDK_KEY_F1 + static_cast<guint>(number - 1);
  }
  return std::nullopt;
}

}  // namespace

Result<Accelerator> parseAccelerator(std::string_view text) {
  // Text over the limit is not quoted back: the answer stays small whatever was sent.
  if (text.size() > kMaxTextBytes)
    return failure("invalid accelerator: longer than " + std::to_string(kMaxTextBytes) + " bytes");
  const std::string quoted = "invalid accelerator `" + std::string(text) + "`: ";
  Accelerator accelerator;
  std::string_view rest = text;
  while (true) {
    // In "Ctrl++" the second plus also separates, leaving an empty piece where a modifier is due,
    // so the text is refused; "Ctrl+Plus" works.
    const std::size_t plus = rest.find('+');
    const std::string_view token = trim(rest.substr(0, plus));
    if (plus == std::string_view::npos) {
      auto key = keyOf(token);
      if (token.empty()) return failure(quoted + "no key");
      if (!key) return failure(quoted + "unknown key `" + std::string(token) + "`");
      // Letters arrive in lower case, so "Ctrl+S" and "ctrl+s" compare equal as map keys.
      accelerator.key = *key;
      return accelerator;
    }
    auto modifier = modifierOf(token);
    if (!modifier)
      return failure(quoted + (token.empty() ? std::string("an empty modifier")
                                             : "unknown modifier `" + std::string(token) + "`"));
    // Repeating a modifier, as in "Ctrl+Control+S", changes nothing, since the same bit is set
    // again.
    accelerator.modifiers = static_cast<GdkModifierType>(accelerator.modifiers | *modifier);
    // "Ctrl+" leaves the rest empty here, and the next round reports that there is no key.
    rest.remove_prefix(plus + 1);
  }
}

}  // namespace shell::plugins::menu
