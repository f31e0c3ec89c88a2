/*
 * The decision works on its arguments alone, apart from a look at the file system;
 * chooseWebKitRenderer feeds it the real environment and acts on the answer.
 */
#include "webview/driver_guard.hpp"

#include <glib.h>

#include <filesystem>

#include "core/log.hpp"
#include "webview/webview.hpp"

namespace shell::webview {

bool needsDmabufFallback(const std::string& systemRoot, const std::optional<std::string>& userSetting,
                         bool pagesDrawnByGpu) {
  // Any value counts, even "0" or empty.
  if (userSetting) return false;
  if (!pagesDrawnByGpu) return true;
  std::error_code error;
  // With the error argument, a missing or unreadable path gives false instead of throwing.
  return std::filesystem::is_directory(std::filesystem::path(systemRoot) / "sys/module/nvidia", error);
}

void chooseWebKitRenderer() {
  const char* setting = g_getenv(kDmabufSwitch);
  if (!needsDmabufFallback("/", setting ? std::optional<std::string>(setting) : std::nullopt, kPagesDrawnByGpu))
    return;
  g_setenv(kDmabufSwitch, "1", TRUE);
  log::debug("WebKit renders without DMA-BUF");
}

}  // namespace shell::webview
