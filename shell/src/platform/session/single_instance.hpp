// The application's one instance in the user's session. The first launch
// claims the application's identifier on the session bus, as desktop
// applications do; a later launch finds it claimed, asks the running
// instance to present itself and ends, having started nothing of its own.
#pragma once

#include <gio/gio.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "core/glib_ownership.hpp"

namespace shell::session {

// What a launch hands the running instance so that the desktop lets its
// window take the focus: what the launcher gave the launched process.
struct LaunchToken {
  std::string startupId;        // X11 startup notification (DESKTOP_STARTUP_ID)
  std::string activationToken;  // Wayland's XDG activation (XDG_ACTIVATION_TOKEN)
};

// The time of the user's act that started a launch, from an X11 startup id
// ("…_TIME<timestamp>"); 0 (X11's "current time") when it carries none.
std::uint32_t startupIdTime(std::string_view startupId);

class SingleInstance {
 public:
  // Claims `identifier` on the session bus. Without a session bus, with an
  // identifier that cannot name an application on the bus, or when the bus
  // refuses, the process is an instance of its own, as if nothing had been
  // claimed.
  explicit SingleInstance(const std::string& identifier);
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // Whether another process holds the identifier: this one must not start.
  bool runningElsewhere() const;

  // Asks the running instance to present itself, with this launch's token,
  // and waits until the request has left the process.
  void presentRunning();

  // What this instance does when a later launch asks it to present itself.
  // Runs on the main loop; `present` must outlive this object's claim.
  void onPresentRequest(std::function<void(const LaunchToken&)> present);

 private:
  GObjectPtr<GApplication> application_;
  std::function<void(const LaunchToken&)> present_;
};

}  // namespace shell::session
