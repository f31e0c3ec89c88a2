// Following the desktop's colour scheme, as the XDG desktop portal reports it
// (org.freedesktop.appearance color-scheme), for windows without a theme of
// their own.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

namespace shell::theme {

enum class ColourPreference { Default, Dark, Light };

// The portal's values: 0 no preference, 1 prefer dark, 2 prefer light;
// anything else is treated as no preference.
ColourPreference colourPreferenceFromPortal(std::uint32_t value);

// Starts reading the preference from the portal on the session bus, and
// keeps following its changes for the life of the process. Applies it to
// GTK's dark-theme preference; with no preference (or no portal, or no
// session bus) the toolkit's own default stays. Never blocks start-up.
void followDesktopColourScheme();

// The application's own choice, which wins over the desktop's preference
// until it is set back to nothing.
void overrideColourPreference(std::optional<ColourPreference> preference);

// Calls `callback` with GTK's dark-theme preference whenever it changes.
void watchDarkPreference(std::function<void(bool dark)> callback);

}  // namespace shell::theme
