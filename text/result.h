#pragma once
// How a step went: done, with its value, or the one cause it was not, with a
// message for the tools. Every folder reports failure this way, each naming
// its own causes (an enum whose first value, done, is no failure); only the
// commands' mains turn exceptions into messages.
#include <optional>
#include <string>
#include <utility>

namespace text {

// The causes of a step that fails only one way: its message says the rest.
enum class cause { done, failed };

// A step that was not done: why, and what to tell the user. Never without a cause.
template <class Cause = cause>
struct failure {
  failure(Cause why, std::string said) : what(why), message(std::move(said)) {}
  Cause what;
  std::string message;
};

template <class T = void, class Cause = cause>
class result {
 public:
  // Implicit both ways, so that a step returns its value or a failure as it is.
  result(T value) : value_(std::move(value)) {}
  // cppcheck-suppress passedByValue
  result(failure<Cause> f) : what(f.what), message(std::move(f.message)) {}

  bool done() const { return what == Cause::done; }
  explicit operator bool() const { return done(); }
  bool operator==(Cause c) const { return what == c; }
  // The value; only when done.
  T& operator*() { return *value_; }
  const T& operator*() const { return *value_; }
  T* operator->() { return &*value_; }
  const T* operator->() const { return &*value_; }
  T value_or(T otherwise) const { return done() ? *value_ : std::move(otherwise); }
  // The failure, to be passed on as another step's.
  failure<Cause> fault() const { return {what, message}; }

  Cause what = Cause::done;
  std::string message;

 private:
  std::optional<T> value_;
};

template <class Cause>
class result<void, Cause> {
 public:
  result() = default;
  // cppcheck-suppress passedByValue
  result(failure<Cause> f) : what(f.what), message(std::move(f.message)) {}

  bool done() const { return what == Cause::done; }
  explicit operator bool() const { return done(); }
  bool operator==(Cause c) const { return what == c; }
  failure<Cause> fault() const { return {what, message}; }

  Cause what = Cause::done;
  std::string message;
};

}  // namespace text
