// Where C calls back into C++ (GLib sources and thread pools, GTK and
// WebKit signals, async-ready callbacks, a thread's start routine), no C++
// exception may unwind through the C frames below: they cannot release what
// they hold, and the unwinding ends in std::terminate. Every such callback
// runs its C++ through one of these, which also says what a caught
// exception becomes:
//
//   answering(responder, fn)   a command is being answered: the command is
//                              rejected with "internal error: <what>", and
//                              the bridge goes on answering the next one
//   guarded(where, Log, fn)    nothing waits for an answer: a line in the
//                              shell's log, "exception in <where>: <what>",
//                              and the program goes on
//   guarded(where, Fatal, fn)  going on would leave broken state (start-up
//                              not done, a window half gone): the fatal
//                              report "<where>: <what>", exit status 101
//   catching(fn, caught)       any other answer: `caught` gets the text
//
// fatal()'s unwinding of a named thread and a thread's cancellation pass
// through untouched: they must reach the top of their thread.
//
// A destroy notify that only deletes needs none of this: destructors are
// noexcept, so a throw inside one ends the process where it happens, and
// no guard around it could change that.
#pragma once

#include <cxxabi.h>

#include <exception>
#include <source_location>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "core/fatal_unwind.hpp"
#include "core/log.hpp"
#include "shell/fatal.hpp"

namespace shell {

enum class OnThrow { Log, Fatal };

// The rejection of a command whose handling threw.
inline std::string internalErrorMessage(std::string_view what) { return "internal error: " + std::string(what); }

namespace detail {

// Inside a catch (...): what the exception says of itself.
inline std::string caughtText() {
  try {
    throw;
  } catch (const FatalUnwind&) {
    throw;
  } catch (abi::__forced_unwind&) {
    throw;
  } catch (const std::exception& error) {
    return error.what();
  } catch (...) {
    return "an exception of unknown type";
  }
}

inline void reportCaught(std::string_view where, OnThrow onThrow, const std::string& what,
                         const std::source_location& at) {
  if (onThrow == OnThrow::Fatal) fatal(std::string(where) + ": " + what, at);
  log::error("exception in " + std::string(where) + ": " + what);
}

}  // namespace detail

// Returns what `fn` returns; when it throws, what `caught` (given the
// exception's text) returns instead.
template <class Fn, class Caught>
std::invoke_result_t<Fn&> catching(Fn&& fn, Caught&& caught) {
  try {
    return fn();
  } catch (...) {
    return caught(detail::caughtText());
  }
}

// For a callback that returns nothing. A fatal report names the line that
// called guarded().
template <class Fn>
  requires std::is_void_v<std::invoke_result_t<Fn&>>
void guarded(std::string_view where, OnThrow onThrow, Fn&& fn,
             const std::source_location& at = std::source_location::current()) {
  catching(fn, [&](const std::string& what) { detail::reportCaught(where, onThrow, what, at); });
}

// For a callback that returns a value to its C caller: `fallback` when `fn`
// threw.
template <class Fn, class Result = std::invoke_result_t<Fn&>>
  requires(!std::is_void_v<Result>)
Result guarded(std::string_view where, OnThrow onThrow, std::type_identity_t<Result> fallback, Fn&& fn,
               const std::source_location& at = std::source_location::current()) {
  return catching(fn, [&](const std::string& what) -> Result {
    detail::reportCaught(where, onThrow, what, at);
    return std::move(fallback);
  });
}

// Runs `fn` on behalf of the command that `responder` answers. A responder
// answers once: a command that was answered before its handler threw keeps
// that answer.
template <class AnyResponder, class Fn>
void answering(AnyResponder& responder, Fn&& fn) {
  catching(fn, [&](const std::string& what) {
    guarded("a command's rejection", OnThrow::Log, [&] { responder.reject(internalErrorMessage(what)); });
  });
}

}  // namespace shell
