// The line editor and its readers over arbitrary keystrokes: whatever is
// typed, a reader either yields a value it may take or asks again, the screen
// never holds a control character, and no code point a terminal would act on
// or draw unpredictably (controls, bidi and other format characters,
// separators, private use, unassigned) is ever sent to it.
#include <algorithm>
#include <clocale>
#include <cstddef>
#include <cwchar>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "console/console.h"
#include "console/terminal.h"
#include "text/cells.h"
#include "text/fields.h"
#include "text/utf8.h"

namespace {

struct input_ended {};

bool never_sent(char32_t c) {
  if (c < 0x20 || (c >= 0x7F && c < 0xA0) || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) return true;
  if ((c >= 0x200B && c <= 0x200F) || (c >= 0x2028 && c <= 0x202E) || (c >= 0x2060 && c <= 0x206F) || c == 0xFEFF)
    return true;
  if ((c >= 0xE000 && c <= 0xF8FF) || c >= 0xF0000) return true;
  return wcwidth(static_cast<wchar_t>(c)) < 0;
}

// The output as a terminal parses it: control sequences, the three motions
// the display uses, and characters.
void check_output(std::string_view out) {
  for (size_t at = 0; at < out.size();) {
    auto b = static_cast<unsigned char>(out[at]);
    if (b == 0x1B) {
      if (at + 1 >= out.size() || out[at + 1] != '[') std::abort();
      at += 2;
      while (at < out.size() && (out[at] < 0x40 || out[at] > 0x7E)) ++at;
      if (at++ >= out.size()) std::abort();
      continue;
    }
    if (b == '\r' || b == '\n' || b == '\b') {
      ++at;
      continue;
    }
    char32_t c = 0;
    size_t used = text::decode(out.substr(at), c);
    if (used == 1 && b >= 0x80) std::abort();  // a broken character
    if (never_sent(c)) std::abort();
    at += used;
  }
}

class fuzz_terminal final : public console::terminal {
 public:
  explicit fuzz_terminal(std::string_view bytes) : bytes_(bytes) {}
  console::input read_byte(int) override {
    if (at_ >= bytes_.size()) return console::input::ended();
    auto b = static_cast<unsigned char>(bytes_[at_++]);
    // A timeout is a quiet long enough to end a typed-out answer.
    if (b == 0xFF) {
      now_ms_ += console::burst_gap_ms;
      return console::input::timed_out();
    }
    return console::input::of(b, now_ms_);
  }
  void write(std::string_view bytes) override { check_output(bytes); }
  console::terminal_size size() override { return {80, 24}; }
  void set_restore_sequence(std::string_view) override {}
  [[noreturn]] void input_ended() override { throw ::input_ended{}; }

 private:
  std::string_view bytes_;
  std::size_t at_ = 0;
  std::int64_t now_ms_ = 0;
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

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::setlocale(LC_CTYPE, "C.UTF-8");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  fuzz_terminal term(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));
  console::attach(term);
  unsigned order = data[0];
  // The same bytes as a data file's name would show them.
  console::gotoxy(0, 0);
  console::write_data(std::string_view(reinterpret_cast<const char*>(data), std::min<std::size_t>(size, 60)));
  try {
    for (int step = 0;; ++step) {
      console::gotoxy(30, 5 + step % 40);
      switch ((order >> (2 * (step % 4))) & 3) {
        case 0: {
          std::string w = console::read_word(4);
          if (w.empty() || w.size() > 4 || text::code_fault(w))
            std::abort();
          break;
        }
        case 1: {
          std::string name = console::read_shown_text(14, {});
          if (name.empty() || name.size() > 14 || !text::shown_as_is(name)) std::abort();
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
