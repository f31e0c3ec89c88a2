// What the web process extension keeps: its settings from the view, the
// extension itself, this process's number, and each page's state.
#pragma once

#include <webkit2/webkit-web-extension.h>

#include <cstdint>
#include <string>

#include "channel/codec.hpp"

namespace shell::extension {

struct ExtensionState {
  channel::Settings settings;
  WebKitWebExtension* extension = nullptr;  // lives as long as the process
  // Random for each web process: the high half of its documents' numbers,
  // so that the view tells the documents of one process from another's (a
  // navigation may try a page in a new process before it is refused).
  std::uint32_t process = 0;
};
ExtensionState& extensionState();

// What the extension keeps of a page: the number of its main frame's
// current document (it grows with each new one), and the main frame,
// where events go.
struct PageState {
  PageState() { g_weak_ref_init(&mainFrame, nullptr); }
  PageState(const PageState&) = delete;
  PageState& operator=(const PageState&) = delete;
  ~PageState() { g_weak_ref_clear(&mainFrame); }
  std::uint64_t document = 0;
  std::uint32_t serial = 0;
  GWeakRef mainFrame;
};
// The page's state, made with it and freed with it.
PageState& stateOf(WebKitWebPage* page);

// The origin of a document at `uri`, as the web serialises it; "null" for
// an address without a host (data:, about:blank).
std::string originOf(const char* uri);

}  // namespace shell::extension
