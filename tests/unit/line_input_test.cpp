// Line input: the four conversions, text left pending between them, and the
// line editor's keys.
#include <optional>
#include <string>
#include <vector>

#include "console/console.h"
#include "tests/unit/support.h"

namespace {

using cafe_test::screen_test;

class line_input : public screen_test {
 protected:
  // A prompt at a fixed place, as the screens write them.
  void prompt(int y) { console::put(10, y, "Qty:"); }
};

TEST_F(line_input, a_word_leaves_the_rest_of_its_line_pending) {
  prompt(3);
  term.keys("  tea   cake milk\r");
  EXPECT_EQ(console::read_word(), "tea");
  EXPECT_EQ(console::read_word(), "cake");  // no key is read for these two
  EXPECT_EQ(console::read_rest(), "milk");
  EXPECT_TRUE(term.script_done());
  EXPECT_EQ(row(3), "          Qty:  tea   cake milk");
  EXPECT_EQ(console::current_screen().cursor().y, 4);  // Enter ended the line
}

TEST_F(line_input, rest_skips_white_space_and_keeps_inner_and_trailing_spaces) {
  term.keys("   black  tea  \r");
  EXPECT_EQ(console::read_rest(), "black  tea  ");
}

TEST_F(line_input, rest_after_a_whole_word_line_reads_a_new_line) {
  term.keys("tea\r").snap().keys("green tea\r");
  EXPECT_EQ(console::read_word(), "tea");
  EXPECT_EQ(console::read_rest(), "green tea");
  EXPECT_EQ(term.snapshots.size(), 1u);
}

TEST_F(line_input, a_key_after_a_line_never_sees_its_newline_or_its_rest) {
  for (std::string enter : {"\r", "\n", "\r\n"}) {
    term.keys("tea more" + enter).keys("k");
    EXPECT_EQ(console::read_word(), "tea");
    EXPECT_EQ(console::getch(), 'k') << testing::PrintToString(enter);
    EXPECT_EQ(console::read_word(), "more");  // the rest is still there for a line input
  }
  // An arrow read half by getch: its second code does not survive into a line.
  term.keys("\x1b[Bx\r").keys("z");
  EXPECT_EQ(console::getch(), 224);
  EXPECT_EQ(console::read_word(), "x");
  EXPECT_EQ(console::getch(), 'z');
}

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
    EXPECT_EQ(row(2), "          Qty:" + e.word) << "nothing left of the erased text";
  }
}

TEST_F(line_input, a_line_holds_at_most_max_line_bytes) {
  term.keys(std::string(console::max_line + 10, 'a') + "\r");
  EXPECT_EQ(console::read_rest(), std::string(console::max_line, 'a'));
}

TEST_F(line_input, numbers_are_read_as_percent_d_and_percent_f) {
  term.keys("42 -7 +3\r").keys("2.5 -0.25 12 1e3\r");
  EXPECT_EQ(console::read_int(), 42);
  EXPECT_EQ(console::read_int(), -7);
  EXPECT_EQ(console::read_int(), 3);
  EXPECT_FLOAT_EQ(console::read_float(), 2.5f);
  EXPECT_FLOAT_EQ(console::read_float(), -0.25f);
  EXPECT_FLOAT_EQ(console::read_float(), 12.0f);
  EXPECT_FLOAT_EQ(console::read_float(), 1000.0f);
  EXPECT_TRUE(term.script_done());
}

TEST_F(line_input, a_refused_number_is_blanked_and_asked_again_in_place) {
  const std::vector<std::string> bad_ints = {"x", "12abc", "1.5", "2147483648", "-2147483649", "--3", "+-3", "-"};
  const std::vector<std::string> bad_floats = {"x", "12abc", "nan", "inf", "-inf", "1e39", "1.2.3", "-"};
  for (bool floats : {false, true}) {
    for (const auto& bad : floats ? bad_floats : bad_ints) {
      console::clear_screen();
      prompt(4);
      // The rest of the refused line goes with it: 5 is never read.
      term.keys(bad + " 5\r").keys("7\r");
      if (floats) {
        EXPECT_FLOAT_EQ(console::read_float(), 7.0f) << bad;
      } else {
        EXPECT_EQ(console::read_int(), 7) << bad;
      }
      EXPECT_EQ(row(4), "          Qty:7") << bad;
      EXPECT_EQ(row(5), "") << bad;
      EXPECT_TRUE(term.script_done()) << bad;
    }
  }
}

TEST_F(line_input, a_refused_pending_word_drops_its_line_and_reads_anew) {
  prompt(1);
  term.keys("tea x 9\r");
  EXPECT_EQ(console::read_word(), "tea");
  console::put(10, 3, "Qty:");
  term.keys("8\r");
  EXPECT_EQ(console::read_int(), 8);
  EXPECT_EQ(row(1), "          Qty:tea x 9");
  EXPECT_EQ(row(3), "          Qty:8");
}

TEST_F(line_input, scan_int_tries_once) {
  term.keys("abc 5\r").keys("next\r");
  EXPECT_EQ(console::scan_int(), std::nullopt);
  EXPECT_EQ(console::read_word(), "next");  // the refused line went with it
  term.keys("12 rest\r");
  EXPECT_EQ(console::scan_int(), 12);
  EXPECT_EQ(console::read_word(), "rest");
}

TEST(parse, whole_numbers_and_floats) {
  struct int_case {
    std::string text;
    std::optional<int> value;
  };
  for (const auto& [text, value] : std::vector<int_case>{
           {"0", 0}, {"+5", 5}, {"-5", -5}, {"007", 7}, {"2147483647", 2147483647},
           {"-2147483648", -2147483647 - 1}, {"2147483648", {}}, {"", {}}, {"+", {}},
           {"5 ", {}}, {"0x10", {}}, {"1e3", {}}}) {
    EXPECT_EQ(console::parse_int(text), value) << text;
  }
  struct float_case {
    std::string text;
    std::optional<float> value;
  };
  for (const auto& [text, value] : std::vector<float_case>{
           {"0", 0.0f}, {"-1.5", -1.5f}, {".5", 0.5f}, {"5.", 5.0f}, {"+2", 2.0f}, {"1e3", 1000.0f},
           {"3.4e38", 3.4e38f}, {"1e39", {}}, {"nan", {}}, {"NAN", {}}, {"inf", {}},
           {"infinity", {}}, {"", {}}, {" ", {}}, {"1,5", {}}}) {
    EXPECT_EQ(console::parse_float(text), value) << text;
  }
}

}  // namespace
