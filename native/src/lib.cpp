#include "lib.hpp"

#include <cstdio>
#include <cstdlib>

#include "generated_context.hpp"
#include "shell/app.hpp"
#include "shell/fatal.hpp"
#include "shell/thread.hpp"

namespace pellora {
namespace {

constexpr std::size_t kContextStackBytes = 8 * 1024 * 1024;
constexpr const char* kContextThreadName = "create-generated-application-context";

bool dispatch(shell::InvokeRequest) { return false; }

}  // namespace

// The context is built on a thread of its own with a generous stack, before
// the GUI toolkit is touched.
shell::ApplicationContext buildContextOnThread(shell::ApplicationContext (*build)()) {
  auto context = shell::computeOnNamedThread(kContextThreadName, kContextStackBytes, build);
  if (!context) {
    // The thread has written its own report already.
    std::fputs("the generated application context failed during creation\n", stderr);
    std::fflush(stderr);
    std::_Exit(shell::kFatalExitStatus);
  }
  return std::move(*context);
}

void run() {
  shell::Builder builder;
  builder.commandHandler(dispatch);
  shell::ApplicationContext context = buildContextOnThread(buildApplicationContext);
  shell::RunError error = std::move(builder).run(std::move(context));
  shell::fatal("error while running Pellora Bastor: " + error.description);
}

}  // namespace pellora
