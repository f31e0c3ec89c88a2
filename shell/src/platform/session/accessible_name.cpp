#include "session/accessible_name.hpp"

#include <gtk/gtk.h>

namespace shell::session {

void nameAccessibleApplication() {
  AtkObject* root = atk_get_root();
  if (root == nullptr) return;
  // The root is the only object of its class, and its class answers the
  // program name whatever name is set on it; hence the class's answer is
  // replaced. An application without a display name keeps the program name.
  ATK_OBJECT_GET_CLASS(root)->get_name = [](AtkObject*) -> const gchar* { return g_get_application_name(); };
}

}  // namespace shell::session
