#pragma once
// The bytes in and out of a terminal: the one seam between the console and a
// real tty (or the scripted one the tests use).
#include <string_view>

namespace console {

struct terminal_size {
  int columns = 80;
  int rows = 24;
};

// read_byte results other than a byte.
inline constexpr int read_timeout = -1;
inline constexpr int read_closed = -2;
inline constexpr int read_redraw = -3;     // resized
inline constexpr int read_continued = -4;  // continued after a stop, the terminal put back meanwhile

class terminal {
 public:
  virtual ~terminal() = default;
  // Waits up to timeout_ms (negative: without limit) for one input byte.
  virtual int read_byte(int timeout_ms) = 0;
  virtual void write(std::string_view bytes) = 0;
  virtual terminal_size size() = 0;
  // The bytes that put the terminal back as the program found it.
  virtual void set_restore_sequence(std::string_view bytes) = 0;
  // The input is gone for good: put the terminal back and end; never returns.
  [[noreturn]] virtual void input_ended() = 0;
};

}  // namespace console
