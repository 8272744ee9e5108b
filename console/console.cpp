#include "console/console.h"

#include <cstdarg>
#include <cstdio>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <memory>

#include "console/display.h"

namespace console {

position coord;

namespace {

constexpr std::string_view white_space = " \t\n\r\v\f";
constexpr const char* full_block = "\u2588";
constexpr int key_backspace = 127;
constexpr int key_ctrl_h = 8;
constexpr int key_ctrl_u = 21;

struct session {
  explicit session(terminal& t) : term(t), out(t) {}
  terminal& term;
  display out;
  screen scr;
  key_decoder decoder;
  std::deque<int> codes;  // the second code of an extended key, for the next getch
  std::string character;  // the whole of the character getch returned last
  std::string pending;    // typed text not yet taken by a line input
};

std::unique_ptr<session> s;

key next_key() {
  s->out.flush(s->scr);
  for (;;) {
    if (auto k = s->decoder.next()) return *k;
    int b = s->term.read_byte(s->decoder.in_sequence() ? escape_timeout_ms : -1);
    if (b >= 0) {
      s->decoder.feed(static_cast<unsigned char>(b));
    } else if (b == read_timeout) {
      s->decoder.timeout();
    } else if (b == read_redraw || b == read_continued) {
      if (b == read_continued) {
        s->out.continued();
      } else {
        s->out.invalidate();
      }
      s->out.flush(s->scr);
    } else {
      s->term.input_ended();
    }
  }
}

bool blank(std::string_view text) { return text.find_first_not_of(white_space) == text.npos; }

// Edits one line at the cursor until Enter; a blank line is not taken.
std::string read_line() {
  s->codes.clear();
  point start = s->scr.cursor();
  std::string text;
  int shown = 0;
  for (;;) {
    key k = next_key();
    if (k.kind != key::byte) continue;
    int c = k.value;
    if (c == key_enter) {
      if (!blank(text)) {
        s->scr.write("\n");
        return text;
      }
      text.clear();
    } else if (c == key_backspace || c == key_ctrl_h) {
      while (!text.empty() && (static_cast<unsigned char>(text.back()) & 0xC0) == 0x80)
        text.pop_back();
      if (!text.empty()) text.pop_back();
    } else if (c == key_ctrl_u) {
      text.clear();
    } else if (c >= 0x20 && c != key_backspace && text.size() + 1 + k.tail_length <= max_line) {
      text += static_cast<char>(c);
      text.append(reinterpret_cast<const char*>(k.tail), k.tail_length);
    } else {
      continue;
    }
    s->scr.move_to(start.x, start.y);
    s->scr.write_data(text);
    point end = s->scr.cursor();
    int width = cell_width(text);
    for (int i = width; i < shown; ++i) s->scr.write(" ");
    shown = width;
    s->scr.move_to(end.x, end.y);
  }
}

// What one conversion typed, so that a refused entry can be blanked.
struct typed_line {
  point start;
  int cells = 0;
};

// Skips white space in the pending text, reading lines until text is left.
void skip_space(std::optional<typed_line>& typed) {
  for (;;) {
    size_t first = s->pending.find_first_not_of(white_space);
    if (first != std::string::npos) {
      s->pending.erase(0, first);
      return;
    }
    typed = typed_line{s->scr.cursor(), 0};
    std::string line = read_line();
    typed->cells = cell_width(line);
    s->pending = line + "\n";
  }
}

std::string take_word(std::optional<typed_line>& typed) {
  skip_space(typed);
  size_t end = s->pending.find_first_of(white_space);
  std::string word = s->pending.substr(0, end);
  s->pending.erase(0, word.size());
  return word;
}

void drop_line() {
  size_t end = s->pending.find('\n');
  s->pending.erase(0, end == std::string::npos ? end : end + 1);
}

// Reads words until parse takes one; a refused entry is blanked and asked again
// at the same place.
template <class Parse>
auto read_accepted(Parse parse) {
  for (;;) {
    point start = s->scr.cursor();
    std::optional<typed_line> typed;
    std::string word = take_word(typed);
    if (auto value = parse(word)) return *value;
    drop_line();
    if (typed) {
      s->scr.move_to(typed->start.x, typed->start.y);
      for (int i = 0; i < typed->cells; ++i) s->scr.write(" ");
    }
    s->scr.move_to(start.x, start.y);
  }
}

}  // namespace

void attach(terminal& t) { s = std::make_unique<session>(t); }

void detach() {
  if (s) s->out.finish(s->scr);
  s.reset();
  coord = {};
}

const screen& current_screen() { return s->scr; }

void gotoxy(int x, int y) {
  coord = {static_cast<std::int16_t>(x), static_cast<std::int16_t>(y)};
  s->scr.move_to(x, y);
}

void clear_screen() {
  s->scr.clear();
  s->out.enter_full_screen();
  s->out.reset_viewport();
}

void write(std::string_view text) { s->scr.write(text); }

void print(const char* format, ...) {
  char buf[512];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(buf, sizeof buf, format, args);
  va_end(args);
  if (n > 0) s->scr.write(std::string_view(buf, std::min(static_cast<size_t>(n), sizeof buf - 1)));
}

void put(int x, int y, std::string_view text) {
  gotoxy(x, y);
  write(text);
}

void write_data(std::string_view bytes) { s->scr.write_data(bytes); }

std::string blocks(int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += full_block;
  return out;
}

int getch() {
  s->character.clear();
  if (!s->codes.empty()) {
    int c = s->codes.front();
    s->codes.pop_front();
    return c;
  }
  key k = next_key();
  if (k.kind == key::extended) {
    s->codes.push_back(k.value);
    return key_prefix;
  }
  // One keystroke is one code, whatever its length in UTF-8: its first byte.
  s->character.assign(1, static_cast<char>(k.value));
  s->character.append(reinterpret_cast<const char*>(k.tail), k.tail_length);
  return k.value;
}

int getche() {
  int c = getch();
  // An extended key's codes are no character, and controls are not shown.
  if (c >= 0x20 && c != 0x7F && !s->character.empty()) s->scr.write_data(s->character);
  return c;
}

std::string read_word() {
  std::optional<typed_line> typed;
  return take_word(typed);
}

std::string read_word(size_t most, const std::function<void()>& refused) {
  return read_accepted([&](std::string_view word) -> std::optional<std::string> {
    if (word.size() <= most) return std::string(word);
    refused();
    return std::nullopt;
  });
}

std::string read_rest() {
  std::optional<typed_line> typed;
  skip_space(typed);
  size_t end = s->pending.find('\n');
  std::string rest = s->pending.substr(0, end);
  s->pending.erase(0, rest.size());
  return rest;
}

std::optional<int> parse_int(std::string_view word) {
  bool plus = !word.empty() && word.front() == '+';
  if (plus) word.remove_prefix(1);
  if (word.empty() || (plus && (word.front() == '-' || word.front() == '+'))) return std::nullopt;
  int value = 0;
  auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
  if (error != std::errc() || end != word.data() + word.size()) return std::nullopt;
  return value;
}

std::optional<float> parse_float(std::string_view word) {
  std::string text(word);
  if (text.empty() || blank(text)) return std::nullopt;
  char* end = nullptr;
  errno = 0;
  float value = std::strtof(text.c_str(), &end);
  if (end != text.c_str() + text.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

int read_int() { return read_accepted(parse_int); }

float read_float() { return read_accepted(parse_float); }

std::optional<int> scan_int() {
  std::optional<typed_line> typed;
  std::optional<int> value = parse_int(take_word(typed));
  if (!value) drop_line();
  return value;
}

}  // namespace console
