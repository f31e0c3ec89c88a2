// WebKit's DMA-BUF renderer shows a blank window on NVIDIA's proprietary
// driver; WebKit's documented switch WEBKIT_DISABLE_DMABUF_RENDERER=1 makes
// it use its fallback renderer instead.
#pragma once

#include <optional>
#include <string>

namespace shell::webview {

inline constexpr const char* kDmabufSwitch = "WEBKIT_DISABLE_DMABUF_RENDERER";

// Whether the fallback is needed: NVIDIA's proprietary kernel module is
// loaded (`<systemRoot>/sys/module/nvidia` exists) and the user has not set
// the switch either way (`userSetting` is its value, if set).
bool needsDmabufFallback(const std::string& systemRoot, const std::optional<std::string>& userSetting);

// Sets the switch for this process and the web processes it starts when
// needsDmabufFallback says so. Runs before WebKit starts.
void guardAgainstBlankWindowsOnNvidia();

}  // namespace shell::webview
