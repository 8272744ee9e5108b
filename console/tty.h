#pragma once
// The real terminal on standard input and output, in raw mode.
#include <cstdint>
#include <memory>
#include <string>

#include "console/terminal.h"
#include "text/result.h"

namespace console {

class tty final : public terminal {
 public:
  // Raw mode on the terminal of standard input, or why it cannot be had.
  static text::result<std::unique_ptr<tty>> open();
  ~tty() override;
  tty(const tty&) = delete;
  tty& operator=(const tty&) = delete;

  input read_byte(int timeout_ms) override;
  void write(std::string_view bytes) override;
  terminal_size size() override;
  void set_restore_sequence(std::string_view bytes) override;
  [[noreturn]] void input_ended() override;
  // Puts the terminal back as it was found; safe to call more than once.
  void restore();

 private:
  tty() = default;
  unsigned char input_[256] = {};
  size_t input_at_ = 0;
  size_t input_end_ = 0;
  std::int64_t input_read_at_ms_ = 0;  // when the bytes in input_ were read
};

// Exit status when the terminal goes away under the program.
inline constexpr int exit_terminal_lost = 3;

}  // namespace console
