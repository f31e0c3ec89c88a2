/*
 * Checks the configuration, starts GTK and keeps the windows, their web views and the bridge
 * together until the last window closes. Builder::run validates first and returns only when that
 * fails; otherwise runEventLoop enters gtk_main and leaves through std::exit. The first idle
 * callback makes the web context, then the configured windows, which share it. Windows are owned
 * by windows_ and found by label, and plugins reach the same list through the callbacks passed to
 * the bridge.
 */
#include "app/application.hpp"

#include <gtk/gtk.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <set>

#include "app/process_arguments.hpp"
#include "automation/automation.hpp"
#include "shell/fatal.hpp"
#include "plugins/plugins.hpp"
#include "theme/colour_scheme.hpp"
#include "webview/page_scheme.hpp"
#include "webview/web_context.hpp"
#include "webview/webview.hpp"

namespace shell {

Builder::Builder() : handler_([](InvokeRequest) { return false; }) {}

Builder& Builder::commandHandler(CommandHandler handler) {
  handler_ = std::move(handler);
  return *this;
}

RunError Builder::run(ApplicationContext context) && {
  app::Application application(std::move(context), std::move(handler_));
  if (auto error = application.validate()) return *error;

  automation::closeInspectorPorts();
  app::ProcessArguments arguments = app::processArguments();
  if (!gtk_init_check(arguments.argc, arguments.argv)) fatal("Failed to initialize gtk backend!: Failed to initialize GTK");
  application.runEventLoop();
}

namespace app {

Application::Application(ApplicationContext context, CommandHandler handler)
    : context_(std::move(context)),
      bridge_(std::make_unique<bridge::Bridge>(
          context_, std::move(handler),
          plugins::builtinPlugins(plugins::PluginHost{
              &context_,
              [this](std::string_view label) { return findWindow(std::string(label)); },
              [this] {
                // The pointers are borrowed: each is usable only while windows_ still holds that
                // window.
                std::vector<window::Window*> all;
                for (const auto& w : windows_) all.push_back(w.get());
                return all;
              },
              [this](const WindowSettings& settings) { return createWindow(settings); },
              &resources_}))) {}

Application::~Application() {
  if (webContext_ != nullptr) g_object_unref(webContext_);
}

std::optional<RunError> Application::validate() const {
  const auto& configuration = context_.configuration;
  if (configuration.gtkApplicationId)
    return RunError{"registering the application under an application id is not supported"};
  // Labels must be unique because findWindow and onWindowDestroyed identify a window by label
  // alone. Entries with create set to false are checked too.
  std::set<std::string> labels;
  for (const auto& window : configuration.windows) {
    if (window.label.empty()) return RunError{"a window has an empty label"};
    if (!labels.insert(window.label).second) return RunError{"two windows are labelled `" + window.label + "`"};
  }
  const Icon& icon = context_.defaultWindowIcon;
  // Four bytes a pixel: a 32 by 32 icon needs 4096. The width is widened to size_t before the
  // multiplication, and zero width is tested apart because an empty span would match it.
  if (icon.rgba.size() != std::size_t{icon.width} * icon.height * 4 || icon.width == 0)
    return RunError{"the default window icon's pixels do not match its size"};
  return std::nullopt;
}

void Application::runEventLoop() {
  theme::followDesktopColourScheme();
  // The windows are created once the loop runs, as its first piece of work.
  g_idle_add_full(
      G_PRIORITY_HIGH,
      [](gpointer self) -> gboolean {
        if (auto error = static_cast<Application*>(self)->createConfiguredWindows())
          fatal("Failed to setup app: " + *error);
        return G_SOURCE_REMOVE;
      },
      this, nullptr);
  gtk_main();
  // The last window is gone: nothing keeps the application from exiting.
  std::fflush(nullptr);
  // std::exit destroys no automatic objects, so the Application held by Builder::run is not torn
  // down here.
  std::exit(0);
}

std::optional<std::string> Application::createConfiguredWindows() {
  webContext_ = webview::createWebContext(context_);
  webview::registerPageScheme(webContext_, context_);
  automation::allow(webContext_, context_.packageDetails, [this] {
    // Evaluated at each call, so it follows the list: once the oldest window closes, the next
    // oldest one's view is given.
    return windows_.empty() ? nullptr : windows_.front()->webview();
  });
  for (const auto& settings : context_.configuration.windows) {
    if (!settings.create) continue;
    if (auto error = createWindow(settings)) return error;
  }
  // When every entry has create set to false, no window would ever close to end the loop. Quitting
  // works here because this runs inside gtk_main.
  if (windows_.empty()) gtk_main_quit();
  return std::nullopt;
}

std::optional<std::string> Application::createWindow(const WindowSettings& settings) {
  GtkWindow* parent = nullptr;
  if (settings.parent) {
    window::Window* parentWindow = findWindow(*settings.parent);
    // The parent is looked up among windows already made, so in the configuration it must come
    // before its children.
    if (parentWindow == nullptr) return "the parent window `" + *settings.parent + "` of `" + settings.label + "` does not exist";
    parent = parentWindow->gtkWindow();
  }
  // A window has one web view, labelled like the window.
  WebKitUserContentManager* contentManager = bridge_->createContentManager(settings.label, settings.label);
  WebKitWebView* view = webview::createWebview(settings, webContext_, contentManager, automation::requested());
  bridge_->attach(contentManager, view);
  g_object_unref(contentManager);
  // The closure keeps its own copy, since settings is only a reference and the window may outlive
  // it.
  std::string label = settings.label;
  windows_.push_back(std::make_unique<window::Window>(settings, context_.defaultWindowIcon, parent, view,
                                                      [this, label] { onWindowDestroyed(label); }));
  // Loading comes last so that the bridge is attached and findWindow knows the label before the
  // page can send a command.
  webkit_web_view_load_uri(view, webview::pageAddress(settings.url).c_str());
  return std::nullopt;
}

void Application::onWindowDestroyed(const std::string& label) {
  std::erase_if(windows_, [&](const auto& window) { return window->label() == label; });
  // Its web view (labelled like the window) is gone with it, and so is
  // everything the web view held.
  resources_.closeAll(label);
  if (windows_.empty()) gtk_main_quit();
}

window::Window* Application::findWindow(const std::string& label) const {
  for (const auto& window : windows_)
    if (window->label() == label) return window.get();
  return nullptr;
}

}  // namespace app
}  // namespace shell
