// The web process runs in WebKit's sandbox (bubblewrap): its own user, mount,
// PID and network-less namespaces, seeing only what WebKit and the shell
// mount for it. Pages are the least trusted input the agent has, so the
// renderer that parses them never runs with the user's full rights.
#pragma once

#include <optional>
#include <string>

#include <webkit2/webkit2.h>

namespace shell::webview {

// Why this system cannot start the sandbox, or nothing when it can: the
// sandbox needs bubblewrap and a new user namespace. Asked before the first
// web process starts, so that the agent stops with a clear report rather
// than a web process that dies at every launch.
std::optional<std::string> whySandboxCannotStart();

// Turns the sandbox on for every web process of the context, with the data
// and cache folders (when there are) mounted writable in it, and the
// shell's EGL vendor's folder (when chosen) read-only.
void sandboxWebProcesses(WebKitWebContext* context);

}  // namespace shell::webview
