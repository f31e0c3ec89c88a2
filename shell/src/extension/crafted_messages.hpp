// Automation builds only: messages a compromised web process could send,
// for the tests that hold the application's side of the channel against
// them. A page of the page origin gets window.__SHELL_CRAFTED__(kind),
// which sends the crafted "invoke" message named `kind` as its document
// and returns a promise settled by the reply: fulfilled with "answered" or
// "refused: <text>", or never, when the view drops it. A release build has
// none of this.
#pragma once

#include <JavaScriptCore/JavaScript.h>
#include <webkit2/webkit-web-extension.h>

#include "call_function.hpp"

namespace shell::extension {

// Defines the sender on the document's window; it owns `site`.
void defineCraftedSender(JSContextRef js, CallSite* site);

}  // namespace shell::extension
