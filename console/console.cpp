#include "console/console.h"

#include <string.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <memory>
#include <optional>
#include <utility>

#include "console/painter.h"
#include "text/cells.h"
#include "text/fields.h"
#include "text/numbers.h"

namespace console {


namespace {

constexpr std::string_view white_space = " \t\n\r\v\f";
constexpr const char* full_block = "\u2588";
constexpr const char* plain_block = "#";
constexpr int key_backspace = 127;
constexpr int key_ctrl_h = 8;
constexpr int key_ctrl_u = 21;

// What may follow a one-key answer and still belong to it: the rest of the
// word typed out and one Enter, each within burst_gap_ms of the key before.
struct answer_rest {
  bool pending = false;
  std::string_view letters;  // lower case
  std::int64_t last_at_ms = 0;
};

struct session {
  explicit session(terminal& t) : term(t), out(t) {}
  terminal& term;
  painter out;
  screen scr;
  key_decoder decoder;
  std::deque<int> codes;  // the second code of an extended key, for the next getch
  std::string character;  // the whole of the character getch returned last
  std::int64_t byte_at_ms = 0;  // when the last byte fed to the decoder came
  answer_rest rest;
  std::deque<key> ahead;  // keys read while deciding they were not part of an answer
};

std::unique_ptr<session> s;

// A resize or a continue: the terminal is drawn afresh.
void repaint(input::kind why) {
  if (why == input::kind::continued) {
    s->out.continued();
  } else {
    s->out.invalidate();
  }
  s->out.flush(s->scr);
}

// The next key, or nothing when none comes within timeout_ms (negative: no limit).
// Keys typed while the window is too small are dropped: the operator cannot
// see the screen they would act on.
std::optional<key> decoded_key(int timeout_ms = -1) {
  s->out.flush(s->scr);
  for (;;) {
    if (auto k = s->decoder.next()) {
      if (s->out.too_small()) continue;
      return k;
    }
    bool in_sequence = s->decoder.in_sequence();
    input in = s->term.read_byte(in_sequence ? escape_timeout_ms : timeout_ms);
    switch (in.what) {
      case input::kind::byte:
        s->byte_at_ms = in.at_ms;
        s->decoder.feed(in.byte);
        break;
      case input::kind::timeout:
        if (!in_sequence && timeout_ms >= 0) return std::nullopt;
        s->decoder.timeout();
        break;
      case input::kind::resized:
      case input::kind::continued: repaint(in.what); break;
      case input::kind::closed: s->term.input_ended();
    }
  }
}

bool is_letter(const key& k, char lower) {
  return k.kind == key::byte && k.tail_length == 0 && std::tolower(k.value) == lower;
}

// The next key meant for what comes next. After a one-key answer, what arrives
// close behind it is dropped: the rest of its word only once all of it has
// come (so a code typed right after the y keeps its first letter), and one
// Enter after the answer or after any start of its word.
key next_key() {
  if (!s->ahead.empty()) {
    key k = s->ahead.front();
    s->ahead.pop_front();
    return k;
  }
  key first = *decoded_key();
  if (!s->rest.pending) return first;
  answer_rest rest = std::exchange(s->rest, {});
  std::deque<key> held;  // the start of the word, while its end may still come
  std::optional<key> k = first;
  while (k && s->byte_at_ms - rest.last_at_ms < burst_gap_ms) {
    if (k->kind == key::byte && k->value == key_enter) return *decoded_key();
    if (held.size() == rest.letters.size() || !is_letter(*k, rest.letters[held.size()])) break;
    held.push_back(*k);
    rest.last_at_ms = s->byte_at_ms;
    if (held.size() == rest.letters.size()) {
      held.clear();  // the whole word: part of the answer
      rest.letters = {};
      k = decoded_key();
    } else {
      k = decoded_key(burst_gap_ms);  // nothing: the word stopped short
    }
  }
  if (k) held.push_back(*k);
  s->ahead = std::move(held);
  return next_key();
}

// After a typed character c as the answer: the rest of yes or no, and one Enter.
void expect_answer_rest(int c) {
  std::string_view letters;
  if (c == 'y' || c == 'Y') letters = "es";
  if (c == 'n' || c == 'N') letters = "o";
  s->rest = {true, letters, s->byte_at_ms};
}

bool blank(std::string_view text) { return text.find_first_not_of(white_space) == text.npos; }

std::string_view trimmed(std::string_view text) {
  size_t first = text.find_first_not_of(white_space);
  if (first == text.npos) return {};
  return text.substr(first, text.find_last_not_of(white_space) - first + 1);
}

// Edits one line at the cursor, starting from text, until Enter; a blank line
// is taken only when blank_taken. Where escape_leaves, Escape gives nothing.
std::optional<std::string> edit(std::string text, bool blank_taken, bool escape_leaves) {
  s->codes.clear();
  point start = s->scr.cursor();
  s->scr.write_data(text);
  int shown = cell_width(text);
  // A default shown is replaced whole by the first character typed, as a till's amount prompt is.
  bool untouched = !text.empty();
  for (;;) {
    key k = next_key();
    if (k.kind != key::byte) continue;
    int c = k.value;
    if (escape_leaves && c == key_escape) return std::nullopt;
    if (std::exchange(untouched, false) && c >= 0x20 && c != key_backspace) text.clear();
    if (c == key_enter) {
      if (blank_taken || !blank(text)) {
        s->scr.write("\n");
        return text;
      }
      text.clear();
    } else if (c == key_backspace || c == key_ctrl_h) {
      while (!text.empty() && (static_cast<unsigned char>(text.back()) & 0xC0) == 0x80) text.pop_back();
      if (!text.empty()) text.pop_back();
    } else if (c == key_ctrl_u) {
      text.clear();
    } else if (c >= 0x20 && c != key_backspace && text.size() + 1 + k.tail_length <= max_line_bytes) {
      std::string longer = text + static_cast<char>(c);
      longer.append(reinterpret_cast<const char*>(k.tail), k.tail_length);
      if (static_cast<size_t>(cell_width(longer)) > max_line) continue;
      text = std::move(longer);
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

std::string read_line(bool blank_taken = false) { return *edit({}, blank_taken, false); }

// Reads lines until parse takes one (without the white space around it); a
// refused line is blanked and asked for again at the same place.
template <class Parse>
auto read_accepted(Parse parse, bool blank_taken = false) {
  for (;;) {
    point start = s->scr.cursor();
    std::string line = read_line(blank_taken);
    if (auto value = parse(trimmed(line))) return *value;
    s->scr.move_to(start.x, start.y);
    for (int i = cell_width(line); i > 0; --i) s->scr.write(" ");
    s->scr.move_to(start.x, start.y);
  }
}

}  // namespace

void attach(terminal& t) {
  use_charset(locale_charset());
  s = std::make_unique<session>(t);
}

void detach() {
  if (s) s->out.finish(s->scr);
  s.reset();
}

const screen& current_screen() { return s->scr; }

void gotoxy(int x, int y) {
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
  const char* block = current_charset() == charset::utf8 ? full_block : plain_block;
  std::string out;
  for (int i = 0; i < n; ++i) out += block;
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
  if (c >= 0x20 && c != 0x7F && !s->character.empty()) {
    s->scr.write_data(s->character);
    expect_answer_rest(c);
  }
  s->codes.clear();  // an extended key is one key
  return c;
}

int wait_key() {
  int c = getch();
  s->codes.clear();  // an extended key is one key
  return c;
}

secret::~secret() { explicit_bzero(text.data(), text.size()); }

void read_secret(secret& into, size_t most) {
  most = std::min(most, max_line);
  while (into.length < most) {
    int key = getch();
    if (key == key_enter) break;
    if (key == key_backspace || key == key_ctrl_h) {
      if (into.length == 0) continue;
      into.text[--into.length] = '\0';
      point at = s->scr.cursor();
      gotoxy(at.x - 1, at.y);
      write(" ");
      gotoxy(at.x - 1, at.y);
      continue;
    }
    into.text[into.length++] = static_cast<char>(key);
    write("*");
  }
}

std::string read_word(size_t most) {
  return read_accepted([&](std::string_view text) -> std::optional<std::string> {
    if (!text::is_word(text) || text.size() > most) return std::nullopt;
    return std::string(text);
  });
}

std::string read_word_or_command(size_t most, std::string_view keyword) {
  return read_accepted([&](std::string_view text) -> std::optional<std::string> {
    const bool command = text.size() > keyword.size() && text.substr(0, keyword.size()) == keyword &&
                         (text[keyword.size()] == ' ' || text[keyword.size()] == '\t');
    if (command ? !text::shown_as_is(text) || text.size() > max_line_bytes : !text::is_word(text) || text.size() > most)
      return std::nullopt;
    return std::string(text);
  });
}

std::string read_word_or_none(size_t most) {
  return read_accepted(
      [&](std::string_view text) -> std::optional<std::string> {
        if (!text.empty() && (!text::is_word(text) || text.size() > most)) return std::nullopt;
        return std::string(text);
      },
      true);
}

namespace {

// The whole line of at most most bytes; a line not shown as it is refused when shown_only.
std::string read_whole_line(size_t most, const std::function<void()>& too_long, bool shown_only) {
  return read_accepted([&](std::string_view text) -> std::optional<std::string> {
    if (shown_only && !text::shown_as_is(text)) return std::nullopt;
    if (text.size() <= most) return std::string(text);
    if (too_long) too_long();
    return std::nullopt;
  });
}

}  // namespace

std::string read_text(size_t most, const std::function<void()>& too_long) {
  return read_whole_line(most, too_long, false);
}

std::string read_shown_text(size_t most, const std::function<void()>& too_long) {
  return read_whole_line(most, too_long, true);
}

std::optional<int> parse_int(std::string_view text, int min, int max) {
  text::number n = text::whole_number(text, min, max);
  if (!n.value) return std::nullopt;
  return static_cast<int>(*n.value);
}

std::optional<std::int64_t> parse_cents(std::string_view text, std::int64_t max_cents) {
  return text::cents_amount(text, max_cents).value;
}

std::string read_fitting(const std::function<bool(std::string_view)>& fits, bool blank_taken) {
  return read_accepted(
      [&](std::string_view text) -> std::optional<std::string> {
        if (!fits(text)) return std::nullopt;
        return std::string(text);
      },
      blank_taken);
}

int read_int(int min, int max) {
  return read_accepted([&](std::string_view text) { return parse_int(text, min, max); });
}

std::int64_t read_cents(std::int64_t max_cents) {
  return read_accepted([&](std::string_view text) { return parse_cents(text, max_cents); });
}

std::optional<std::string> edit_line(std::string_view shown) {
  std::optional<std::string> line = edit(std::string(shown), true, true);
  if (!line) return std::nullopt;
  return std::string(trimmed(*line));
}

std::optional<int> scan_int() { return parse_int(trimmed(read_line()), INT_MIN, INT_MAX); }

}  // namespace console
