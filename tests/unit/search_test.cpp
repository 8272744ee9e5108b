#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "screens/screens.h"
#include "store/items.h"
#include "tests/unit/support.h"

namespace {

using cafe_test::make_record;
using cafe_test::write_data_file;
using store::record;

class search_test : public cafe_test::screen_test {};

// A listing line as display writes it at column 16.
std::string line(int serial, const char* name, const char* code, double rate, int quantity) {
  char text[128];
  std::snprintf(text, sizeof text, "%16s%4d%9s%12s%14.2f%11d", "", serial, name, code, rate, quantity);
  return text;
}

std::string at(int x, const std::string& text) { return cafe_test::pad(x) + text; }

TEST_F(search_test, code_search_lists_the_first_match_only) {
  write_data_file(site, {make_record("Milk", "M1", 1, 3), make_record("Tea", "T1", 2.5f, 10), make_record("Chai", "T1", 4, 4)});
  term.keys("T1\r").snap().keys("x");
  screens::d_code(at_counter);
  EXPECT_TRUE(term.script_done());
  const auto& shot = snap(0);
  EXPECT_EQ(shot.row(17), at(32, "DISPLAYING ALL ORDERS"));
  EXPECT_EQ(shot.row(20), at(16, "Enter Item Code: T1"));
  EXPECT_EQ(shot.row(26), line(1, "Tea", "T1", 2.5, 10));
  EXPECT_EQ(shot.row(27), "");
  EXPECT_EQ(shot.row(30), "");
}

TEST_F(search_test, code_search_without_a_match_says_so) {
  // A code field filled to its end by another tool: a typed code of five matches nothing.
  std::string raw(28, '\0');
  raw.replace(0, 3, "Pie");
  raw.replace(15, 5, "ABCDE");
  const char* typed[] = {"T1\r", "ABCD\r"};
  for (const char* keys : typed) {
    write_data_file(site, {make_record("Tea", "t1", 2.5f, 10), make_record("Tea", "T1 ", 2.5f, 10)}, raw);
    term.keys(keys).snap().keys("x");
    screens::d_code(at_counter);
    EXPECT_EQ(term.snapshots.back().row(26), "") << keys;
    EXPECT_EQ(term.snapshots.back().row(30), at(28, "No Item Found")) << keys;
  }
  std::remove(path(store::data_name).c_str());
  term.keys("T1\r").snap().keys("x");
  screens::d_code(at_counter);
  EXPECT_EQ(term.snapshots.back().row(30), at(28, "No Item Found")) << "no file";
  EXPECT_TRUE(term.script_done());
}

TEST_F(search_test, rate_range_is_inclusive_and_skips_what_does_not_compare) {
  write_data_file(site, {make_record("A", "A1", 9.99f, 1), make_record("B", "B1", 10, 2), make_record("C", "C1", 10.01f, 3),
                   make_record("D", "D1", std::nanf(""), 4), make_record("E", "E1", 10, 5)});
  // A bound that is not a number is refused and asked for again at the same place.
  term.keys("ten\r").snap().keys("10\r10\r").snap().keys("x").snap().keys("x");
  screens::d_rate(at_counter);
  EXPECT_TRUE(term.script_done());
  EXPECT_EQ(snap(0).row(20), at(16, "Enter Lower Range:"));
  EXPECT_EQ(snap(0).cursor.x, 35);
  const auto& listed = snap(1);
  EXPECT_EQ(listed.row(20), at(16, "Enter Lower Range: 10"));
  EXPECT_EQ(listed.row(21), at(16, "Enter Upper Range: 10"));
  EXPECT_EQ(listed.row(26), line(1, "B", "B1", 10, 2));
  EXPECT_EQ(listed.row(27), line(2, "E", "E1", 10, 5));
  EXPECT_EQ(listed.row(28), "");
  EXPECT_EQ(snap(2).row(30), "") << "no message after a match";
}

TEST_F(search_test, quantity_range_finds_stock_run_out) {
  write_data_file(site, {make_record("A", "A1", 1, -6), make_record("B", "B1", 1, -5), make_record("C", "C1", 1, 0),
                   make_record("D", "D1", 1, 1), make_record("E", "E1", 1, -3)});
  term.keys("-5\r0\r").snap().keys("x").snap().keys("x");
  screens::d_quan(at_counter);
  EXPECT_TRUE(term.script_done());
  const auto& listed = snap(0);
  EXPECT_EQ(listed.row(20), at(16, "Enter Lower Range: -5"));
  EXPECT_EQ(listed.row(21), at(16, "Enter Upper Range:0")) << "the prompt ends without a space";
  EXPECT_EQ(listed.row(26), line(1, "B", "B1", 1, -5));
  EXPECT_EQ(listed.row(27), line(2, "C", "C1", 1, 0));
  EXPECT_EQ(listed.row(28), line(3, "E", "E1", 1, -3));
  EXPECT_EQ(listed.row(29), "");
  EXPECT_EQ(snap(1).row(30), "");
}

struct range_search {
  void (*run)(const screens::counter& at);
  const char* more;
  const char* none;
};
const range_search rate_search{screens::d_rate, "Press Any Key To See More.....", " No Item Found"};
const range_search quantity_search{screens::d_quan, "Press Any Key To See More......", " No Items Found."};

TEST_F(search_test, nothing_in_range_shows_the_message_after_one_key) {
  for (const range_search& s : {rate_search, quantity_search}) {
    write_data_file(site, {make_record("A", "A1", 3, 3)});
    // Bounds are not reordered: 5 to 1 holds nothing.
    term.keys("5\r1\r").snap().keys("x").snap().keys("x");
    s.run(at_counter);
    size_t n = term.snapshots.size();
    EXPECT_EQ(term.snapshots[n - 2].row(30), "") << s.none;
    EXPECT_EQ(term.snapshots[n - 1].row(26), "") << s.none;
    EXPECT_EQ(term.snapshots[n - 1].row(30), at(28, s.none));
  }
  EXPECT_TRUE(term.script_done());
}

TEST_F(search_test, range_results_page_after_19_lines_then_20) {
  for (const range_search& s : {rate_search, quantity_search}) {
    for (int matches : {19, 25}) {
      std::vector<record> records;
      for (int i = 0; i < matches; ++i) {
        records.push_back(make_record("Off", "X", 100, 100));
        records.push_back(make_record("Tea" + std::to_string(i + 1), "T" + std::to_string(i + 1), 5, 5));
      }
      write_data_file(site, records);
      term.keys("5\r5\r").snap().keys("x").snap().keys("x").snap().keys("x");
      term.snapshots.clear();
      s.run(at_counter);
      ASSERT_TRUE(term.script_done()) << s.more << " " << matches;
      const auto& first = snap(0);
      EXPECT_EQ(first.row(26), line(1, "Tea1", "T1", 5, 5));
      EXPECT_EQ(first.row(44), line(19, "Tea19", "T19", 5, 5));
      EXPECT_EQ(first.row(45), "");
      EXPECT_EQ(first.row(47), at(27, s.more));
      const auto& second = snap(1);
      EXPECT_EQ(second.row(17), at(32, "DISPLAYING ALL ORDERS"));
      EXPECT_EQ(second.row(20), "") << "the prompts are gone with the first page";
      EXPECT_EQ(second.row(47), "");
      if (matches == 19) {
        EXPECT_EQ(second.row(26), "") << "an empty page follows the 19th line";
        EXPECT_EQ(snap(2).row(30), "") << "no message once anything was listed";
      } else {
        EXPECT_EQ(second.row(26), line(20, "Tea20", "T20", 5, 5));
        EXPECT_EQ(second.row(31), line(25, "Tea25", "T25", 5, 5));
        EXPECT_EQ(second.row(32), "");
      }
    }
  }
}

}  // namespace
