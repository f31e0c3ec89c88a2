// A running application: its context, its windows and its event loop.
#pragma once

#include <webkit2/webkit2.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bridge/bridge.hpp"
#include "core/glib_ownership.hpp"
#include "events/hub.hpp"
#include "plugins/resources.hpp"
#include "session/single_instance.hpp"
#include "shell/app.hpp"
#include "window/window.hpp"

namespace shell::app {

class Application {
 public:
  Application(ApplicationContext context, CommandHandler handler);
  ~Application();

  // Problems in the context that keep the application from being built.
  Result<void> validate() const;

  // The application's identifier (reverse domain name), which names its
  // desktop entry.
  const std::string& identifier() const { return context_.configuration.identifier; }

  // The name users know the application by: the product name, else the
  // package's.
  std::string displayName() const {
    return context_.configuration.productName.value_or(context_.packageDetails.name);
  }

  // Runs the event loop on the calling thread, creating the configured
  // windows once it has started, until the last window is gone.
  void runEventLoop();

  // Brings the main window (the first still open) to the user, for a later
  // launch of the application described by `launch`.
  void present(const session::LaunchToken& launch);

  // What runs before the first window is created (Builder::setup).
  void setup(std::function<void(Events&)> setup) { setup_ = std::move(setup); }

 private:
  Result<void> createConfiguredWindows();
  // The configured windows that exist from the start.
  Result<void> createStartWindows();
  Result<void> createWindow(const WindowSettings& settings);
  // After the pages have started loading: the theme watch and the desktop's
  // colour scheme.
  void followColourScheme();
  void onWindowDestroyed(const std::string& label);
  window::Window* findWindow(const std::string& label) const;

  ApplicationContext context_;
  // Declared before the bridge, whose plugins use it: it outlives them.
  plugins::ResourceTable resources_;
  // Declared before the bridge too; it reaches the pages through the bridge.
  events::Hub events_;
  std::function<void(Events&)> setup_;
  // Plugins that follow every new window (declared before the bridge too).
  std::vector<std::function<void(window::Window&)>> windowWatchers_;
  std::unique_ptr<bridge::Bridge> bridge_;
  GObjectPtr<WebKitWebContext> webContext_;
  std::vector<std::unique_ptr<window::Window>> windows_;
};

}  // namespace shell::app
