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
#include "plugins/arguments.hpp"
#include "plugins/bundle_type.hpp"
#include "plugins/plugins.hpp"
#include "shell/version.hpp"
#include "theme/colour_scheme.hpp"

namespace shell::plugins {
namespace {

// The app-level events a page may register for.
constexpr std::array<std::string_view, 7> kAppEvents = {"drag-drop",      "drag-enter",     "drag-leave",   "drag-over",
                                                        "exit-requested", "menu-activated", "theme-changed"};
// appCommand turns away names that are not listed here before it reaches its branches. A new
// command needs both an entry and a branch: with only the entry it falls through to the final
// return false.
constexpr std::array<std::string_view, 13> kCommands = {
    "app_hide", "app_show", "bundle_type", "default_window_icon", "identifier", "name", "register_listener",
    "remove_listener", "set_app_theme", "set_dock_visibility", "shell_version", "supports_multiple_windows",
    "version"};
// 2^53 - 1 = 9007199254740991: up to here a JavaScript number holds every whole number exactly, so
// an id survives the trip to the page and back.
constexpr std::int64_t kMaxId = (std::int64_t{1} << 53) - 1;

// The character after the folder has to be a slash. For "/usr", "/usr/bin/app" passes (index 4 is
// the slash), while "/usrlocal/app" and "/usr" itself do not. Give `folder` without a trailing
// slash.
bool under(const std::string& path, std::string_view folder) {
  return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/';
}

// Compares whole lines, so a path that is merely part of a longer entry does not count. A list
// that cannot be opened yields no lines and gives false.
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
  // The plain name is a single lookup; the directory is scanned only when that finds nothing.
  if (listNames(info / (probe.packageName + ".list"), probe.executable)) return true;
  // With the colon in the prefix, package "demo" matches "demo:amd64.list" but not
  // "demo-extra.list", which belongs to another package.
  const std::string prefix = probe.packageName + ":";
  // The error-code forms keep a missing or unreadable directory from throwing: the loop ends and
  // the answer is false.
  for (std::filesystem::directory_iterator it(info, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (name.starts_with(prefix) && name.ends_with(".list") && listNames(it->path(), probe.executable)) return true;
  }
  return false;
}

// The package's name steps in only when no product name is configured; one configured as an empty
// string is returned as it is.
std::string applicationName(const ApplicationContext& context) {
  return context.configuration.productName.value_or(context.packageDetails.name);
}

std::string applicationVersion(const ApplicationContext& context) {
  return context.configuration.version.value_or(context.packageDetails.version.toString());
}

// An empty result means either that no theme was given or that the argument was refused, so the
// caller has to check args.ok() before using it.
std::optional<theme::ColourPreference> themeArgument(Arguments& args) {
  auto theme = args.optionalString("theme");
  if (!theme) return std::nullopt;
  if (*theme == "dark") return theme::ColourPreference::Dark;
  if (*theme == "light") return theme::ColourPreference::Light;
  args.fail("invalid argument `theme`: expected \"light\", \"dark\" or null");
  return std::nullopt;
}

// The name comes back even when it was refused. The failure is recorded in `args`, which the
// caller checks before the name takes effect.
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

// Returns whether the command belongs to this group, not whether it succeeded: a rejected request
// also gives true, because it has been answered. The `return responder.reject(...), true` lines do
// both in one statement. False means that no answer was sent.
bool appCommand(std::string_view command, InvokeRequest& request, const PluginHost& host) {
  Responder& responder = request.responder;
  const ApplicationContext& context = *host.context;
  Arguments args(request.args);
  if (std::find(kCommands.begin(), kCommands.end(), command) == kCommands.end()) return false;
  // Every command takes an object (or nothing): refuse anything else the same way.
  if (!args.ok()) return responder.reject(args.error()), true;
  if (command == "name") return responder.resolve(applicationName(context)), true;
  if (command == "version") return responder.resolve(applicationVersion(context)), true;
  if (command == "identifier") return responder.resolve(context.configuration.identifier), true;
  if (command == "shell_version") return responder.resolve(std::string(kShellVersion)), true;
  // The shell can always open more windows than the configured ones.
  if (command == "supports_multiple_windows") return responder.resolve(true), true;
  if (command == "bundle_type") {
    auto type = bundleType(currentBundleProbe(context.packageDetails.packageName));
    responder.resolve(type ? Json(*type) : Json(nullptr));
    return true;
  }
  if (command == "app_show" || command == "app_hide") {
    const bool show = command == "app_show";
    for (window::Window* window : host.allWindows()) {
      GtkWidget* widget = GTK_WIDGET(window->gtkWindow());
      if (show) {
        // Showing reaches the widgets inside the window as well, while hiding below touches only
        // the window itself.
        gtk_widget_show_all(widget);
      } else {
        gtk_widget_hide(widget);
      }
    }
    responder.resolve(nullptr);
    return true;
  }
  if (command == "set_app_theme") {
    auto preference = themeArgument(args);
    if (!args.ok()) return responder.reject(args.error()), true;
    theme::overrideColourPreference(preference);
    responder.resolve(nullptr);
    return true;
  }
  if (command == "default_window_icon") {
    const Icon& icon = context.defaultWindowIcon;
    // Copied into a vector of bytes so that the pixels are written as a JSON array of numbers from
    // 0 to 255.
    responder.resolve(Json{{"width", icon.width},
                           {"height", icon.height},
                           {"rgba", std::vector<std::uint8_t>(icon.rgba.begin(), icon.rgba.end())}});
    return true;
  }
  if (command == "set_dock_visibility") {
    // The value is not used, only checked, so that a malformed call hears about its argument
    // rather than about the platform.
    args.boolean("visible");
    if (!args.ok()) return responder.reject(args.error()), true;
    responder.reject("not supported on this platform");  // there is no dock on this desktop
    return true;
  }
  if (command == "register_listener" || command == "remove_listener") {
    std::string event = appEvent(args);
    // Adding and removing must build the same key, or a listener could not be found again under
    // the name it was registered with.
    const std::string key = std::string(events::Hub::kAppPrefix) + event;
    if (command == "register_listener") {
      if (!args.ok()) return responder.reject(args.error()), true;
      if (host.events == nullptr) return responder.reject("events are not available"), true;
      const Result<std::uint64_t> id =
          host.events->addPageListener({key, request.windowLabel, request.webviewLabel, std::nullopt});
      if (!id) return responder.reject(id.error()), true;
      responder.resolve(*id);
      return true;
    }
    // The lower bound of 0 is what makes the cast to an unsigned id below keep its value.
    const std::int64_t id = args.integer("id", 0, kMaxId);
    if (!args.ok()) return responder.reject(args.error()), true;
    // As for the event group: a listener that is gone already is not an error.
    if (host.events != nullptr) host.events->removePageListener(key, static_cast<std::uint64_t>(id), request.webviewLabel);
    responder.resolve(nullptr);
    return true;
  }
  return false;
}

}  // namespace

// The checks run from the most specific sign to the weakest: the AppImage variable, then a dpkg
// list that names this very executable, then the mere presence of an rpm database. dpkg has to
// come before rpm, since a system can have both. An executable outside /usr has no bundle type
// unless it runs as an AppImage.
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
  // If the link cannot be read the path is empty, which is not under /usr, so only the AppImage
  // check can still give a type.
  probe.executable = std::filesystem::read_symlink("/proc/self/exe", error).string();
  if (const char* appImage = std::getenv("APPIMAGE")) probe.appImage = appImage;
  probe.packageName = packageName;
  return probe;
}

void addAppPlugin(bridge::PluginTable& table, const PluginHost& host) {
  // The host is captured by value, so the handler does not depend on the caller's object; what its
  // pointers refer to still has to outlive the table.
  table.add("app", [host](std::string_view command, InvokeRequest& request) {
    return appCommand(command, request, host);
  });
}

}  // namespace shell::plugins
