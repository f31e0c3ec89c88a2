// The event hub: the registry plus the way to reach the pages. The event
// and app plugins use it for page listeners; the application's native code
// gets it as shell::Events.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "events/registry.hpp"
#include "shell/events.hpp"
#include "shell/result.hpp"

namespace shell::events {

class Hub : public Events {
 public:
  // Hands one message (a JSON text {"event", "ids", "payload"}) to the page
  // of a web view, whose plumbing calls its handlers with those ids.
  using Deliver = std::function<void(const std::string& webview, const std::string& message)>;
  // Whether a window or web view has this label.
  using LabelExists = std::function<bool(std::string_view label)>;

  // App-level events ("theme-changed", ...) live apart from the events
  // pages emit: their keys carry this prefix, which no event name can, so
  // a page can never fake one.
  static constexpr std::string_view kAppPrefix = "app|";

  Hub(Deliver deliver, LabelExists labelExists);

  Result<void> emit(std::string_view event, const Json& payload) override;
  Result<void> emitTo(std::string_view target, std::string_view event, const Json& payload) override;
  std::uint64_t listen(std::string_view event, EventCallback callback,
                       std::optional<std::string> target = std::nullopt) override;
  void unlisten(std::uint64_t id) override;

  // A listener of a page; the name must be valid already.
  struct PageListener {
    std::string key;
    std::string window;
    std::string webview;
    std::optional<std::string> target;
  };
  // The id, or the error ("too many listeners").
  Result<std::uint64_t> addPageListener(PageListener listener);
  bool removePageListener(std::string_view key, std::uint64_t id, std::string_view webview);
  // A web view's page has gone (navigation, reload, the view destroyed).
  void dropWebview(std::string_view webview);

  // Emits an app-level event to everyone who registered for it.
  void emitApp(std::string_view event, const Json& payload);
  // The same, to the listeners of one window or web view only.
  void emitAppTo(std::string_view target, std::string_view event, const Json& payload);

  const Registry& registry() const { return registry_; }

 private:
  void dispatch(std::string_view key, std::string_view event, const Json& payload,
                std::optional<std::string_view> target);

  Registry registry_;
  Deliver deliver_;
  LabelExists labelExists_;
};

}  // namespace shell::events
