#include "webview/egl_vendor.hpp"

#include <glib.h>

#include "bridge/extension_folder.hpp"
#include "core/log.hpp"
#include "webview/helper_environment.hpp"
#include "webview/webview.hpp"

namespace shell::webview {
namespace {

std::optional<std::string>& chosenFolder() {
  static std::optional<std::string> folder;
  return folder;
}

}  // namespace

bool choosesShellEglVendor(bool pagesDrawnByGpu, bool userNamedFiles, bool userNamedFolders) {
  return !pagesDrawnByGpu && !userNamedFiles && !userNamedFolders;
}

Result<void> chooseEglVendor() {
  if (!choosesShellEglVendor(kPagesDrawnByGpu, g_getenv(kEglVendorFiles) != nullptr,
                             g_getenv(kEglVendorFolders) != nullptr))
    return {};
  // Where the web process extension is, in a folder of its own.
  Result<std::string> file = bridge::findInExtensionFolder(SHELL_EGL_VENDOR_FILE, "the shell's EGL vendor");
  if (!file) return failure(file.error());
  setForAgent(kEglVendorFiles, *file);
  // GDK on X11 looks for GL-capable visuals as it opens the display, through
  // GLX, which loads the same driver. The agent's windows draw nothing with
  // GL; GDK_GL set by the user is theirs.
  if (g_getenv(kToolkitGl) == nullptr) setForAgent(kToolkitGl, "disable");
  g_autofree char* folder = g_path_get_dirname(file->c_str());
  chosenFolder() = folder;
  log::debug("EGL through the shell's vendor " + *file + ": no GPU driver is loaded");
  return {};
}

const std::optional<std::string>& chosenEglVendorFolder() { return chosenFolder(); }

}  // namespace shell::webview
