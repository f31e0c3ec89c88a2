/*
 * Start-up registers the command handler, computes the application context on a separate thread,
 * then hands both to the shell's event loop. Page commands reach dispatch by name; it calls the
 * matching function and passes the Result to answer, which resolves with JSON or rejects with the
 * error text. No state is kept here between commands.
 */
#include "lib.hpp"

#include <glib.h>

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

shell::Json toJson(const std::string& text) { return text; }
shell::Json toJson(const ScreenshotNote& note) { return shell::Json{{"note", note.note}}; }

// The type T selects the toJson overload, so a command with a new result type needs its own
// overload declared above this template.
template <class T>
void answer(shell::Responder& responder, const shell::Result<T>& result) {
  if (result) responder.resolve(toJson(*result));
  else responder.reject(result.error());
}

}  // namespace

shell::Result<std::string> getOrganizationId() {
  const char* value = std::getenv("ORGANIZATION_ID");
  // The length -1 makes GLib check up to the terminating NUL. A variable set to the empty string
  // passes, so the page then gets an empty string rather than a failure.
  if (value == nullptr || !g_utf8_validate(value, -1, nullptr))
    return shell::failure("ORGANIZATION_ID is not configured");
  return std::string(value);
}

shell::Result<ScreenshotNote> captureScreenshot() {
  return shell::failure("capture_screenshot is not implemented in this skeleton");
}

bool dispatch(shell::InvokeRequest request) {
  // Exact, case-sensitive comparison of the bytes; the arguments are never read.
  if (request.name == "capture_screenshot") {
    answer(request.responder, captureScreenshot());
    return true;
  }
  if (request.name == "get_organization_id") {
    answer(request.responder, getOrganizationId());
    return true;
  }
  return false;
}

// The context is built on a thread of its own with a generous stack, before
// the GUI toolkit is touched.
shell::ApplicationContext buildContextOnThread(shell::ApplicationContext (*build)()) {
  auto context = shell::computeOnNamedThread(kContextThreadName, kContextStackBytes, build);
  if (!context) {
    // The thread has written its own report already.
    std::fputs("the generated application context failed during creation\n", stderr);
    // Flushed by hand because _Exit runs no exit handlers or static destructors and may leave
    // stdio buffers unwritten.
    std::fflush(stderr);
    std::_Exit(shell::kFatalExitStatus);
  }
  return std::move(*context);
}

int run() {
  shell::Builder builder;
  builder.commandHandler(dispatch);
  shell::ApplicationContext context = buildContextOnThread(buildApplicationContext);
  const shell::Result<void> ran = std::move(builder).run(std::move(context));
  if (!ran) shell::fatal("error while running Pellora Bastor: " + ran.error());
  return 0;
}

}  // namespace pellora
