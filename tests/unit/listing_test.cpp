/*
 * Drives screens::d_all through a scripted terminal and compares the screen with the expected
 * rows. A test writes a data file into the fixture's site, queues keys and snapshots on term, and
 * only then calls d_all, since the listing reads its keys from that script. numbered() builds
 * records whose fields follow from their serials, and expect_page() derives the expected rows from
 * the same serials, so a paging test names just the first and last one. Tests without snapshots
 * look at what is left on the screen after d_all returns.
 */
#include <gtest/gtest.h>

#include <climits>
#include <limits>
#include <string>
#include <vector>

#include "screens/screens.h"
#include "store/items.h"
#include "tests/unit/support.h"

namespace {

using cafe_test::make_record;
using cafe_test::pad;
using cafe_test::snapshot;
using cafe_test::write_data_file;

using listing_test = cafe_test::screen_test;

// Pads by byte count, so it suits ASCII text; the names in other scripts further down get their
// padding by hand.
std::string right(const std::string& text, int width) { return pad(width - static_cast<int>(text.size())) + text; }

const std::string more = pad(27) + "Press Any Key To See More...........";
const std::string no_order = pad(24) + "-- No Order Found --";

// 1.5 is exact in binary, so the rate column reads 1.50 on each line.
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
  // With first == 0 the loop body is skipped and y stays at 26, so the loop below checks the whole
  // area as blank.
  for (int serial = first; first > 0 && serial <= last; ++serial, ++y) {
    std::string n = std::to_string(serial);
    EXPECT_EQ(s.row(y), pad(16) + right(n, 4) + right("Item" + n, 9) + right("C" + n, 12) + right("1.50", 14) + right(n, 11))
        << "row " << y;
  }
  // Goes on from the row after the last line: 19 lines end at row 44, which leaves 45 and 46 to be
  // blank above the prompt's row 47.
  for (; y < 47; ++y) EXPECT_EQ(s.row(y), "") << "row " << y;
  EXPECT_EQ(s.row(47), prompt ? more : "");
}

TEST_F(listing_test, no_records_shows_the_message_after_one_key) {
  // Missing, empty, and holding only a torn fragment.
  for (int files : {0, 1, 2}) {
    // Pass 0 runs with no file at all, and the later passes start without the one before.
    std::remove(path(store::data_name).c_str());
    if (files == 1) write_data_file(site, {});
    if (files == 2) write_data_file(site, {}, std::string(27, 'x'));
    term.snap().keys("x").snap().keys("x");
    screens::d_all(at_counter);
    // The first key brings up the message, so the page before it must be entirely blank.
    expect_page(snap(0), 0, 0, false);
    EXPECT_EQ(snap(0).row(30), "");
    EXPECT_EQ(snap(1).row(30), no_order);
    EXPECT_TRUE(term.script_done());
    // Snapshots pile up in term; without this, snap(0) in the next pass would still be the first
    // pass's.
    term.snapshots.clear();
  }
}

TEST_F(listing_test, lines_show_every_field_in_its_column) {
  write_data_file(site, {make_record("Tea", "T1", 2.5f, 10), make_record("Cappuccinos", "CAP", 120.0f, -3)});
  term.keys("x").keys("x");
  screens::d_all(at_counter);
  // Each gap is the column's width less the text: T1 takes 2 of 12 cells, hence 10 blanks.
  EXPECT_EQ(row(26), pad(16) + "   1" + "      Tea" + pad(10) + "T1" + pad(10) + "2.50" + pad(9) + "10");
  // A name wider than its column pushes the rest of its line to the right.
  EXPECT_EQ(row(27), pad(16) + "   2" + "Cappuccinos" + pad(9) + "CAP" + pad(8) + "120.00" + pad(9) + "-3");
  EXPECT_EQ(row(30), "");
}

TEST_F(listing_test, control_bytes_in_a_stored_name_are_shown_replaced) {
  // Holds an escape sequence that would clear a terminal, the two-byte control U+009B and a DEL.
  write_data_file(site, {make_record("\x1b[2J\xc2\x9b", "T\x7f", 1, 1)});
  term.keys("x").keys("x");
  screens::d_all(at_counter);
  const std::string shown = pad(16) + "   1" + pad(4) + "\uFFFD[2J\uFFFD" + pad(10) + "T\uFFFD";
  // The name shows as five cells, two of them replacements, so 4 blanks fill its column of 9. Only
  // this start of the row is compared.
  EXPECT_EQ(row(26).substr(0, shown.size()), shown);
  // The header still standing shows that the stored clear-screen sequence was not obeyed.
  expect_header(cafe_test::take_snapshot());
}

// A full page prompts for more even when no record is left. The key then leads to a blank page,
// which stays blank after the next key: the no-order message is for a listing without records.
TEST_F(listing_test, nineteen_records_fill_the_first_page_and_leave_an_empty_one) {
  write_data_file(site, numbered(19));
  term.snap().keys("x").snap().keys("x").snap().keys("x");
  screens::d_all(at_counter);
  expect_page(snap(0), 1, 19, true);
  expect_page(snap(1), 0, 0, false);
  expect_page(snap(2), 0, 0, false);
  EXPECT_TRUE(term.script_done());
}

TEST_F(listing_test, later_pages_hold_twenty_lines_and_serials_run_on) {
  write_data_file(site, numbered(25));
  // One key turns the page and two more end the listing on its last page.
  term.snap().keys("x").snap().keys("x").keys("x");
  screens::d_all(at_counter);
  expect_page(snap(0), 1, 19, true);
  expect_page(snap(1), 20, 25, false);
  EXPECT_TRUE(term.script_done());

  // 40 records split as 19, 20 and 1, which shows that the first page alone is a line shorter.
  write_data_file(site, numbered(40));
  term.snapshots.clear();
  term.snap().keys("x").snap().keys("x").snap().keys("x").keys("x");
  screens::d_all(at_counter);
  expect_page(snap(0), 1, 19, true);
  expect_page(snap(1), 20, 39, true);
  expect_page(snap(2), 40, 40, false);
  EXPECT_TRUE(term.script_done());
}


TEST_F(listing_test, a_stored_rate_that_is_no_rate_keeps_the_columns) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // NaN, infinity, a negative rate and one near the float limit must all read as invalid. The
  // nearest float to 99999.99 is 99999.9921875, which still prints as 99999.99.
  write_data_file(site, {make_record("Tea", "T1", nan, 1), make_record("Tea", "T2", inf, 2), make_record("Tea", "T3", -1, 3),
                   make_record("Tea", "T4", 3.4e38f, 4), make_record("Tea", "T5", 99999.99f, INT_MIN)});
  term.keys("x").keys("x");
  screens::d_all(at_counter);
  for (int i = 0; i < 4; ++i) {
    std::string n = std::to_string(i + 1);
    EXPECT_EQ(row(26 + i), pad(16) + right(n, 4) + right("Tea", 9) + right("T" + n, 12) + right("invalid", 14) + right(n, 11));
  }
  // INT_MIN has 11 characters and fills the quantity column exactly, so no blank precedes it.
  EXPECT_EQ(row(30), pad(16) + "   5" + right("Tea", 9) + right("T5", 12) + right("99999.99", 14) + "-2147483648");
}

TEST_F(listing_test, escape_or_q_at_a_pause_leaves_a_long_listing) {
  // Far more pages than the single queued key could turn, so a listing that went on would want
  // keys the script does not have.
  write_data_file(site, numbered(10'000));
  for (std::string key : {"\x1b", "q", "Q"}) {
    term.snap().keys(key);
    if (key == "\x1b") term.pause();  // a lone Escape is known by the quiet after it
    screens::d_all(at_counter);
    EXPECT_TRUE(term.script_done()) << "one key after the first page: " << key;
    // Each pass adds one snapshot, so the newest is this pass's.
    expect_page(term.snapshots.back(), 1, 19, true);
  }
  // At the end of a listing too: back to the menu at once.
  write_data_file(site, {});
  // Any other key at this pause would bring up the no-order message; q leaves before it, so row 30
  // stays empty.
  term.keys("q");
  screens::d_all(at_counter);
  EXPECT_EQ(row(30), "");
  EXPECT_TRUE(term.script_done());
}

TEST_F(listing_test, names_in_any_script_keep_the_columns) {
  // Devanagari with a vowel sign and a combining mark, and a wide CJK name:
  // each takes the cells a terminal gives it, and the columns after it hold.
  write_data_file(site, {make_record("चिया", "T1", 2.5f, 10), make_record("हिंद", "H1", 1, 2),
                   make_record("茶", "C1", 3, 4), make_record("\xe2\x80\xae" "Tea", "X1", 1, 1)});
  term.keys("x").keys("x");
  screens::d_all(at_counter);
  // The pads are 9 less the cells taken: 4 for the first name, 3 for the second, whose combining
  // mark takes none, and 2 for the wide character. right() would count bytes here, 12 for the
  // first name alone.
  EXPECT_EQ(row(26), pad(16) + "   1" + pad(5) + "चिया" + right("T1", 12) + right("2.50", 14) + right("10", 11));
  EXPECT_EQ(row(27), pad(16) + "   2" + pad(6) + "हिंद" + right("H1", 12) + right("1.00", 14) + right("2", 11));
  EXPECT_EQ(row(28), pad(16) + "   3" + pad(7) + "茶" + right("C1", 12) + right("3.00", 14) + right("4", 11));
  // A bidi control is shown replaced, in one cell.
  EXPECT_EQ(row(29), pad(16) + "   4" + pad(5) + "\uFFFDTea" + right("X1", 12) + right("1.00", 14) + right("1", 11));
}

}  // namespace
