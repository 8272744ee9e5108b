#pragma once
// How a step of the store, the journal, the settings or the till went: done,
// with its value, or the one cause it was not, with a message for the tools.
// Every module reports failure this way; only the commands' mains turn
// exceptions into messages.
#include <optional>
#include <string>
#include <utility>

namespace store {

enum class cause {
  done,
  not_found,        // no record carries the code, or there is no such file, bill or close
  exists,           // the code is taken already
  no_rate,          // the item's stored rate is no rate
  out_of_range,     // the stock would leave the quantity's range
  journal_refused,  // sales.db cannot be read or written as asked; nothing was changed
  not_saved,        // a write failed; the file is as it was
  unreadable,       // the file is there but cannot be read (or is not what it should be)
  clock_behind,     // the clock is behind the last invoice issued; nothing was recorded
};

// A step that was not done: why, and what to tell the user.
struct failure {
  cause what = cause::not_saved;
  std::string message;
};

template <class T = void>
class result {
 public:
  // Implicit both ways, so that a step returns its value or a failure as it is.
  result(T value) : value_(std::move(value)) {}
  // cppcheck-suppress passedByValue
  result(failure f) : what(f.what), message(std::move(f.message)) {}

  bool done() const { return what == cause::done; }
  explicit operator bool() const { return done(); }
  bool operator==(cause c) const { return what == c; }
  // The value; only when done.
  T& operator*() { return *value_; }
  const T& operator*() const { return *value_; }
  T* operator->() { return &*value_; }
  const T* operator->() const { return &*value_; }
  // The failure, to be passed on as another step's.
  failure fault() const { return {what, message}; }

  cause what = cause::done;
  std::string message;

 private:
  std::optional<T> value_;
};

template <>
class result<void> {
 public:
  result() = default;
  // cppcheck-suppress passedByValue
  result(failure f) : what(f.what), message(std::move(f.message)) {}

  bool done() const { return what == cause::done; }
  explicit operator bool() const { return done(); }
  bool operator==(cause c) const { return what == c; }
  failure fault() const { return {what, message}; }

  cause what = cause::done;
  std::string message;
};

}  // namespace store
