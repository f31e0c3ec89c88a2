// Bringing a running application's window to the user when it is launched
// again.
#pragma once

#include <gtk/gtk.h>

#include "session/single_instance.hpp"

namespace shell::session {

// Shows `window`, raises it and asks for the focus, for the launch that
// `launch` describes, as far as the window manager or compositor allows.
void presentForLaunch(GtkWindow* window, const LaunchToken& launch);

}  // namespace shell::session
