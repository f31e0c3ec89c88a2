/*
 * Decides from one environment variable and one directory whether WebKit needs its fallback
 * renderer, and sets the variable if so.
 */
#include "webview/driver_guard.hpp"

#include <glib.h>

#include <filesystem>

#include "core/log.hpp"

namespace shell::webview {

bool needsDmabufFallback(const std::string& systemRoot, const std::optional<std::string>& userSetting) {
  // Any value counts as the user's choice, even "0" or an empty one.
  if (userSetting) return false;
  std::error_code error;
  return std::filesystem::is_directory(std::filesystem::path(systemRoot) / "sys/module/nvidia", error);
}

void guardAgainstBlankWindowsOnNvidia() {
  const char* setting = g_getenv(kDmabufSwitch);
  if (!needsDmabufFallback("/", setting ? std::optional<std::string>(setting) : std::nullopt)) return;
  g_setenv(kDmabufSwitch, "1", TRUE);
  log::debug("NVIDIA's proprietary driver is loaded: WebKit renders without DMA-BUF");
}

}  // namespace shell::webview
