/*
 * Keeps GTK's dark-theme setting in step with the desktop portal's colour scheme, unless the
 * application has made its own choice. Following starts by recording the toolkit's value, then
 * runs asynchronously: connect to the bus, subscribe to changes, read the current value. The reply
 * and later signals both end in applyVariant, and applyEffective merges the stored values into the
 * GTK setting, whose change notification reaches the watchers. Following must start before any
 * override, or the recorded default may already be the application's choice.
 */
#include "theme/colour_scheme.hpp"

#include <gio/gio.h>
#include <gtk/gtk.h>

#include <string>
#include <utility>

#include "core/callback_guard.hpp"
#include "core/log.hpp"
#include "session/session_bus.hpp"

namespace shell::theme {
namespace {

constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kSettingsInterface = "org.freedesktop.portal.Settings";
constexpr const char* kNamespace = "org.freedesktop.appearance";
constexpr const char* kKey = "color-scheme";

// The three sources are kept apart so that withdrawing the application's choice brings back the
// desktop's last word without asking the portal again.
struct Follower {
  gboolean toolkitDefault = FALSE;  // the dark-theme preference before we touched it
  ColourPreference desktop = ColourPreference::Default;  // what the portal said last
  std::optional<ColourPreference> application;           // the application's own choice
};

Follower& follower() {
  static Follower instance;
  return instance;
}

void applyEffective() {
  GtkSettings* settings = gtk_settings_get_default();
  if (settings == nullptr) return;
  // An application choice of Default still counts as a choice: with the desktop at Dark it yields
  // the toolkit's default, whereas no choice at all yields dark.
  const ColourPreference preference = follower().application.value_or(follower().desktop);
  gboolean dark = follower().toolkitDefault;
  if (preference == ColourPreference::Dark) dark = TRUE;
  if (preference == ColourPreference::Light) dark = FALSE;
  gboolean current = FALSE;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &current, nullptr);
  // Written only when it differs, so that watchers are not notified of a change that did not
  // happen.
  if (current != dark) g_object_set(settings, "gtk-application-prefer-dark-theme", dark, nullptr);
}

void apply(ColourPreference preference) {
  // Stored even while the application's choice hides it, so that it is current when that choice is
  // withdrawn.
  follower().desktop = preference;
  applyEffective();
}

// The portal's older Read method wraps the value in one variant more than
// ReadOne does; unwrap until the number appears.
void applyVariant(GVariant* value) {
  // A reference of our own, because the loop releases each layer it leaves and the caller still
  // owns the value passed in.
  g_autoptr(GVariant) current = g_variant_ref(value);
  // The inner value is fetched before the outer one is released. A Read reply holding 1 inside two
  // variants takes two turns to reach the number, which then means Dark.
  while (g_variant_is_of_type(current, G_VARIANT_TYPE_VARIANT))
    g_variant_unref(std::exchange(current, g_variant_get_variant(current)));
  // A value of another type is ignored and the last known preference stays.
  if (g_variant_is_of_type(current, G_VARIANT_TYPE_UINT32))
    apply(colourPreferenceFromPortal(g_variant_get_uint32(current)));
}

// The desktop's preference is only followed: when following it throws,
// the theme stays as it was and the application goes on.
void onSettingChanged(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                      GVariant* parameters, gpointer) {
  const gchar* nameSpace = nullptr;
  const gchar* key = nullptr;
  g_autoptr(GVariant) value = nullptr;
  // The two strings are borrowed from the parameters and must not be freed; the value is a new
  // reference, already out of its variant.
  g_variant_get(parameters, "(&s&sv)", &nameSpace, &key, &value);
  // The subscription filters on the namespace but not on the key, so other settings of the same
  // namespace arrive here too. The guard keeps exceptions from unwinding through GLib's C code.
  if (g_strcmp0(nameSpace, kNamespace) == 0 && g_strcmp0(key, kKey) == 0)
    guarded("the colour scheme's SettingChanged handler", OnThrow::Log, [&] { applyVariant(value); });
}

void onRead(GObject* source, GAsyncResult* result, gpointer) {
  g_autoptr(GError) error = nullptr;
  g_autoptr(GVariant) reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  if (reply == nullptr) {
    guarded("the colour scheme's Read reply", OnThrow::Log,
            [&] { log::debug(std::string("no colour scheme from the desktop portal: ") + error->message); });
    return;
  }
  g_autoptr(GVariant) value = g_variant_get_child_value(reply, 0);
  guarded("the colour scheme's Read reply", OnThrow::Log, [&] { applyVariant(value); });
}

void onBus(GObject*, GAsyncResult* result, gpointer) {
  g_autoptr(GError) error = nullptr;
  GDBusConnection* bus = g_bus_get_finish(result, &error);
  if (bus == nullptr) {
    guarded("the colour scheme's bus connection", OnThrow::Log,
            [&] { log::debug(std::string("no session bus for the colour scheme: ") + error->message); });
    return;
  }
  // The subscription and the connection live as long as the process.
  g_dbus_connection_signal_subscribe(bus, kPortalName, kSettingsInterface, "SettingChanged", kPortalPath,
                                     kNamespace, G_DBUS_SIGNAL_FLAGS_NONE, onSettingChanged, nullptr, nullptr);
  // Called after subscribing, so that a change made while the read is under way is not missed. A
  // reply that is not of type "(v)" arrives in onRead as an error.
  g_dbus_connection_call(bus, kPortalName, kPortalPath, kSettingsInterface, "Read",
                         g_variant_new("(ss)", kNamespace, kKey), G_VARIANT_TYPE("(v)"),
                         G_DBUS_CALL_FLAGS_NONE, -1, nullptr, onRead, nullptr);
}

}  // namespace

ColourPreference colourPreferenceFromPortal(std::uint32_t value) {
  switch (value) {
    case 1: return ColourPreference::Dark;
    case 2: return ColourPreference::Light;
    // Covers 0 as well as values not known here, which leave the choice to the toolkit's default.
    default: return ColourPreference::Default;
  }
}

void overrideColourPreference(std::optional<ColourPreference> preference) {
  // An empty optional withdraws the application's choice and returns to the desktop's.
  follower().application = preference;
  applyEffective();
}

void watchDarkPreference(std::function<void(bool dark)> callback) {
  GtkSettings* settings = gtk_settings_get_default();
  // Without GTK settings the callback is dropped and will not be called.
  if (settings == nullptr) return;
  // Lives as long as the process, like the settings object.
  auto* kept = new std::function<void(bool)>(std::move(callback));
  // What listens to the change (the page's events) is told only; a throw
  // there is logged.
  g_signal_connect(settings, "notify::gtk-application-prefer-dark-theme",
                   G_CALLBACK(+[](GObject* object, GParamSpec*, gpointer data) {
                     gboolean dark = FALSE;
                     // Reads the value at the time of the notification. Connecting reports nothing
                     // by itself, so a caller that needs the initial state has to read it
                     // separately.
                     g_object_get(object, "gtk-application-prefer-dark-theme", &dark, nullptr);
                     guarded("the dark-theme watcher", OnThrow::Log,
                             [&] { (*static_cast<std::function<void(bool)>*>(data))(dark != FALSE); });
                   }),
                   kept);
}

void followDesktopColourScheme() {
  // Read before the bus is asked, since an applied desktop preference would overwrite the
  // toolkit's value in this same property.
  if (GtkSettings* settings = gtk_settings_get_default())
    g_object_get(settings, "gtk-application-prefer-dark-theme", &follower().toolkitDefault, nullptr);
  if (!session::sessionBusReachable()) {
    log::debug("no session bus; the colour scheme stays the toolkit's default");
    return;
  }
  // Returns at once; the theme stays as it is until the replies arrive on the main loop.
  g_bus_get(G_BUS_TYPE_SESSION, nullptr, onBus, nullptr);
}

}  // namespace shell::theme
