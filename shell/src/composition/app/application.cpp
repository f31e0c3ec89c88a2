#include "app/application.hpp"

#include <gtk/gtk.h>

#include <set>

#include "core/idle.hpp"
#include "app/process_arguments.hpp"
#include "automation/automation.hpp"
#include "automation/echo.hpp"
#include "shell/fatal.hpp"
#include "plugins/plugins.hpp"
#include "session/accessible_name.hpp"
#include "session/presentation.hpp"
#include "session/single_instance.hpp"
#include "theme/colour_scheme.hpp"
#include "webview/accessibility_bus.hpp"
#include "webview/app_behaviour.hpp"
#include "webview/bus_lookups.hpp"
#include "webview/display.hpp"
#include "webview/driver_guard.hpp"
#include "webview/egl_vendor.hpp"
#include "webview/helper_environment.hpp"
#include "webview/page_scheme.hpp"
#include "webview/sandbox.hpp"
#include "webview/web_context.hpp"
#include "webview/webview.hpp"

namespace shell {
namespace {

// Starts GTK with the process's arguments, under the names the desktop
// knows the application by.
void startToolkit(const app::Application& application) {
  app::ProcessArguments arguments = app::processArguments();
  // The desktop matches a window to the application's desktop entry by
  // the program's name: on Wayland the app id, on X11 the WM_CLASS. Both
  // are the identifier, which names the desktop entry too. The name is set
  // before GTK starts; the class after, as GDK's start-up sets it to the
  // name with a capital first letter.
  const std::string& identifier = application.identifier();
  if (!identifier.empty()) g_set_prgname(identifier.c_str());
  if (const std::string name = application.displayName(); !name.empty()) g_set_application_name(name.c_str());
  {
    webview::ToolkitStartWithoutBus withoutBus;
    if (!gtk_init_check(arguments.argc, arguments.argv))
      fatal("Failed to initialize gtk backend!: Failed to initialize GTK");
  }
  if (!identifier.empty()) gdk_set_program_class(identifier.c_str());
  // What a screen reader announces is the display name, not the identifier.
  session::nameAccessibleApplication();
}

}  // namespace

Builder::Builder() : handler_([](InvokeRequest) { return false; }) {}

Builder& Builder::commandHandler(CommandHandler handler) {
  handler_ = std::move(handler);
  return *this;
}

Builder& Builder::setup(std::function<void(Events&)> setup) {
  setup_ = std::move(setup);
  return *this;
}

// Start-up, like any failure to start, is fatal when it throws: there is no
// application yet to go on with.
Result<void> Builder::run(ApplicationContext context) && {
  constexpr const char* kWhere = "Failed to start the application";
  // The fallback is never returned: a fatal report ends the process.
  return guarded(kWhere, OnThrow::Fatal, failure(kWhere), [&]() -> Result<void> {
    app::Application application(std::move(context), std::move(handler_));
    application.setup(std::move(setup_));
    if (auto valid = application.validate(); !valid) return valid;

    automation::closeInspectorPorts();
    // An application runs once in the user's session: a later launch
    // presents the running instance's window and ends here, before GTK
    // starts or any web process exists. Its arguments go nowhere.
    session::SingleInstance instance(application.identifier());
    if (instance.runningElsewhere()) {
      instance.presentRunning();
      return {};
    }
    // Before anything asks GLib for the cache folder, GTK included.
    webview::givePrivateCacheFolder(application.identifier());
    // Before GTK or WebKit opens an EGL display.
    if (auto chosen = webview::chooseEglVendor(); !chosen) fatal("Failed to setup app: " + chosen.error());
    startToolkit(application);
    // Before any web process starts: it must open the display GTK opened.
    webview::shareDisplayWithWebProcesses(gdk_display_get_default());
    webview::chooseWebKitRenderer();
    instance.onPresentRequest([&application](const session::LaunchToken& launch) { application.present(launch); });
    application.runEventLoop();
    // The last window is gone: the application has run its course.
    return {};
  });
}

namespace app {

Application::Application(ApplicationContext context, CommandHandler handler)
    : context_(std::move(context)),
      events_([this](const std::string& webview, const std::string& message) { bridge_->deliver(webview, message); },
              [this](std::string_view label) { return findWindow(std::string(label)) != nullptr; }),
      bridge_(std::make_unique<bridge::Bridge>(
          context_, std::move(handler),
          plugins::builtinPlugins(plugins::PluginHost{
              &context_,
              [this](std::string_view label) { return findWindow(std::string(label)); },
              [this] {
                std::vector<window::Window*> all;
                for (const auto& w : windows_) all.push_back(w.get());
                return all;
              },
              [this](const WindowSettings& settings) { return createWindow(settings); },
              [this](std::function<void(window::Window&)> watcher) { windowWatchers_.push_back(std::move(watcher)); },
              &resources_,
              &events_}))) {
  // What a document made (its listeners, its resources) goes with it.
  bridge_->onPageGone([this](const std::string& webview) {
    events_.dropWebview(webview);
    resources_.documentReplaced(webview);
  });
}

Application::~Application() = default;

Result<void> Application::validate() const {
  const auto& configuration = context_.configuration;
  if (configuration.gtkApplicationId)
    return failure("windows of a GTK application object under the application id are not supported");
  std::set<std::string> labels;
  for (const auto& window : configuration.windows) {
    if (window.label.empty()) return failure("a window has an empty label");
    if (!labels.insert(window.label).second) return failure("two windows are labelled `" + window.label + "`");
  }
  const Icon& icon = context_.defaultWindowIcon;
  if (icon.rgba.size() != std::size_t{icon.width} * icon.height * 4 || icon.width == 0)
    return failure("the default window icon's pixels do not match its size");
  return {};
}

void Application::runEventLoop() {
  // The windows are created once the loop runs, as its first piece of work:
  // still start-up, where a throw is as fatal as any other failure.
  runWhenIdle(G_PRIORITY_HIGH, "Failed to setup app", OnThrow::Fatal, [this] {
    if (auto created = createConfiguredWindows(); !created) fatal("Failed to setup app: " + created.error());
  });
  gtk_main();
}

Result<void> Application::createConfiguredWindows() {
  automation::addEcho(events_);
  if (setup_) setup_(events_);
  // Pages are rendered in the sandbox or not at all.
  if (auto why = webview::whySandboxCannotStart()) return failure("the web content sandbox cannot start: " + *why);
  webview::tellWebProcessesOfAccessibilityBus(gdk_display_get_default());
  webview::confineHelperEnvironment();
  webContext_.reset(webview::createWebContext(context_));
  webview::sandboxWebProcesses(webContext_.get());
  webview::registerPageScheme(webContext_.get(), context_);
  if (auto served = bridge_->serve(webContext_.get()); !served) return served;
  automation::allow(webContext_.get(), context_.packageDetails, [this] {
    return windows_.empty() ? nullptr : windows_.front()->webview();
  });
  if (auto created = createStartWindows(); !created) return created;
  if (windows_.empty()) gtk_main_quit();
  followColourScheme();
  return {};
}

// The first web view made and the first page loaded are where GTK and WebKit
// look for the session bus, once each.
Result<void> Application::createStartWindows() {
  webview::WindowsMadeWithoutBus withoutBus(webContext_.get());
  for (const auto& settings : context_.configuration.windows) {
    if (!settings.create) continue;
    if (auto created = createWindow(settings); !created) return created;
  }
  return {};
}

// The pages are loading: their web processes are starting on the other
// core while this thread sets up what they do not need before they load.
// The colour scheme a page first reads is the toolkit's, which WebKit
// hands the web process with the page; the desktop's preference arrives
// over the bus after that, as it always has, and the page is told of every
// change from then on.
void Application::followColourScheme() {
  theme::watchDarkPreference(
      [this](bool dark) { events_.emitApp("theme-changed", dark ? "dark" : "light"); });
  // Only now: asking the desktop starts GIO's D-Bus thread, which registers
  // GLib types while it connects. Were WebKit still initialising its
  // classes on this thread, each could wait for the other for ever.
  theme::followDesktopColourScheme();
}

Result<void> Application::createWindow(const WindowSettings& settings) {
  GtkWindow* parent = nullptr;
  if (settings.parent) {
    window::Window* parentWindow = findWindow(*settings.parent);
    if (parentWindow == nullptr)
      return failure("the parent window `" + *settings.parent + "` of `" + settings.label + "` does not exist");
    parent = parentWindow->gtkWindow();
  }
  // A window has one web view, labelled like the window.
  g_autoptr(WebKitUserContentManager) contentManager = bridge_->createContentManager();
  WebKitWebView* view = webview::createWebview(settings, webContext_.get(), contentManager, automation::requested());
  bridge_->attach(view, settings.label, settings.label);
  const std::string address = webview::pageAddress(settings.url);
  webview::installAppBehaviour(view, settings, address, events_);
  // Loading before the window is shown starts the web process while GTK
  // maps and draws the window.
  webkit_web_view_load_uri(view, address.c_str());
  std::string label = settings.label;
  windows_.push_back(std::make_unique<window::Window>(settings, context_.defaultWindowIcon, parent, view,
                                                      [this, label] { onWindowDestroyed(label); }));
  for (const auto& watcher : windowWatchers_) watcher(*windows_.back());
  return {};
}

void Application::onWindowDestroyed(const std::string& label) {
  std::erase_if(windows_, [&](const auto& window) { return window->label() == label; });
  // Its web view (labelled like the window) is gone with it, and so is
  // everything the web view held.
  resources_.closeAll(label);
  if (windows_.empty()) gtk_main_quit();
}

void Application::present(const session::LaunchToken& launch) {
  if (windows_.empty()) return;
  session::presentForLaunch(windows_.front()->gtkWindow(), launch);
}

window::Window* Application::findWindow(const std::string& label) const {
  for (const auto& window : windows_)
    if (window->label() == label) return window.get();
  return nullptr;
}

}  // namespace app
}  // namespace shell
