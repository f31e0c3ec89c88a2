#include "webview/helper_environment.hpp"

#define G_SETTINGS_ENABLE_BACKEND
#include <gio/gsettingsbackend.h>
#include <glib/gstdio.h>

#include <array>
#include <map>
#include <optional>

#include "core/log.hpp"
#include "paths/data_directory.hpp"

namespace shell::webview {
namespace {

// Variables a helper process is given by name.
constexpr std::array<std::string_view, 24> kNames = {
    "HOME", "USER", "LOGNAME", "PATH", "LANG", "LANGUAGE", "TZ", "TMPDIR",  // who, where, locale
    "DISPLAY", "XAUTHORITY", "WAYLAND_DISPLAY",                             // the display
    "DBUS_SESSION_BUS_ADDRESS", "DBUS_SYSTEM_BUS_ADDRESS", "AT_SPI_BUS_ADDRESS",
    // The network process reaches remote content through the user's proxy.
    "http_proxy", "https_proxy", "ftp_proxy", "all_proxy", "no_proxy",
    "HTTP_PROXY", "HTTPS_PROXY", "FTP_PROXY", "ALL_PROXY", "NO_PROXY",
};

// ...and by family: the locale's categories, the XDG folders, the settings
// of GTK, GDK, GLib, GIO and WebKit (JavaScriptCore's included), and those
// of the media and graphics libraries WebKit draws and plays with.
constexpr std::array<std::string_view, 14> kFamilies = {
    "LC_", "XDG_", "GTK_", "GDK_", "G_", "GIO_", "GSETTINGS_", "WEBKIT_", "JSC_",
    "GST_", "MESA_", "LIBGL_", "__GL_", "__EGL_",
};

std::string_view nameOf(std::string_view entry) { return entry.substr(0, entry.find('=')); }

// What the shell changed in its own environment, with the user's values.
std::map<std::string, std::optional<std::string>, std::less<>>& changedVariables() {
  static std::map<std::string, std::optional<std::string>, std::less<>> changed;
  return changed;
}

void rememberUserValue(const char* name) {
  const char* before = g_getenv(name);
  changedVariables().try_emplace(name, before ? std::optional<std::string>(before) : std::nullopt);
}

void changeVariable(const char* name, const std::string& value) {
  rememberUserValue(name);
  g_setenv(name, value.c_str(), TRUE);
}

GObjectClass* launcherClass() { return G_OBJECT_CLASS(g_type_class_ref(G_TYPE_SUBPROCESS_LAUNCHER)); }

void (*launcherConstructed)(GObject*) = nullptr;

// What a helper is given beside, or in place of, the agent's own variables.
// From the start, a settings backend: a sandboxed web process that reads
// settings with GLib's keyfile backend (its default where dconf is missing)
// watches ~/.config/glib-2.0/settings/keyfile, and once the user's file
// watches run out it warns on every start. It has no use for them: WebKit
// hands it the agent's settings. dconf needs no watch, and a backend the
// user named is theirs to choose.
std::vector<std::string>& givenToHelpers() {
  static std::vector<std::string> given = [] {
    std::vector<std::string> chosen;
    if (g_getenv("GSETTINGS_BACKEND") != nullptr) return chosen;
    g_autoptr(GSettingsBackend) agents = g_settings_backend_get_default();
    if (g_strcmp0(G_OBJECT_TYPE_NAME(agents), "DConfSettingsBackend") != 0)
      chosen.emplace_back("GSETTINGS_BACKEND=memory");
    return chosen;
  }();
  return given;
}

void giveReducedEnvironment(GObject* object) {
  if (launcherConstructed) launcherConstructed(object);
  g_auto(GStrv) current = g_get_environ();
  std::vector<std::string> entries(current, current + g_strv_length(current));
  std::vector<std::string> reduced = helperEnvironment(entries, givenToHelpers());
  std::vector<const char*> pointers;
  for (const auto& entry : reduced) pointers.push_back(entry.c_str());
  pointers.push_back(nullptr);
  g_subprocess_launcher_set_environ(G_SUBPROCESS_LAUNCHER(object), const_cast<gchar**>(pointers.data()));
}

}  // namespace

bool helperProcessGets(std::string_view name) {
  for (auto known : kNames)
    if (name == known) return true;
  for (auto family : kFamilies)
    if (name.size() > family.size() && name.starts_with(family)) return true;
  return false;
}

std::vector<std::string> helperEnvironment(std::span<const std::string> environment,
                                           std::span<const std::string> added) {
  std::vector<std::string> kept;
  for (const auto& entry : environment) {
    const std::string_view name = nameOf(entry);
    if (name.empty() || name.size() == entry.size() || !helperProcessGets(name)) continue;
    bool replaced = false;
    for (const auto& addition : added) replaced = replaced || nameOf(addition) == name;
    if (!replaced) kept.push_back(entry);
  }
  kept.insert(kept.end(), added.begin(), added.end());
  return kept;
}

void confineHelperEnvironment() {
  GObjectClass* klass = launcherClass();  // kept: the class stays for the process's life
  if (klass->constructed == giveReducedEnvironment) return;
  givenToHelpers();  // decided once, before any helper starts
  launcherConstructed = klass->constructed;
  klass->constructed = giveReducedEnvironment;
}

void giveHelpers(const std::string& entry) {
  withdrawFromHelpers(nameOf(entry));
  givenToHelpers().push_back(entry);
}

void withdrawFromHelpers(std::string_view name) {
  std::erase_if(givenToHelpers(), [name](const std::string& given) { return nameOf(given) == name; });
}

void givePrivateCacheFolder(std::string_view identifier) {
  if (identifier.empty()) return;
  auto folder = paths::webviewCacheDirectory(g_getenv("XDG_CACHE_HOME"), g_get_home_dir(), identifier);
  if (!folder) return;
  // Private to the user: it holds what the pages loaded.
  if (g_mkdir_with_parents(folder->c_str(), 0700) != 0) log::debug("cannot create the cache folder " + *folder);
  changeVariable("XDG_CACHE_HOME", *folder);
}

void setForAgent(const char* name, const std::string& value) { changeVariable(name, value); }

void keepFromHelpers(const char* name) {
  if (g_getenv(name) == nullptr) return;
  rememberUserValue(name);
  g_unsetenv(name);
}

const char* userValue(const char* name) {
  const auto& changed = changedVariables();
  auto found = changed.find(name);
  if (found == changed.end()) return g_getenv(name);
  return found->second ? found->second->c_str() : nullptr;
}

void restoreUserEnvironment(GAppLaunchContext* context) {
  for (const auto& [name, value] : changedVariables()) {
    if (value)
      g_app_launch_context_setenv(context, name.c_str(), value->c_str());
    else
      g_app_launch_context_unsetenv(context, name.c_str());
  }
}

}  // namespace shell::webview
