// WebKit's DMA-BUF renderer is its GPU path to the screen. It shows a blank
// window on NVIDIA's proprietary driver, and where pages are drawn by the
// CPU it has nothing to do but costs the program its GL set-up (Mesa and its
// threads). WebKit's documented switch WEBKIT_DISABLE_DMABUF_RENDERER=1
// makes it use its fallback renderer instead.
#pragma once

#include <optional>
#include <string>

namespace shell::webview {

inline constexpr const char* kDmabufSwitch = "WEBKIT_DISABLE_DMABUF_RENDERER";

// Whether the fallback is needed: the user has not set the switch either way
// (`userSetting` is its value, if set), and either the pages are not drawn
// by the GPU or NVIDIA's proprietary kernel module is loaded
// (`<systemRoot>/sys/module/nvidia` exists).
bool needsDmabufFallback(const std::string& systemRoot, const std::optional<std::string>& userSetting,
                         bool pagesDrawnByGpu);

// Sets the switch for this process and the web processes it starts when
// needsDmabufFallback says so. Runs before WebKit starts.
void chooseWebKitRenderer();

}  // namespace shell::webview
