// Line input: one line answers one prompt; what each reader takes and refuses,
// and the line editor's keys.
#include <climits>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "console/console.h"
#include "screens/screens.h"
#include "store/record.h"
#include "tests/unit/support.h"

namespace {

using cafe_test::screen_test;

// Fixture for readers that take typed lines from the scripted terminal. Tests check the value
// returned, the rows left on the screen and whether the script was used up, which shows how many
// lines a reader took.
class line_input : public screen_test {
 protected:
  // A prompt at a fixed place, as the screens write them.
  void prompt(int y) { console::put(10, y, "Qty:"); }
};

enum class reader { word, code, text, name, quantity, rate };

// Results are turned into text so that one table can cover readers of different types. A rate
// comes back in cents, so "2.5" reads as "250". The switch has no default, and the final return
// serves only a value outside the enumeration.
std::string read_with(reader r) {
  switch (r) {
    case reader::word: return console::read_word();
    case reader::code: return screens::read_code();
    case reader::text: return console::read_text(14);
    case reader::name: return screens::read_name(0, 20);
    case reader::quantity: return std::to_string(console::read_int(store::min_quantity, store::max_quantity));
    case reader::rate: return std::to_string(console::read_cents(store::max_rate_cents));
  }
  return {};
}

TEST_F(line_input, each_reader_takes_one_line_or_asks_again_in_place) {
  struct line_case {
    reader r;
    std::string line;
    std::optional<std::string> value;  // none: refused
  };
  // A code is bounded in bytes: ABCD and two é make four and are taken, while ABCDE has five and
  // three é have six. Text has room for fourteen letters and refuses fifteen. Quantities run from
  // -9999999 to 99999999. Blanks around an answer are dropped, those inside a text are kept.
  const std::vector<line_case> cases = {
      {reader::word, "tea", "tea"},
      {reader::word, "  tea  ", "tea"},
      {reader::word, "tea cake", {}},  // a leftover word is no later answer
      {reader::code, "T1", "T1"},
      {reader::code, " T1 ", "T1"},
      {reader::code, "ABCD", "ABCD"},
      {reader::code, "T1 C1", {}},
      {reader::code, "A B", {}},
      {reader::code, "ABCDE", {}},
      {reader::code, "\xc3\xa9\xc3\xa9\xc3\xa9", {}},  // six bytes
      {reader::code, "\xc3\xa9\xc3\xa9", "\xc3\xa9\xc3\xa9"},
      {reader::code, "T\xe2\x80\xae" "1", {}},  // a bidi control is no printable text
      {reader::code, "\xef\xbf", {}},          // nor a broken character
      // What the screens would show as U+FFFD, and the no-break space, which reads as a blank.
      {reader::code, "\xd8\x9c" "1", {}},
      {reader::code, "\xee\x80\x80", {}},
      {reader::code, "\xcd\xb8", {}},
      {reader::code, "\xcc\x81" "A", {}},
      {reader::code, "A\xc2\xa0" "1", {}},
      {reader::word, "tea\xe3\x80\x80" "cake", {}},
      {reader::code, "\xe8\x8c\xb6", "\xe8\x8c\xb6"},
      {reader::code, "e\xcc\x81", "e\xcc\x81"},
      {reader::text, "Green Tea", "Green Tea"},
      {reader::text, "  Green  Tea  ", "Green  Tea"},
      {reader::text, "Abcdefghijklmn", "Abcdefghijklmn"},
      {reader::text, "Abcdefghijklmno", {}},
      {reader::text, "\xe0\xa4\x9a\xe0\xa4\xbf\xe0\xa4\xaf\xe0\xa4\xbe", "\xe0\xa4\x9a\xe0\xa4\xbf\xe0\xa4\xaf\xe0\xa4\xbe"},
      {reader::name, "Tea\xc2\xa0" "Cake", "Tea\xc2\xa0" "Cake"},
      {reader::name, "\xe8\x8c\xb6 \xe0\xa4\x9a", "\xe8\x8c\xb6 \xe0\xa4\x9a"},
      {reader::name, "Tea\xd8\x9c", {}},
      {reader::name, "\xf3\xa0\x81\x81" "Tea", {}},  // a tag character
      {reader::name, "Tea\xef\xbf\xb9", {}},
      {reader::name, "\xcc\x81" "Tea", {}},
      {reader::name, "Abcdefghijklmno", {}},
      {reader::quantity, "5", "5"},
      {reader::quantity, "5 6", {}},
      {reader::quantity, "5 x", {}},
      {reader::quantity, "-0", "0"},
      {reader::quantity, "+7", "7"},
      {reader::quantity, "007", "7"},
      {reader::quantity, "99999999", "99999999"},
      {reader::quantity, "100000000", {}},
      {reader::quantity, "-9999999", "-9999999"},
      {reader::quantity, "-10000000", {}},
      {reader::quantity, "-2147483648", {}},
      {reader::quantity, "0x10", {}},
      {reader::quantity, "1e3", {}},
      {reader::quantity, "1.5", {}},
      {reader::rate, "2.5", "250"},
      {reader::rate, "0x10", {}},
      {reader::rate, "1e-50", {}},
      {reader::rate, "-0", "0"},
      {reader::rate, "-1", {}},
      {reader::rate, "3.4e38", {}},
      {reader::rate, "nan", {}},
      {reader::rate, "inf", {}},
      {reader::rate, "12.345", {}},
      {reader::rate, "99999.99", "9999999"},
      {reader::rate, "100000", {}},
      {reader::rate, "2.5 3", {}},
  };
  // The case's line is followed by a 7. An accepted line leaves the 7 unread, and a refused one
  // makes the reader take it, so script_done tells the two apart.
  for (const auto& c : cases) {
    console::clear_screen();
    prompt(4);
    // A refused line is asked for again: the next line is taken in its place.
    term.keys(c.line + "\r").keys("7\r");
    std::string value = read_with(c.r);
    // After a refusal the answer is the 7, which the rate reader returns as 700 cents.
    EXPECT_EQ(value, c.value.value_or(c.r == reader::rate ? "700" : "7")) << c.line;
    // The screen keeps the typed leading blanks although the value drops them, so "  tea  " shows
    // as "  tea". After a refusal the old line is erased and the 7 stands in its place.
    std::string shown = c.value ? c.line.substr(0, c.line.find_last_not_of(' ') + 1) : "7";
    EXPECT_EQ(row(4), "          Qty:" + shown) << c.line;
    EXPECT_EQ(row(5), "") << c.line;
    EXPECT_EQ(term.script_done(), !c.value) << c.line << ": a line answers its own prompt only";
    // A fresh terminal discards the unread 7 of an accepted case, and attaching again connects the
    // console to it. Otherwise the next case would read that 7 first.
    term = cafe_test::memory_terminal();
    console::detach();
    console::attach(term);
  }
}

// "T1 C1" is refused as a whole. If its second word were kept, it would answer the code prompt or
// reach the quantity, and T2 and 3 would not be read where they are expected.
TEST_F(line_input, nothing_typed_at_one_prompt_reaches_the_next) {
  prompt(1);
  term.keys("T1 C1\r").keys("T2\r");
  EXPECT_EQ(screens::read_code(), "T2");
  console::put(10, 3, "Qty:");
  term.keys("3\r");
  EXPECT_EQ(console::read_int(store::min_quantity, store::max_quantity), 3);
  EXPECT_EQ(row(1), "          Qty:T2");
  EXPECT_EQ(row(3), "          Qty:3");
  EXPECT_TRUE(term.script_done());
}

// The callback runs once for each refused line. The first line has 19 characters against a limit
// of 14, and the second fits, so the count stays at 1.
TEST_F(line_input, a_long_name_is_told_and_asked_again) {
  int told = 0;
  term.keys("Abcdefghijklmno Tea\r").keys("Green Tea\r");
  EXPECT_EQ(console::read_text(14, [&] { ++told; }), "Green Tea");
  EXPECT_EQ(told, 1);
}

TEST_F(line_input, a_key_after_a_line_never_sees_its_newline) {
  // A carriage return, a newline and the pair must each count as one Enter. If the pair's second
  // byte were left behind, getch would return it in place of k.
  for (std::string enter : {"\r", "\n", "\r\n"}) {
    term.keys("tea" + enter).keys("k");
    EXPECT_EQ(console::read_word(), "tea");
    EXPECT_EQ(console::getch(), 'k') << testing::PrintToString(enter);
  }
  // An arrow read half by getch: its second code does not survive into a line.
  term.keys("\x1b[Bx\r").keys("z");
  // An arrow arrives as two codes, 224 and then a second one. Only the first is taken here, and
  // read_word must drop the pending one so that the word is "x" alone.
  EXPECT_EQ(console::getch(), 224);
  EXPECT_EQ(console::read_word(), "x");
  EXPECT_EQ(console::getch(), 'z');
}

// An empty line, blanks and a tab are each passed over without moving the cursor to a new row. The
// answer still appears beside its prompt and the row below stays empty.
TEST_F(line_input, a_blank_enter_is_not_taken) {
  prompt(5);
  term.keys("\r   \r\t\rtea\r");
  EXPECT_EQ(console::read_word(), "tea");
  EXPECT_EQ(row(5), "          Qty:tea");
  EXPECT_EQ(row(6), "");
}

TEST_F(line_input, backspace_and_ctrl_u_edit_the_line) {
  struct edit {
    std::string keys;
    std::string word;
  };
  // Both erase codes, 7f and 08, work alike, and erasing on an empty line does nothing. \x15 is
  // Ctrl-U, which clears the line: "coffee" goes and "tea" is typed afresh.
  const std::vector<edit> edits = {
      {"tex\x7f" "a\r", "tea"},
      {"tex\x08" "a\r", "tea"},
      {"\x7f\x7ftea\r", "tea"},
      {"coffee\x15tea\r", "tea"},
      {"caf\xc3\xa9\x7f" "e\r", "cafe"},     // one Backspace takes a whole character
      {"t\x03\x1a\x1b[Aea\r", "tea"},        // other control keys and arrows are ignored
  };
  for (const auto& e : edits) {
    console::clear_screen();
    prompt(2);
    term.keys(e.keys);
    EXPECT_EQ(console::read_word(), e.word) << testing::PrintToString(e.keys);
    // The row is checked as well as the word, because a line edited correctly in memory could
    // still leave old letters on the screen, such as "teafee" after "coffee" is cleared.
    EXPECT_EQ(row(2), "          Qty:" + e.word) << "nothing left of the erased text";
  }
}

// Two limits apply, cells and bytes, and the one reached first stops the line. Characters typed
// beyond it are ignored, and Enter still ends the line.
TEST_F(line_input, a_line_holds_at_most_max_line_cells_and_four_bytes_a_cell) {
  auto times = [](const std::string& s, size_t n) {
    std::string out;
    for (size_t i = 0; i < n; ++i) out += s;
    return out;
  };
  const std::string ka = "\u0915", virama = "\u094d", wide = "\u4e2d", emoji = "\U0001F600";
  struct a_case {
    const char* what;
    std::string typed, taken;
  };
  // Wide characters take two cells, so half of max_line fit. In the last case the first letter
  // uses 3 bytes and the marks 3 each, which leaves room for (max_line_bytes - 3) / 3 of them.
  // That number must stay below the 100 typed for the limit to be reached.
  const a_case cases[] = {
      {"ASCII, a byte a cell: as before", std::string(console::max_line + 10, 'a'), std::string(console::max_line, 'a')},
      {"Devanagari, three bytes a cell", times(ka, console::max_line + 10), times(ka, console::max_line)},
      {"two cells a character", times(wide, console::max_line), times(wide, console::max_line / 2)},
      {"four bytes, two cells", times(emoji, console::max_line), times(emoji, console::max_line / 2)},
      // Marks take no cell: the bytes bound the line.
      {"marks on one cell", ka + times(virama, 100), ka + times(virama, (console::max_line_bytes - 3) / 3)},
  };
  for (const a_case& c : cases) {
    SCOPED_TRACE(c.what);
    term.keys(c.typed + "\r");
    EXPECT_EQ(console::read_text(), c.taken);
  }
}

// Unlike read_int, it gives no value for a bad line and does not wait for another. The line is
// used up either way, so nothing is left for the next reader. 2147483648 is one more than an int
// holds.
TEST_F(line_input, scan_int_takes_one_line_and_never_asks_again) {
  for (const auto& [line, value] : std::vector<std::pair<std::string, std::optional<int>>>{
           {"3", 3}, {" 12 ", 12}, {"abc", {}}, {"12 rest", {}}, {"0x1", {}}, {"2147483648", {}}}) {
    term.keys(line + "\r");
    EXPECT_EQ(console::scan_int(), value) << line;
    EXPECT_TRUE(term.script_done()) << line;
  }
}

// The parsers themselves accept no blanks: "5 " is refused here, while scan_int takes " 12 "
// because blanks are dropped before parsing.
TEST(parse, plain_decimals_only) {
  struct int_case {
    std::string text;
    std::optional<int> value;
  };
  for (const auto& [text, value] : std::vector<int_case>{
           {"0", 0}, {"+5", 5}, {"-5", -5}, {"-0", 0}, {"007", 7}, {"2147483647", INT_MAX},
           {"-2147483648", INT_MIN}, {"2147483648", {}}, {"-2147483649", {}}, {"99999999999999999999", {}},
           {"", {}}, {"+", {}}, {"-", {}}, {"--3", {}}, {"+-3", {}}, {"5 ", {}}, {"0x10", {}}, {"1e3", {}}}) {
    // Both ends of the range are included, and one step past either gives no value, as does a
    // number too long for 64 bits. Nothing wraps or is cut to the limit.
    EXPECT_EQ(console::parse_int(text, INT_MIN, INT_MAX), value) << text;
  }
  struct rate_case {
    std::string text;
    std::optional<std::int64_t> cents;
  };
  for (const auto& [text, cents] : std::vector<rate_case>{
           {"0", 0}, {"2.5", 250}, {"2.50", 250}, {".5", 50}, {"5.", 500}, {"+2", 200}, {"-0", 0},
           {"-0.00", 0}, {"0.01", 1}, {"99999.99", 9999999}, {"099999.99", 9999999}, {"100000", {}},
           {"99999.991", {}}, {"-0.01", {}}, {"1e3", {}}, {"1e-50", {}}, {"0x10", {}}, {"3.4e38", {}},
           {"nan", {}}, {"inf", {}}, {"", {}}, {".", {}}, {"1.2.3", {}}, {"1,5", {}}, {"12.345", {}}}) {
    // A third decimal is refused, not rounded, so 99999.991 fails although 99999.99 passes. One
    // side of the point may be empty but not both. Negative zero is zero, and -0.01 is below the
    // range.
    EXPECT_EQ(console::parse_cents(text, store::max_rate_cents), cents) << text;
  }
}

}  // namespace
