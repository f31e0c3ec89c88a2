// The user's session bus, as far as the shell asks whether there is one.
#pragma once

namespace shell::session {

// Whether the process has a session bus to reach: its address in the
// environment, or the bus socket in the user's runtime folder. GIO would
// otherwise try to launch a session bus of its own when none is running,
// which must not happen as a side effect of anything the shell does.
bool sessionBusReachable();

}  // namespace shell::session
