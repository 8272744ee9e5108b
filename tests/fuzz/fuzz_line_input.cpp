// The line editor and its readers over arbitrary keystrokes: whatever is
// typed, a reader either yields a value it may take or asks again, and the
// screen never holds a control character.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "console/console.h"
#include "console/terminal.h"

namespace {

struct input_ended {};

class fuzz_terminal final : public console::terminal {
 public:
  explicit fuzz_terminal(std::string_view bytes) : bytes_(bytes) {}
  int read_byte(int) override {
    if (at_ >= bytes_.size()) return console::read_closed;
    auto b = static_cast<unsigned char>(bytes_[at_++]);
    return b == 0xFF ? console::read_timeout : b;
  }
  void write(std::string_view) override {}
  console::terminal_size size() override { return {80, 24}; }
  void set_restore_sequence(std::string_view) override {}
  [[noreturn]] void input_ended() override { throw ::input_ended{}; }

 private:
  std::string_view bytes_;
  std::size_t at_ = 0;
};

void check_screen() {
  const console::grid& cells = console::current_screen().cells();
  for (int y = 0; y < cells.rows(); ++y) {
    for (int x = 0; x < console::columns; ++x) {
      for (char32_t c : cells.at(x, y).c)
        if ((c != 0 && c < 0x20) || (c >= 0x7F && c < 0xA0)) std::abort();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  fuzz_terminal term(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));
  console::attach(term);
  unsigned order = data[0];
  try {
    for (int step = 0;; ++step) {
      console::gotoxy(30, 5 + step % 40);
      switch ((order >> (2 * (step % 4))) & 3) {
        case 0: {
          std::string w = console::read_word(4);
          if (w.empty() || w.size() > 4 || w.find_first_of(" \t\n") != std::string::npos || !console::shown_as_is(w))
            std::abort();
          break;
        }
        case 1: {
          std::string text = console::read_text(14);
          if (text.empty() || text.size() > 14 || text.find('\n') != std::string::npos) std::abort();
          break;
        }
        case 2: {
          int n = console::read_int(-99, 99);
          if (n < -99 || n > 99) std::abort();
          break;
        }
        case 3: {
          std::int64_t cents = console::read_cents(9'999'999);
          if (cents < 0 || cents > 9'999'999) std::abort();
          break;
        }
      }
      if (step % 5 == 4) console::getch();
      check_screen();
    }
  } catch (const input_ended&) {
  }
  check_screen();
  console::detach();
  return 0;
}
