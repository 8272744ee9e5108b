#pragma once
// The console operations every screen uses: cursor moves, clearing, text at
// the cursor, single keys and line input.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "console/keys.h"
#include "console/screen.h"
#include "console/terminal.h"

namespace console {

// The widest line the line input takes, in cells; further keys are ignored.
inline constexpr size_t max_line = 64;
// The bytes such a line may hold: each of its cells in UTF-8, 4 bytes a cell
// at most, so that a name in Devanagari fits as many cells as one in ASCII.
inline constexpr size_t max_line_bytes = 4 * max_line;
// Keys closer than this after a one-key answer may be the rest of its word.
inline constexpr int burst_gap_ms = 200;

// All console I/O goes through t until detach; the screen starts empty. The
// character set is the locale's.
void attach(terminal& t);
void detach();
const screen& current_screen();

void gotoxy(int x, int y);
void clear_screen();
// The program's own text at the cursor.
void write(std::string_view text);
void print(const char* format, ...) __attribute__((format(printf, 1, 2)));
// gotoxy, then write.
void put(int x, int y, std::string_view text);
// Text that came from outside: shown, never obeyed.
void write_data(std::string_view bytes);
// n full-block characters (# where the character set has none).
std::string blocks(int n);

// One keystroke, not echoed: a character's (first) byte, or for an arrow and
// the other extended keys key_prefix and then the key's own code.
int getch();
// A one-key answer: as getch, echoing a typed character at the cursor. What
// follows is kept for what comes next, but for the rest of a "yes" or "no"
// typed out and one Enter after it, each within burst_gap_ms of the key before.
int getche();
// A "press any key" wait: one key (an extended key whole), not echoed; the
// keys after it are kept.
int wait_key();

// Line input: each reads one line at the cursor, ended by Enter, and answers
// its own prompt alone. A blank line is not taken, white space around the
// answer is dropped, and a line refused is blanked and asked for again in place.
// One word of at most most bytes, by text::is_word: every character shown as
// it is typed, no white space (the no-break space included).
std::string read_word(size_t most = max_line_bytes);
// As read_word, or a line of at most max_line_bytes that begins with keyword
// and white space, such as "disc 10": a command with its argument.
std::string read_word_or_command(size_t most, std::string_view keyword);
// As read_word, a blank line taken too: empty for an answer that may be none.
std::string read_word_or_none(size_t most = max_line_bytes);
// The whole line, spaces within it included, of at most most bytes; too_long()
// is told of a longer one before it is asked again.
std::string read_text(size_t most = max_line_bytes, const std::function<void()>& too_long = {});
// As read_text, refusing a line the screens would show with a U+FFFD.
std::string read_shown_text(size_t most, const std::function<void()>& too_long);
// A line that fits takes (white space around it dropped); blank_taken: an empty one too.
std::string read_fitting(const std::function<bool(std::string_view)>& fits, bool blank_taken = false);
// A plain decimal whole number from min to max.
int read_int(int min, int max);
// An amount in whole cents from 0 to max_cents, typed as a plain decimal with
// at most two decimals.
std::int64_t read_cents(std::int64_t max_cents);
// One line at the cursor, starting as shown (what Enter takes untouched, the
// first character typed replaces) and edited until Enter, without the white space around it; a blank line is taken
// too. Nothing when Escape is pressed.
std::optional<std::string> edit_line(std::string_view shown);
// A whole number, or nothing for any other line; never asks again.
std::optional<int> scan_int();

// A password as typed: a star for each key, never its character; wiped when it goes.
struct secret {
  secret() = default;
  secret(const secret&) = delete;
  secret& operator=(const secret&) = delete;
  ~secret();
  std::array<char, max_line + 1> text{};  // always NUL-terminated
  size_t length = 0;
};
// Keys until Enter or the most-th key (at most max_line); backspace takes back
// the last key and its star.
void read_secret(secret& into, size_t most);

// Whether the text is such a number, and its value, by text::whole_number and text::cents_amount.
std::optional<int> parse_int(std::string_view text, int min, int max);
std::optional<std::int64_t> parse_cents(std::string_view text, std::int64_t max_cents);

}  // namespace console
