/*
 * Looks only at the environment and the file system, without connecting, so a later connection can
 * still fail.
 */
#include "session/session_bus.hpp"

#include <glib.h>

namespace shell::session {

bool sessionBusReachable() {
  if (g_getenv("DBUS_SESSION_BUS_ADDRESS") != nullptr) return true;
  g_autofree gchar* socket = g_build_filename(g_get_user_runtime_dir(), "bus", nullptr);
  return g_file_test(socket, G_FILE_TEST_EXISTS);
}

}  // namespace shell::session
