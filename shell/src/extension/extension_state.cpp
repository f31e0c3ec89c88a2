/*
 * Keeps one state object for the process and one for each page, both made on first use, and turns
 * addresses into origins.
 */
#include "extension_state.hpp"

namespace shell::extension {

ExtensionState& extensionState() {
  static ExtensionState state;
  return state;
}

PageState& stateOf(WebKitWebPage* page) {
  auto* state = static_cast<PageState*>(g_object_get_data(G_OBJECT(page), "shell-bridge"));
  if (state == nullptr) {
    state = new PageState;
    // The page owns its state from here on and deletes it at its own end, so a reference from
    // stateOf must not outlive the page.
    g_object_set_data_full(G_OBJECT(page), "shell-bridge", state,
                           [](gpointer gone) { delete static_cast<PageState*>(gone); });
  }
  return *state;
}

std::string originOf(const char* uri) {
  if (uri == nullptr) return "null";
  g_autoptr(GUri) parsed = g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr);
  const char* host = parsed != nullptr ? g_uri_get_host(parsed) : nullptr;
  if (host == nullptr || *host == '\0') return "null";
  std::string origin = std::string(g_uri_get_scheme(parsed)) + "://";
  origin += std::string(host).find(':') != std::string::npos ? "[" + std::string(host) + "]" : std::string(host);
  if (g_uri_get_port(parsed) != -1) origin += ":" + std::to_string(g_uri_get_port(parsed));
  return origin;
}

}  // namespace shell::extension
