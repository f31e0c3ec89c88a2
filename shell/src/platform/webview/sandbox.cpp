#include "webview/sandbox.hpp"

#include <sched.h>
#include <sys/wait.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>

#include <glib.h>

#include "webview/egl_vendor.hpp"

namespace shell::webview {
namespace {

int leaveAtOnce(void*) { return 0; }

// Starts a child in a new user namespace and waits for it: the one way to
// know that this kernel, its settings (user.max_user_namespaces, Debian's
// unprivileged_userns_clone) and any container around the agent allow one.
// The child runs nothing and shares the memory, so the probe costs a clone.
std::optional<std::string> whyNoUserNamespace() {
  alignas(16) static std::array<char, 16 * 1024> stack;
  const int child = clone(leaveAtOnce, stack.data() + stack.size(), CLONE_NEWUSER | CLONE_VM | SIGCHLD, nullptr);
  if (child < 0) {
    return std::string("this system does not let the agent create a user namespace (") + std::strerror(errno) +
           "); allow unprivileged user namespaces (the sysctls kernel.unprivileged_userns_clone and "
           "user.max_user_namespaces)";
  }
  int status = 0;
  while (waitpid(child, &status, __WALL) < 0 && errno == EINTR) {}
  return std::nullopt;
}

}  // namespace

std::optional<std::string> whySandboxCannotStart() {
  // Where Debian's WebKitGTK runs them from (its build fixes these paths).
  for (const char* helper : {"/usr/bin/bwrap", "/usr/bin/xdg-dbus-proxy"}) {
    if (!g_file_test(helper, G_FILE_TEST_IS_EXECUTABLE))
      return std::string(helper) + " is missing (install the bubblewrap and xdg-dbus-proxy packages)";
  }
  return whyNoUserNamespace();
}

void sandboxWebProcesses(WebKitWebContext* context) {
  webkit_web_context_set_sandbox_enabled(context, TRUE);
  // The web process loads the shell's EGL vendor where the agent chose it;
  // it reads it and changes nothing there.
  if (const auto& vendor = chosenEglVendorFolder()) webkit_web_context_add_path_to_sandbox(context, vendor->c_str(), TRUE);
  WebKitWebsiteDataManager* data = webkit_web_context_get_website_data_manager(context);
  if (webkit_website_data_manager_is_ephemeral(data)) return;
  // The web process keeps local storage and its caches there itself.
  for (const char* folder : {webkit_website_data_manager_get_base_data_directory(data),
                             webkit_website_data_manager_get_base_cache_directory(data)}) {
    if (folder != nullptr && g_file_test(folder, G_FILE_TEST_IS_DIR))
      webkit_web_context_add_path_to_sandbox(context, folder, FALSE);
  }
}

}  // namespace shell::webview
