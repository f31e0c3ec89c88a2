// The outcome of an operation that can fail: its value, or the text that
// says what went wrong (the message a page receives, or a log line). Every
// fallible operation of the shell and the agent answers with one, so that
// there is one way to say what went wrong and one way to look at it:
//
//   shell::Result<std::string> directory(std::string_view name) {
//     if (name.empty()) return shell::failure("no directory name");
//     return "/home/u/" + std::string(name);
//   }
//
//   auto found = directory(name);
//   if (!found) return responder.reject(found.error());
//   use(*found);
//
// Result<void> is a success with nothing to carry, or a failure. Reading
// the value of a failure, or the error of a success, is a programming
// error: it throws std::logic_error.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace shell {

// A failure on its way to a Result of any type.
struct Failure {
  std::string message;
};

inline Failure failure(std::string message) { return Failure{std::move(message)}; }

template <class T>
class [[nodiscard]] Result {
  static_assert(!std::is_reference_v<T> && !std::is_same_v<std::remove_cv_t<T>, Failure>,
                "a Result holds a value of its own");

 public:
  using value_type = T;

  // A success with a default value (T{}), as std::expected has.
  Result()
    requires std::is_default_constructible_v<T>
      : state_(std::in_place_index<0>) {}

  // A success: anything a T is made from (implicit when that conversion is).
  template <class U = T>
    requires(!std::is_same_v<std::remove_cvref_t<U>, Result> && !std::is_same_v<std::remove_cvref_t<U>, Failure> &&
             std::is_constructible_v<T, U &&>)
  explicit(!std::is_convertible_v<U&&, T>) Result(U&& value) : state_(std::in_place_index<0>, std::forward<U>(value)) {}

  Result(Failure failure) : state_(std::in_place_index<1>, std::move(failure.message)) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(checked()); }
  const T& value() const& { return std::get<0>(checked()); }
  T&& value() && { return std::get<0>(std::move(checked())); }
  const T&& value() const&& { return std::get<0>(std::move(checked())); }

  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  const T&& operator*() const&& { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  template <class U>
  T value_or(U&& fallback) const& {
    return ok() ? std::get<0>(state_) : static_cast<T>(std::forward<U>(fallback));
  }
  template <class U>
  T value_or(U&& fallback) && {
    return ok() ? std::get<0>(std::move(state_)) : static_cast<T>(std::forward<U>(fallback));
  }

  const std::string& error() const {
    if (ok()) throw std::logic_error("the error of a successful Result");
    return std::get<1>(state_);
  }

 private:
  std::variant<T, std::string>& checked() {
    if (!ok()) throw std::logic_error("the value of a failed Result: " + std::get<1>(state_));
    return state_;
  }
  const std::variant<T, std::string>& checked() const {
    if (!ok()) throw std::logic_error("the value of a failed Result: " + std::get<1>(state_));
    return state_;
  }

  std::variant<T, std::string> state_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  using value_type = void;

  // A success.
  Result() = default;
  Result(Failure failure) : error_(std::move(failure.message)) {}

  bool ok() const { return !error_.has_value(); }
  explicit operator bool() const { return ok(); }

  // Nothing to read; throws like Result<T>::value() on a failure.
  void value() const {
    if (!ok()) throw std::logic_error("the value of a failed Result: " + *error_);
  }

  const std::string& error() const {
    if (ok()) throw std::logic_error("the error of a successful Result");
    return *error_;
  }

 private:
  std::optional<std::string> error_;
};

}  // namespace shell
