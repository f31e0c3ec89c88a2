#include "session/session_bus.hpp"

#include <glib.h>

#include "webview/helper_environment.hpp"

namespace shell::session {
namespace {

constexpr const char* kAddressVariable = "DBUS_SESSION_BUS_ADDRESS";

bool& busKeptUnlaunched() {
  static bool kept = false;
  return kept;
}

}  // namespace

bool sessionBusReachable() {
  if (busKeptUnlaunched()) return false;
  if (g_getenv(kAddressVariable) != nullptr) return true;
  g_autofree gchar* socket = g_build_filename(g_get_user_runtime_dir(), "bus", nullptr);
  return g_file_test(socket, G_FILE_TEST_EXISTS);
}

void keepSessionBusUnlaunched() {
  if (sessionBusReachable()) return;
  webview::setForAgent(kAddressVariable, "disabled:");
  busKeptUnlaunched() = true;
}

}  // namespace shell::session
