// The agent: its start-up routine and its commands.
#pragma once

#include "shell/context.hpp"

namespace pellora {

// Starts the agent: builds the application context on its own thread, then
// runs the window's event loop on the calling (main) thread. Does not
// return: the process ends with status 0 when the window is closed, and
// with status 101 on any start-up failure.
void run();

// Runs `build` on the context-creation thread (8 MiB stack) and waits for
// it. If the thread fails, the process ends here with status 101.
shell::ApplicationContext buildContextOnThread(shell::ApplicationContext (*build)());

}  // namespace pellora
