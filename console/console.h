#pragma once
// The console operations every screen uses: cursor moves, clearing, text at
// the cursor, single keys and line input.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "console/keys.h"
#include "console/screen.h"
#include "console/terminal.h"

namespace console {

struct position {
  std::int16_t x = 0;
  std::int16_t y = 0;
};

// Where gotoxy last put the cursor.
extern position coord;

// Longest line the line input takes; further keys are ignored.
inline constexpr size_t max_line = 64;

// All console I/O goes through t until detach; the screen starts empty.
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
// n full-block characters.
std::string blocks(int n);

// One keystroke, not echoed: a character's (first) byte, or for an arrow and
// the other extended keys key_prefix and then the key's own code.
int getch();
// As getch, echoing a typed character at the cursor.
int getche();

// Line input; each reads on from text typed earlier before asking for a line.
std::string read_word();       // one word
// One word of at most most bytes; a longer one is refused as read_int refuses
// a non-number, once refused() has shown why.
std::string read_word(size_t most, const std::function<void()>& refused);
std::string read_rest();       // the rest of the line, past leading white space
int read_int();                // a whole number; asks again until it gets one
float read_float();            // a finite number; asks again until it gets one
std::optional<int> scan_int(); // a whole number, or nothing (the line is dropped)

// Whether the text is a whole number or a finite float that fits, and its value.
std::optional<int> parse_int(std::string_view word);
std::optional<float> parse_float(std::string_view word);

}  // namespace console

