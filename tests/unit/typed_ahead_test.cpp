// Keys typed ahead at the speeds an operator types: what follows a one-key
// answer or a key wait reaches what comes next, but for the rest of a "yes" or
// "no" and its Enter typed within the burst gap.
#include <functional>
#include <string>
#include <vector>

#include "console/console.h"
#include "menus/login.h"
#include "screens/screens.h"
#include "tests/unit/support.h"

namespace cafe_test {
namespace {

const std::string down = "\x1b[B";
// A key typed well after the rest: what came before it is what the next reader got.
constexpr char last = 'k';

// The codes getch hands out up to the last key, as a string.
std::string taken_until_last() {
  std::string got;
  for (int c = console::getch(); c != last; c = console::getch()) got += static_cast<char>(c);
  return got;
}

struct typed_case {
  const char* what;
  std::vector<std::string> keys;
  std::function<void()> run;  // takes the answer or the wait's key
  std::string next_got_within_gap;
  std::string next_got_after_gap;  // at 300 ms between keys
};

class typed_ahead_test : public screen_test {};

TEST_F(typed_ahead_test, what_follows_an_answer_or_a_wait_reaches_what_comes_next) {
  const auto answer = [&] { EXPECT_NE(console::getche(), last); };
  const auto listing_end = [&] {
    write_data_file(site, {make_record("Tea", "T1", 2.5f, 10)});
    screens::d_all(at_counter);  // its last page waits for a key, and the screen after it for another
  };
  const auto login = [&] {  // the shipped login, user and pass
    EXPECT_TRUE(menus::login({"user", "$y$j9T$9UvUlP8IcMlAUbwSHx/lv.$WX6wFJYzlhSqyofNtZfL6qOdluzCWTBs9ldRWS6TSV/"}));
  };
  const std::vector<typed_case> cases = {
      {"y then a code", {"y", "C", "1", "\r"}, answer, "C1\r", "C1\r"},
      {"y then a code that starts as yes does", {"y", "E", "1", "\r"}, answer, "E1\r", "E1\r"},
      {"yes typed out", {"y", "e", "s", "\r"}, answer, "", "es\r"},
      {"ye and Enter", {"y", "e", "\r"}, answer, "", "e\r"},
      {"ye and nothing more", {"y", "e"}, answer, "e", "e"},
      {"YES in capitals", {"Y", "E", "S"}, answer, "", "ES"},
      {"n and Enter", {"n", "\r"}, answer, "", "\r"},
      {"no typed out", {"n", "o"}, answer, "", "o"},
      {"Y then an arrow", {"Y", down}, answer, "\xe0P", "\xe0P"},
      {"an Enter after any other key", {"x", "\r", "\r"}, answer, "\r", "\r\r"},
      {"two Spaces at a listing's end", {" ", " "}, listing_end, "", ""},
      {"a key at the login's wait, then an arrow", {"u", "s", "e", "r", "\r", "p", "a", "s", "s", "\r", "x", down},
       login, "\xe0P", "\xe0P"},
  };
  for (int gap_ms : {0, 50, 120, 300}) {
    for (const typed_case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + ", " + std::to_string(gap_ms) + " ms between keys");
      term.typed(c.keys, gap_ms).keys(std::string(1, last));
      c.run();
      EXPECT_EQ(taken_until_last(), gap_ms < console::burst_gap_ms ? c.next_got_within_gap : c.next_got_after_gap);
      EXPECT_TRUE(term.script_done());
    }
  }
}

TEST_F(typed_ahead_test, a_code_typed_right_after_the_yes_is_the_new_code) {
  // Typed at a normal pace: the code prompt gets C1, and the item is added.
  term.typed({"y", "C", "1", "\r", "3", "\r", "2", "0", "\r", "T", "e", "a", "\r", "n"}, 120);
  screens::add(at_counter);
  EXPECT_EQ(read_file(path(store::data_name)), bytes_of({make_record("Tea", "C1", 3, 20)}));
  EXPECT_TRUE(term.script_done());
}

}  // namespace
}  // namespace cafe_test
