// Building and running an application on the shell.
#pragma once

#include <functional>
#include <string>

#include "shell/context.hpp"
#include "shell/events.hpp"
#include "shell/invoke.hpp"
#include "shell/result.hpp"

namespace shell {

class Builder {
 public:
  // A builder with the shell's defaults; its command handler handles nothing.
  Builder();

  // Installs the application's command handler in place of the default one.
  Builder& commandHandler(CommandHandler handler);

  // Runs `setup` on the event loop before the first window is created,
  // with the application's events (shell/events.hpp), which stay valid for
  // the life of the process.
  Builder& setup(std::function<void(Events& events)> setup);

  // Initialises GTK with the process's arguments (unchanged, as the process
  // received them), creates the configured windows when the event loop
  // starts, and runs the loop on the calling thread. Returns once the last
  // window is gone, having released the application; or, with the reason,
  // when the application could not be built. A failure once GTK is being
  // set up (no display, a window that cannot be made) is fatal: the process
  // ends with status 101 (shell/fatal.hpp).
  //
  // An application with an identifier runs once in the user's session: the
  // first run claims the identifier on the session bus. A run that finds it
  // claimed asks the running one to present its main window (the first
  // still open) and returns at once, having started neither GTK nor a web
  // process. Without a session bus every run is an application of its own.
  [[nodiscard]] Result<void> run(ApplicationContext context) &&;

 private:
  CommandHandler handler_;
  std::function<void(Events&)> setup_;
};

}  // namespace shell
