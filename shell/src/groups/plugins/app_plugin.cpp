// The app group: the application's identity, its package, and what applies
// to the whole application (every window, the theme, app-level events).
#include <gtk/gtk.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "events/hub.hpp"
#include "plugins/bundle_type.hpp"
#include "plugins/command_table.hpp"
#include "shell/version.hpp"
#include "theme/colour_scheme.hpp"

namespace shell::plugins {
namespace {

// The app-level events a page may register for.
constexpr std::array<std::string_view, 7> kAppEvents = {"drag-drop",      "drag-enter",     "drag-leave",   "drag-over",
                                                        "exit-requested", "menu-activated", "theme-changed"};
// 2^53 - 1 is the largest integer up to which a JavaScript number represents every integer
// exactly.
constexpr std::int64_t kMaxId = (std::int64_t{1} << 53) - 1;

// The character after the prefix must be "/", so "/usr/bin/app" is under "/usr" but
// "/usrlocal/app" is not. `folder` must come without a trailing slash, and it is not under itself.
bool under(const std::string& path, std::string_view folder) {
  return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/';
}

// Only a whole line equal to `path` counts. A file that cannot be opened gives no lines and
// therefore false.
bool listNames(const std::filesystem::path& list, const std::string& path) {
  std::ifstream in(list);
  std::string line;
  while (std::getline(in, line))
    if (line == path) return true;
  return false;
}

// dpkg keeps the files of package P in P.list, or P:<arch>.list for a
// package of a foreign or "same" multi-arch kind.
bool dpkgKnows(const BundleProbe& probe) {
  if (probe.packageName.empty()) return false;
  std::error_code error;
  const std::filesystem::path info(probe.dpkgInfo);
  // The plain name is tried first and saves a scan of the directory in the simple case.
  if (listNames(info / (probe.packageName + ".list"), probe.executable)) return true;
  // The colon is part of the prefix, so for package "app" the scan accepts "app:amd64.list" but
  // not "app-data:amd64.list".
  const std::string prefix = probe.packageName + ":";
  // The error_code forms report a missing or unreadable directory through `error` instead of
  // throwing, and the search then ends as not found.
  for (std::filesystem::directory_iterator it(info, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (name.starts_with(prefix) && name.ends_with(".list") && listNames(it->path(), probe.executable)) return true;
  }
  return false;
}

// The configured product name wins; the package's own name is used only when none is configured.
std::string applicationName(const ApplicationContext& context) {
  return context.configuration.productName.value_or(context.packageDetails.name);
}

std::string applicationVersion(const ApplicationContext& context) {
  return context.configuration.version.value_or(context.packageDetails.version.toString());
}

// Empty means either that no theme was given or that the argument was invalid. Only the failure
// recorded in `args` tells them apart, so callers must check for refusal before using the result.
std::optional<theme::ColourPreference> themeArgument(Arguments& args) {
  auto theme = args.optionalString("theme");
  if (!theme) return std::nullopt;
  if (*theme == "dark") return theme::ColourPreference::Dark;
  if (*theme == "light") return theme::ColourPreference::Light;
  args.fail("invalid argument `theme`: expected \"light\", \"dark\" or null");
  return std::nullopt;
}

// Returns a string even when the event is refused, with the failure recorded in `args`. The name's
// general form is checked before the list, so a malformed name gets the more specific message.
std::string appEvent(Arguments& args) {
  std::string event = args.string("event");
  if (!args.ok()) return event;
  if (auto error = eventNameError(event)) {
    args.fail(*error);
  } else if (std::find(kAppEvents.begin(), kAppEvents.end(), event) == kAppEvents.end()) {
    args.fail("unknown app event `" + event + "`");
  }
  return event;
}

void name(Call& c) { c.resolve(applicationName(*c.host.context)); }
void version(Call& c) { c.resolve(applicationVersion(*c.host.context)); }
void identifier(Call& c) { c.resolve(c.host.context->configuration.identifier); }
void shellVersion(Call& c) { c.resolve(std::string(kShellVersion)); }
// The shell can always open more windows than the configured ones.
void supportsMultipleWindows(Call& c) { c.resolve(true); }

// The probe is made afresh on each call, and an undetermined type is answered as null, not as an
// error.
void currentBundleType(Call& c) {
  auto type = bundleType(currentBundleProbe(c.host.context->packageDetails.packageName));
  c.resolve(type ? Json(*type) : Json(nullptr));
}

// Serves both app_show and app_hide; the command's name selects the direction, so any other
// command routed here would hide the windows.
void showOrHide(Call& c) {
  const bool show = c.command == "app_show";
  for (window::Window* window : c.host.allWindows()) {
    GtkWidget* widget = GTK_WIDGET(window->gtkWindow());
    if (show) {
      gtk_widget_show_all(widget);
    } else {
      gtk_widget_hide(widget);
    }
  }
  c.resolve(nullptr);
}

void setAppTheme(Call& c) {
  auto preference = themeArgument(c.args);
  if (c.refused()) return;
  // An empty preference is passed on as well: it is how a page that names no theme reaches the
  // override.
  theme::overrideColourPreference(preference);
  c.resolve(nullptr);
}

void defaultWindowIcon(Call& c) {
  const Icon& icon = c.host.context->defaultWindowIcon;
  c.resolve(Json{{"width", icon.width},
                 {"height", icon.height},
                 {"rgba", std::vector<std::uint8_t>(icon.rgba.begin(), icon.rgba.end())}});
}

void setDockVisibility(Call& c) {
  // The value is not used, but reading it lets a bad argument be refused as such before the
  // general "not supported" answer.
  c.args.boolean("visible");
  if (c.refused()) return;
  c.reject(kNotSupported);  // there is no dock on this desktop
}

void registerListener(Call& c) {
  // The prefix puts app events under keys of their own in the hub. The key is built before the
  // refusal check but goes no further if the event was bad.
  const std::string key = std::string(events::Hub::kAppPrefix) + appEvent(c.args);
  if (c.refused()) return;
  if (c.host.events == nullptr) return c.reject("events are not available");
  const Result<std::uint64_t> id =
      c.host.events->addPageListener({key, c.request.windowLabel, c.request.webviewLabel, std::nullopt});
  if (!id) return c.reject(id.error());
  c.resolve(*id);
}

void removeListener(Call& c) {
  const std::string key = std::string(events::Hub::kAppPrefix) + appEvent(c.args);
  // Both arguments are read before the single refusal check. The lower bound of 0 makes the later
  // cast to an unsigned type keep the value.
  const std::int64_t id = c.args.integer("id", 0, kMaxId);
  if (c.refused()) return;
  // As for the event group: a listener that is gone already is not an error.
  if (c.host.events != nullptr)
    c.host.events->removePageListener(key, static_cast<std::uint64_t>(id), c.request.webviewLabel);
  c.resolve(nullptr);
}

}  // namespace

// The order decides. A non-empty appImage value settles the type wherever the executable lies;
// otherwise only programs below /usr count as packaged. "rpm" follows from the mere presence of a
// database directory, so dpkg's file lists, which name the executable itself, are consulted first.
std::optional<std::string> bundleType(const BundleProbe& probe) {
  if (probe.appImage && !probe.appImage->empty()) return "appimage";
  if (!under(probe.executable, "/usr")) return std::nullopt;
  if (dpkgKnows(probe)) return "deb";
  std::error_code error;
  for (const auto& database : probe.rpmDatabases)
    if (std::filesystem::is_directory(database, error)) return "rpm";
  return std::nullopt;
}

BundleProbe currentBundleProbe(const std::string& packageName) {
  BundleProbe probe;
  std::error_code error;
  // If the link cannot be read, the path is empty, which is not under /usr, so only an AppImage
  // can then be recognised.
  probe.executable = std::filesystem::read_symlink("/proc/self/exe", error).string();
  if (const char* appImage = std::getenv("APPIMAGE")) probe.appImage = appImage;
  probe.packageName = packageName;
  return probe;
}

// Binds command names to the handlers above; the host is not needed here because each handler gets
// it through its Call.
Group appGroup(const PluginHost&) {
  return {"app",
          {
              {"name", name},
              {"version", version},
              {"identifier", identifier},
              {"shell_version", shellVersion},
              {"supports_multiple_windows", supportsMultipleWindows},
              {"bundle_type", currentBundleType},
              {"app_show", showOrHide},
              {"app_hide", showOrHide},
              {"set_app_theme", setAppTheme},
              {"default_window_icon", defaultWindowIcon},
              {"set_dock_visibility", setDockVisibility},
              {"register_listener", registerListener},
              {"remove_listener", removeListener},
          }};
}

}  // namespace shell::plugins
