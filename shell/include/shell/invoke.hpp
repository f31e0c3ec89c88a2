// A command sent by a page through the bridge, as the application's command
// handler receives it.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

namespace shell {

using Json = nlohmann::json;

// The one-shot channel through which a request's answer goes back to the
// page. The first answer wins; later ones are ignored.
class Responder {
 public:
  using Sink = std::function<void(bool ok, const Json& value)>;

  Responder() = default;
  explicit Responder(Sink sink) : state_(std::make_shared<State>(State{std::move(sink)})) {}

  // The page's promise is fulfilled with `value`.
  void resolve(const Json& value) { answer(true, value); }
  // The page's promise is rejected with `value` (for this shell's own
  // errors always a JSON string).
  void reject(const Json& value) { answer(false, value); }

  bool answered() const { return !state_ || !state_->sink; }

 private:
  struct State {
    Sink sink;
  };
  void answer(bool ok, const Json& value) {
    if (!state_ || !state_->sink) return;
    auto sink = std::move(state_->sink);
    state_->sink = nullptr;
    sink(ok, value);
  }
  std::shared_ptr<State> state_;
};

struct InvokeRequest {
  std::string name;  // the command key exactly as the page sent it (bytes)
  Json args;         // the arguments object the page sent ({} when none)
  std::string windowLabel;
  std::string webviewLabel;
  Responder responder;
};

// The application's command handler. Returns true when it has taken the
// request (and answers, now or later, through its responder); false when no
// command of the application has that name.
using CommandHandler = std::function<bool(InvokeRequest request)>;

}  // namespace shell
