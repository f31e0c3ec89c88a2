// The agent: its start-up routine and its commands.
#pragma once

#include <string>

#include "shell/context.hpp"
#include "shell/invoke.hpp"
#include "shell/result.hpp"

namespace pellora {

// Starts the agent: builds the application context on its own thread, then
// runs the window's event loop on the calling (main) thread. Returns the
// process's exit status, 0, once the window is closed; the process ends
// with status 101 on any start-up failure.
int run();

// Runs `build` on the context-creation thread (8 MiB stack) and waits for
// it. If the thread fails, the process ends here with status 101.
shell::ApplicationContext buildContextOnThread(shell::ApplicationContext (*build)());

// What capture_screenshot is declared to return when it succeeds.
struct ScreenshotNote {
  std::string note;
};

// The organisation this agent is configured for: ORGANIZATION_ID, read at
// every call and returned unchanged; unset or not valid UTF-8 means not
// configured. A failure's text is what the page receives.
shell::Result<std::string> getOrganizationId();

// Reserved for screen capture, which this version does not implement.
shell::Result<ScreenshotNote> captureScreenshot();

// The application's command handler: matches the name byte for byte
// against the two commands and answers through the request's responder.
// Returns false, answering nothing, for any other name.
bool dispatch(shell::InvokeRequest request);

}  // namespace pellora
