#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "screens/screens.h"
#include "store/items.h"
#include "tests/unit/support.h"

namespace {

using cafe_test::make_record;
using cafe_test::snapshot;
using cafe_test::write_data_file;

using listing_test = cafe_test::screen_test;

std::string pad(int n) { return std::string(static_cast<size_t>(n), ' '); }
std::string right(const std::string& text, int width) { return pad(width - static_cast<int>(text.size())) + text; }

const std::string more = pad(27) + "Press Any Key To See More...........";
const std::string no_order = pad(24) + "-- No Order Found --";

std::vector<store::record> numbered(int n) {
  std::vector<store::record> records;
  for (int i = 1; i <= n; ++i) records.push_back(make_record("Item" + std::to_string(i), "C" + std::to_string(i), 1.5f, i));
  return records;
}

void expect_header(const snapshot& s) {
  EXPECT_EQ(s.row(10), pad(20) + console::blocks(10) + " ZEM " + console::blocks(10));
  EXPECT_EQ(s.row(11), pad(31) + "CAFE");
  EXPECT_EQ(s.row(17), pad(32) + "DISPLAYING ALL ORDERS");
  EXPECT_EQ(s.row(23), pad(18) + "SN.   Item Name   Item Code      Rate     Quantity");
}

// A page holding the lines first to last (first == 0: no line), with or without the prompt.
void expect_page(const snapshot& s, int first, int last, bool prompt) {
  expect_header(s);
  int y = 26;
  for (int serial = first; first > 0 && serial <= last; ++serial, ++y) {
    std::string n = std::to_string(serial);
    EXPECT_EQ(s.row(y), pad(16) + right(n, 4) + right("Item" + n, 9) + right("C" + n, 12) + right("1.50", 14) + right(n, 11))
        << "row " << y;
  }
  for (; y < 47; ++y) EXPECT_EQ(s.row(y), "") << "row " << y;
  EXPECT_EQ(s.row(47), prompt ? more : "");
}

TEST_F(listing_test, no_records_shows_the_message_after_one_key) {
  // Missing, empty, and holding only a torn fragment.
  for (int files : {0, 1, 2}) {
    std::remove(store::data_file.c_str());
    if (files == 1) write_data_file({});
    if (files == 2) write_data_file({}, std::string(27, 'x'));
    term.snap().keys("x").snap().keys("x");
    screens::d_all();
    expect_page(snap(0), 0, 0, false);
    EXPECT_EQ(snap(0).row(30), "");
    EXPECT_EQ(snap(1).row(30), no_order);
    EXPECT_TRUE(term.script_done());
    term.snapshots.clear();
  }
}

TEST_F(listing_test, lines_show_every_field_in_its_column) {
  write_data_file({make_record("Tea", "T1", 2.5f, 10), make_record("Cappuccinos", "CAP", 120.0f, -3)});
  term.keys("x").keys("x");
  screens::d_all();
  EXPECT_EQ(row(26), pad(16) + "   1" + "      Tea" + pad(10) + "T1" + pad(10) + "2.50" + pad(9) + "10");
  // A name wider than its column pushes the rest of its line to the right.
  EXPECT_EQ(row(27), pad(16) + "   2" + "Cappuccinos" + pad(9) + "CAP" + pad(8) + "120.00" + pad(9) + "-3");
  EXPECT_EQ(row(30), "");
}

TEST_F(listing_test, control_bytes_in_a_stored_name_are_shown_replaced) {
  write_data_file({make_record("\x1b[2J\xc2\x9b", "T\x7f", 1, 1)});
  term.keys("x").keys("x");
  screens::d_all();
  const std::string shown = pad(16) + "   1" + pad(4) + "\uFFFD[2J\uFFFD" + pad(10) + "T\uFFFD";
  EXPECT_EQ(row(26).substr(0, shown.size()), shown);
  expect_header(cafe_test::take_snapshot());
}

TEST_F(listing_test, nineteen_records_fill_the_first_page_and_leave_an_empty_one) {
  write_data_file(numbered(19));
  term.snap().keys("x").snap().keys("x").snap().keys("x");
  screens::d_all();
  expect_page(snap(0), 1, 19, true);
  expect_page(snap(1), 0, 0, false);
  expect_page(snap(2), 0, 0, false);
  EXPECT_TRUE(term.script_done());
}

TEST_F(listing_test, later_pages_hold_twenty_lines_and_serials_run_on) {
  write_data_file(numbered(25));
  term.snap().keys("x").snap().keys("x").keys("x");
  screens::d_all();
  expect_page(snap(0), 1, 19, true);
  expect_page(snap(1), 20, 25, false);
  EXPECT_TRUE(term.script_done());

  write_data_file(numbered(40));
  term.snapshots.clear();
  term.snap().keys("x").snap().keys("x").snap().keys("x").keys("x");
  screens::d_all();
  expect_page(snap(0), 1, 19, true);
  expect_page(snap(1), 20, 39, true);
  expect_page(snap(2), 40, 40, false);
  EXPECT_TRUE(term.script_done());
}

}  // namespace
