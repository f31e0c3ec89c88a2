// The user's session bus, as far as the shell asks whether there is one.
#pragma once

namespace shell::session {

// Whether the process has a session bus to reach: its address in the
// environment, or the bus socket in the user's runtime folder. GIO would
// otherwise try to launch a session bus of its own when none is running,
// which must not happen as a side effect of anything the shell does.
bool sessionBusReachable();

// Where there is no session bus, nothing the agent starts launches one.
// GLib and libdbus each run `dbus-launch --autolaunch` when no bus address
// is set and no bus socket exists (GTK's accessibility bridge, WebKit's
// accessibility and its sandbox's D-Bus proxy ask for the bus at start),
// and on a desktop with dbus-x11 that starts a bus that outlives the agent.
// The agent and its helpers get an address that names no bus ("disabled:",
// which both refuse at once); a program launched for the user gets the
// user's environment back. Runs before GTK starts.
void keepSessionBusUnlaunched();

}  // namespace shell::session
