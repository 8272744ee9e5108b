#pragma once
// The bytes in and out of a terminal: the one seam between the console and a
// real tty (or the scripted one the tests use).
#include <cstdint>
#include <string_view>

namespace console {

struct terminal_size {
  int columns = 80;
  int rows = 24;
};

// What a wait for input brings.
struct input {
  enum class kind {
    byte,       // one byte typed
    timeout,    // nothing within the time given
    closed,     // the input ended, or reading it failed for good
    resized,    // the terminal changed its size
    continued,  // continued after a stop, the terminal put back meanwhile
  } what = kind::closed;
  unsigned char byte = 0;
  // When the byte was read, in milliseconds of a clock that never goes back:
  // what tells a word typed out from keys typed ahead.
  std::int64_t at_ms = 0;

  static input of(unsigned char b, std::int64_t at_ms) { return {kind::byte, b, at_ms}; }
  static input timed_out() { return {kind::timeout}; }
  static input ended() { return {kind::closed}; }
};

class terminal {
 public:
  virtual ~terminal() = default;
  // Waits up to timeout_ms (negative: without limit) for one input byte.
  virtual input read_byte(int timeout_ms) = 0;
  virtual void write(std::string_view bytes) = 0;
  virtual terminal_size size() = 0;
  // The bytes that put the terminal back as the program found it.
  virtual void set_restore_sequence(std::string_view bytes) = 0;
  // The input is gone for good: put the terminal back and end; never returns.
  [[noreturn]] virtual void input_ended() = 0;
};

}  // namespace console
