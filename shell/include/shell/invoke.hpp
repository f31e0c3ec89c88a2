// A command sent by a page through the bridge, as the application's command
// handler receives it.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/access.hpp"

namespace shell {

using Json = nlohmann::json;

// Room held for a large answer (bytes being copied for it, written or on
// their way to the page), counted against what the page may have under
// way until its request ends. `wanted` turns false when the request's
// document goes: work still to do for the answer may stop there. Read from
// any thread.
struct AnswerRoom {
  std::atomic<bool> wanted{true};
};

// The one-shot channel through which a request's answer goes back to the
// page. Copies share one channel: the first answer wins, later ones are
// ignored. When the last copy goes away unanswered, the page's promise is
// rejected with `unanswered`, so that no request is left pending forever.
class Responder {
 public:
  // Takes the answer to keep: a large answer (bytes) moves through rather
  // than being copied. A sink that takes `const Json&` works as well.
  using Sink = std::function<void(bool ok, Json&& value)>;
  // Room for an answer of so many bytes, or nothing when there is none now.
  using Reserve = std::function<std::shared_ptr<const AnswerRoom>(std::size_t bytes)>;

  Responder() = default;
  Responder(Sink sink, std::string unanswered, Reserve reserve = {})
      : state_(std::make_shared<State>(std::move(sink), std::move(unanswered))), reserve_(std::move(reserve)) {}

  // The page's promise is fulfilled with `value`.
  void resolve(Json value) { answer(true, std::move(value)); }
  // The page's promise is rejected with `value` (for this shell's own
  // errors always a JSON string).
  void reject(Json value) { answer(false, std::move(value)); }

  bool answered() const { return !state_ || !state_->sink; }

  // Room for an answer of `bytes` bytes, to hold while they are made;
  // nothing when the page has too much under way (the request is then
  // refused with the bridge's "try again later"). A responder of no page
  // always has room.
  std::shared_ptr<const AnswerRoom> reserve(std::size_t bytes) const {
    return reserve_ ? reserve_(bytes) : std::make_shared<const AnswerRoom>();
  }

 private:
  struct State {
    State(Sink s, std::string u) : sink(std::move(s)), unanswered(std::move(u)) {}
    State(const State&) = delete;
    State& operator=(const State&) = delete;
    ~State() {
      if (sink) sink(false, Json(unanswered));
    }
    Sink sink;
    std::string unanswered;
  };
  void answer(bool ok, Json value) {
    if (!state_ || !state_->sink) return;
    auto sink = std::move(state_->sink);
    state_->sink = nullptr;
    sink(ok, std::move(value));
  }
  std::shared_ptr<State> state_;
  Reserve reserve_;
};

struct InvokeRequest {
  std::string name;  // the command key exactly as the page sent it (bytes)
  Json args;         // the arguments object the page sent ({} when none)
  std::string windowLabel;
  std::string webviewLabel;
  Responder responder;
  // The grants that admitted the request, for a command whose answer
  // depends on which content it was granted to (their scopes, their URL
  // patterns). Empty for an application command that local content calls
  // unchecked. A grant refers to the set's texts in place, so copies are
  // cheap and stay valid as long as the set (the application's constants).
  // It comes last, with an initialiser, so that a request initialised up to
  // its responder leaves it empty without a warning.
  std::vector<CommandGrant> grants = {};
};

// The application's command handler. Returns true when it has taken the
// request (and answers, now or later, through its responder); false when no
// command of the application has that name.
using CommandHandler = std::function<bool(InvokeRequest request)>;

}  // namespace shell
