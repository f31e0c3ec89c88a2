// What WebKit's helper processes (the sandboxed web process, the network
// process, the D-Bus proxy) inherit from the agent. A renderer that a page
// broke can read its own environment, so it gets only what it needs to draw
// and talk to the desktop: the display, the locale, the XDG folders, the
// D-Bus addresses and the GTK, GDK, GLib and WebKit settings. Everything
// else the agent was started with (an enrolment token, a credential) stays
// in the agent, which keeps all of its own values.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <gio/gio.h>

namespace shell::webview {

// Whether a helper process is given the variable `name`.
bool helperProcessGets(std::string_view name);

// `environment` ("NAME=value" entries) as a helper process gets it: without
// what it is not given, and with `added` ("NAME=value") in place of
// entries of the same names.
std::vector<std::string> helperEnvironment(std::span<const std::string> environment,
                                           std::span<const std::string> added);

// Every helper process WebKit starts from now on gets helperEnvironment()
// of the agent's environment at that moment. WebKit starts them with
// GSubprocessLauncher, which copies the whole environment when it is made;
// the shell hands each launcher the reduced one as it is made.
void confineHelperEnvironment();

// Every helper process WebKit starts from now on gets `entry` ("NAME=value")
// in place of the agent's own value of NAME; the agent keeps its own.
void giveHelpers(const std::string& entry);

// Helpers started from now on get the agent's own value of `name` again.
void withdrawFromHelpers(std::string_view name);

// The user's cache folder ($XDG_CACHE_HOME, else ~/.cache) becomes, for this
// process and what it starts, the application's own folder inside it: WebKit
// mounts the user's cache folder writable into the web process sandbox, and
// other programs' caches have no business there. Called before anything asks
// GLib for the cache folder, which GLib then keeps for the process's life.
void givePrivateCacheFolder(std::string_view identifier);

// Takes `name` out of the agent's environment, which WebKit reads when it
// decides what to mount into the sandbox (DISPLAY: the X server's socket),
// and so out of every helper's; programs launched for the user get it back.
void keepFromHelpers(const char* name);

// The agent and the helpers it starts get `value` for `name`; a program
// launched for the user gets the user's value back (or none).
void setForAgent(const char* name, const std::string& value);

// The value the user started the agent with, where the shell has changed it
// for its helpers (givePrivateCacheFolder, keepFromHelpers, setForAgent);
// else the current one. Null when the variable was not set.
const char* userValue(const char* name);

// A program the desktop launches for the user (the browser, for a link)
// gets the user's environment, not the one the shell made for its helpers.
void restoreUserEnvironment(GAppLaunchContext* context);

}  // namespace shell::webview
