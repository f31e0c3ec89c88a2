// The name under which assistive technology (a screen reader, over AT-SPI)
// announces the application.
#pragma once

namespace shell::session {

// Makes the application's accessible name its display name
// (g_get_application_name), which GTK 3 leaves at the program name: that is
// the identifier, as the window's class and app id must be. Call once GTK
// has started.
void nameAccessibleApplication();

}  // namespace shell::session
