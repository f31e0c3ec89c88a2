// A stand-in for the XDG desktop portal's Settings interface, for end-to-end
// tests of the colour-scheme preference on a private session bus.
//
//   fake_desktop_portal <initial color-scheme>
//
// Prints "ready" once it owns org.freedesktop.portal.Desktop. Every number
// then read from standard input becomes the new color-scheme, announced
// with SettingChanged.
#include <gio/gio.h>

#include <cstdio>
#include <cstdlib>

namespace {

constexpr const char* kIntrospection = R"(
<node>
  <interface name="org.freedesktop.portal.Settings">
    <method name="Read">
      <arg type="s" name="namespace" direction="in"/>
      <arg type="s" name="key" direction="in"/>
      <arg type="v" name="value" direction="out"/>
    </method>
    <method name="ReadOne">
      <arg type="s" name="namespace" direction="in"/>
      <arg type="s" name="key" direction="in"/>
      <arg type="v" name="value" direction="out"/>
    </method>
    <signal name="SettingChanged">
      <arg type="s" name="namespace"/>
      <arg type="s" name="key"/>
      <arg type="v" name="value"/>
    </signal>
    <property name="version" type="u" access="read"/>
  </interface>
</node>)";

// Written by main and onInput and read by onMethod. The callbacks run on the one main loop, so no
// lock is needed.
guint32 gColorScheme = 0;
GDBusConnection* gBus = nullptr;

void onMethod(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant* parameters,
              GDBusMethodInvocation* invocation, gpointer) {
  const gchar* nameSpace = nullptr;
  const gchar* key = nullptr;
  // "&s" borrows the strings from `parameters`, so they are not freed here.
  g_variant_get(parameters, "(&s&s)", &nameSpace, &key);
  if (g_strcmp0(nameSpace, "org.freedesktop.appearance") != 0 || g_strcmp0(key, "color-scheme") != 0) {
    g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.portal.Error.NotFound", "no such setting");
    return;
  }
  GVariant* value = g_variant_new_uint32(gColorScheme);
  // Read, the older method, wraps the value in one more variant than ReadOne.
  if (g_strcmp0(method, "Read") == 0) value = g_variant_new_variant(value);
  // The reply tuple adds the variant the method's signature declares. With colour scheme 1,
  // ReadOne returns a variant holding the number 1, and Read a variant holding a variant holding
  // 1.
  g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", value));
}

GVariant* onProperty(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GError**, gpointer) {
  // The interface declares a single property, `version`, so the name needs no check.
  return g_variant_new_uint32(2);
}

gboolean onInput(GIOChannel* channel, GIOCondition, gpointer) {
  gchar* line = nullptr;
  // End of input also lands here, so a test stops this process by closing its standard input.
  if (g_io_channel_read_line(channel, &line, nullptr, nullptr, nullptr) != G_IO_STATUS_NORMAL) std::exit(0);
  // strtoul stops at the line's newline, so "1\n" gives 1; a line that does not start with a
  // number gives 0.
  gColorScheme = static_cast<guint32>(std::strtoul(line, nullptr, 10));
  g_free(line);
  g_dbus_connection_emit_signal(gBus, nullptr, "/org/freedesktop/portal/desktop", "org.freedesktop.portal.Settings",
                                "SettingChanged",
                                g_variant_new("(ssv)", "org.freedesktop.appearance", "color-scheme",
                                              g_variant_new_uint32(gColorScheme)),
                                nullptr);
  // Sends the queued signal out before "changed" is printed, so a test that has read that line
  // knows the signal has left this process.
  g_dbus_connection_flush_sync(gBus, nullptr, nullptr);
  std::puts("changed");
  std::fflush(stdout);
  // TRUE keeps the watch installed for the next line.
  return TRUE;
}

void onName(GDBusConnection*, const gchar*, gpointer) {
  std::puts("ready");
  // Standard output is fully buffered when it is a pipe; without the flush a waiting test would
  // not see the line.
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  gColorScheme = argc > 1 ? static_cast<guint32>(std::strtoul(argv[1], nullptr, 10)) : 0;
  gBus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (gBus == nullptr) return 1;
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
  static const GDBusInterfaceVTable vtable = {onMethod, onProperty, nullptr, {}};
  // The object is registered before the name is requested, so a client that sees the name appear
  // finds the interface already there.
  g_dbus_connection_register_object(gBus, "/org/freedesktop/portal/desktop", node->interfaces[0], &vtable, nullptr,
                                    nullptr, nullptr);
  g_bus_own_name_on_connection(gBus, "org.freedesktop.portal.Desktop", G_BUS_NAME_OWNER_FLAGS_NONE, onName, nullptr,
                               nullptr, nullptr);
  GIOChannel* input = g_io_channel_unix_new(0);
  // G_IO_HUP wakes onInput when the other end closes the pipe, even with no data left to read.
  g_io_add_watch(input, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP), onInput, nullptr);
  // Nothing quits this loop; the process ends through the exit in onInput.
  g_main_loop_run(g_main_loop_new(nullptr, FALSE));
}
