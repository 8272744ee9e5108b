/*
 * Plays scripted sales through the bill screen and checks the printed lines, the total, the
 * messages and the stock left in the data file. A script gives a code and a quantity for each
 * line, then "end", and a last key that leaves the screen; it is queued whole before screens::bill
 * runs it. Fault hooks make a write or an open fail, or count reads, through counters at namespace
 * scope that a test must reset before relying on them. The last tests let a second counter act on
 * the same files between two keys, by way of term.then.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "screens/screens.h"
#include "store/file.h"
#include "store/items.h"
#include "tests/unit/journal_support.h"
#include "tests/unit/support.h"
#include "till/till.h"

namespace {

using cafe_test::make_record;
using cafe_test::pad;
using cafe_test::bytes_of;
using cafe_test::read_file;
using cafe_test::is_file;
using cafe_test::write_data_file;

// Each test starts with the four-item menu on disk; a test that needs other records overwrites the
// file or removes it.
class bill_test : public cafe_test::screen_test {
 protected:
  void SetUp() override {
    // write_menu writes into the fixture's site, so the base set-up has to come first.
    screen_test::SetUp();
    write_menu();
  }
  static std::vector<store::record> menu() {
    // The codes End and END differ from the closing word "end" in case alone. The stocks 10, 20,
    // 5, 5 are the starting point for the quantities given to menu_with_stock.
    return {make_record("Tea", "T1", 2.5f, 10), make_record("Coffee", "C1", 3.0f, 20), make_record("Cake", "End", 4.0f, 5),
            make_record("Pie", "END", 1.0f, 5)};
  }
  void write_menu() { write_data_file(site, menu()); }
  // The menu's data file with these quantities and every other byte as written.
  static std::string menu_with_stock(const std::vector<int>& quantities) {
    std::vector<store::record> records = menu();
    // Quantities follow the order of menu(), and at() throws if the list is shorter than the menu.
    for (size_t i = 0; i < records.size(); ++i) records[i].quantity = quantities.at(i);
    return bytes_of(records);
  }
  // Every row from first on, as the screen stands.
  bool blank_from(int first) const {
    // Twenty rows are looked at, so blank_from(28) covers rows 28 to 47.
    for (int y = first; y < first + 20; ++y)
      if (!row(y).empty()) return false;
    return true;
  }
};

// The layout the other expected lines follow: the serial ends 15 columns in, the name is
// right-aligned in 9 cells, then quantity, rate and total take 13, 15 and 13. A longer value takes
// its room from the padding before it, so -2 follows pad(11) where 3 follows pad(12).
const std::string tea_times_3 = pad(11) + "   1" + "      Tea" + pad(12) + "3" + pad(11) + "2.50" + pad(9) + "7.50";

TEST_F(bill_test, draws_the_header_and_the_prompts) {
  // The snapshot comes before the Enter, while the typed code still stands on the prompt row.
  term.keys("T1").snap().keys("\r3\rend\r").keys("x");
  screens::bill(at_counter);
  const auto& s = snap(0);
  EXPECT_EQ(s.row(10), pad(20) + "---------- ZEM ----------");
  EXPECT_EQ(s.row(11), pad(30) + "CAFE");
  EXPECT_EQ(s.row(15), pad(26) + "Enter  \"end\" to finish input");
  EXPECT_EQ(s.row(18), pad(25) + "Enter Item Code:T1");
  EXPECT_EQ(s.row(25), pad(32) + "CUSTOMER'S BILL");
  EXPECT_EQ(s.row(27), pad(13) + "SN.   Item Name     Quantity     Rate          Total");
  EXPECT_EQ(row(29), tea_times_3);
  // One line at row 29 puts the next at 31, and the total five rows below that.
  EXPECT_EQ(row(36), pad(30) + "TOTAL AMOUNT = NRs.   7.50");
  EXPECT_TRUE(term.script_done());
}

TEST_F(bill_test, end_at_once_prints_no_line_and_no_total) {
  const std::string before = read_file(path(store::data_name));
  term.keys("end\r").snap().keys("x");
  screens::bill(at_counter);
  EXPECT_TRUE(blank_from(28));
  EXPECT_EQ(read_file(path(store::data_name)), before);
  EXPECT_EQ(term.snapshots.size(), 1u) << "one key ends the screen";
  EXPECT_TRUE(term.script_done());
}

TEST_F(bill_test, the_same_code_twice_gives_two_lines_and_deducts_both) {
  // Two teas at 2.50 and three more make 5.00 + 7.50 = 12.50, and the stock goes from 10 to 8 to
  // 5.
  term.keys("T1\r2\rT1\r3\rend\r").keys("x");
  screens::bill(at_counter);
  EXPECT_EQ(row(29), pad(11) + "   1" + "      Tea" + pad(12) + "2" + pad(11) + "2.50" + pad(9) + "5.00");
  EXPECT_EQ(row(31), pad(11) + "   2" + "      Tea" + pad(12) + "3" + pad(11) + "2.50" + pad(9) + "7.50");
  // Lines at 29 and 31: the next would take 33, the total goes five below it.
  EXPECT_EQ(row(38), pad(30) + "TOTAL AMOUNT = NRs.  12.50");
  // Row 36 is where the total of a one-line bill would stand.
  EXPECT_TRUE(row(36).empty());
  EXPECT_EQ(read_file(path(store::data_name)), menu_with_stock({5, 20, 5, 5}));
}

TEST_F(bill_test, lines_that_cancel_out_leave_no_total) {
  // 6.00 and -6.00 add up to zero, so no total is printed; the stock goes from 20 to 18 and back
  // to 20.
  term.keys("C1\r2\rC1\r-2\rend\r").keys("x");
  screens::bill(at_counter);
  EXPECT_EQ(row(29), pad(11) + "   1" + "   Coffee" + pad(12) + "2" + pad(11) + "3.00" + pad(9) + "6.00");
  EXPECT_EQ(row(31), pad(11) + "   2" + "   Coffee" + pad(11) + "-2" + pad(11) + "3.00" + pad(8) + "-6.00");
  EXPECT_TRUE(blank_from(32));
  EXPECT_EQ(read_file(path(store::data_name)), menu_with_stock({10, 20, 5, 5}));
}

TEST_F(bill_test, only_end_in_lower_case_ends_the_bill) {
  term.keys("End\r1\rEND\r2\rend\r").keys("x");
  screens::bill(at_counter);
  // The first 24 columns hold the serial and the name, enough to tell which item was sold.
  EXPECT_EQ(row(29).substr(0, 24), pad(11) + "   1" + "     Cake");
  EXPECT_EQ(row(31).substr(0, 24), pad(11) + "   2" + "      Pie");
  EXPECT_EQ(read_file(path(store::data_name)), menu_with_stock({10, 20, 4, 3}));
}

TEST_F(bill_test, a_code_no_record_carries_is_noted_until_the_next_code) {
  const std::string before = read_file(path(store::data_name));
  for (std::string code : {"Z9", "t1", "T1x"}) {
    // The quantity is asked for even when the code is unknown; the message comes after it and
    // waits for no key. T1x shows that a code must match whole, and t1 that case counts.
    term.keys(code + "\r4\r").snap().keys("end\r").snap().keys("x");
    screens::bill(at_counter);
    // Every round adds two snapshots and none are cleared, so the last but one is this round's
    // first.
    const auto& noted = snap(term.snapshots.size() - 2);
    EXPECT_EQ(noted.row(18), pad(25) + "Enter Item Code:") << code;
    EXPECT_TRUE(noted.row(19).empty()) << code;
    EXPECT_EQ(noted.row(21), pad(25) + "Item Not Found") << code;
    EXPECT_TRUE(snap(term.snapshots.size() - 1).row(21).empty()) << "blanked by the next code: " << code;
    EXPECT_TRUE(blank_from(28)) << code;
  }
  EXPECT_EQ(read_file(path(store::data_name)), before);
}

TEST_F(bill_test, a_line_that_is_no_code_is_asked_again_in_place) {
  // Neither word of "T1 C1" is billed, now or at a later prompt.
  for (std::string line : {"T1 C1", "ABCDE", "T\xe2\x80\xae" "1"}) {
    // The third line hides U+202E, the right-to-left override, between T and 1. Its literal is
    // split so that the 1 is not read as another digit of the hex escape.
    term.keys(line + "\r").snap().keys("C1\r2\rend\r").keys("x");
    screens::bill(at_counter);
    EXPECT_EQ(snap(term.snapshots.size() - 1).row(18), pad(25) + "Enter Item Code:") << line;
    // "Enter Item Code:" is 16 characters from column 25, so an emptied prompt has its cursor at
    // 41.
    EXPECT_EQ(snap(term.snapshots.size() - 1).cursor.x, 41) << line;
    EXPECT_TRUE(snap(term.snapshots.size() - 1).row(19).empty()) << line;
  }
  // The file is not rewritten between rounds: three rounds of two coffees take the stock from 20
  // to 14.
  EXPECT_EQ(read_file(path(store::data_name)), menu_with_stock({10, 14, 5, 5}));
}

TEST_F(bill_test, a_missing_file_bills_nothing) {
  // SetUp has written the menu, so it is removed here; the sale must not create the file anew.
  std::remove(path(store::data_name).c_str());
  term.keys("T1\r1\rend\r").keys("x");
  screens::bill(at_counter);
  EXPECT_TRUE(blank_from(28));
  EXPECT_FALSE(store::file_exists(path(store::data_name)));
}

TEST_F(bill_test, a_quantity_that_is_not_a_number_is_asked_again) {
  term.keys("T1\rtwo\r").snap().keys("2\rend\r").keys("x");
  screens::bill(at_counter);
  EXPECT_EQ(snap(0).row(19), pad(25) + "Enter Quantity:");
  // The 15 characters of "Enter Quantity:" start at column 25, which leaves the cursor at 40.
  EXPECT_EQ(snap(0).cursor.x, 40);
  EXPECT_TRUE(snap(0).row(29).empty());
  EXPECT_EQ(row(29).substr(0, 24), pad(11) + "   1" + "      Tea");
  EXPECT_EQ(read_file(path(store::data_name)), menu_with_stock({8, 20, 5, 5}));
}

TEST_F(bill_test, a_long_entry_leaves_nothing_behind_on_the_prompt_rows) {
  term.keys("Z9\r-9999999\r").snap().keys("end\r").keys("x");
  screens::bill(at_counter);
  EXPECT_EQ(snap(0).row(18), pad(25) + "Enter Item Code:");
  EXPECT_TRUE(snap(0).row(19).empty());
}

// How many more writes are to fail. With 1, the first write fails and the second goes through.
int write_failures = 0;
bool fail_writes(store::file_step step, const std::string&) {
  // The step is tested first, so other steps do not use up the count. The path is ignored: the
  // next write fails whatever its file.
  return step == store::file_step::write && write_failures-- > 0;
}
// The code is found under a shared lock first; the second open is the one for the update.
int opens = 0;
bool fail_update_open(store::file_step step, const std::string& path) {
  // Opens of other files are not counted, and the third and later opens of the data file succeed.
  // The count must be back at 0 before each run.
  return step == store::file_step::open && is_file(path, store::data_name) && ++opens == 2;
}

TEST_F(bill_test, a_stock_change_that_does_not_reach_the_disk_prints_no_line) {
  struct failure {
    const char* what;
    bool (*fail)(store::file_step, const std::string&);
  };
  // A failed write, and a file that can only be read.
  for (failure f : {failure{"write", fail_writes}, failure{"open for update", fail_update_open}}) {
    // Both rounds start from the full menu with both counters armed, whichever hook is in use.
    write_menu();
    const std::string before = read_file(path(store::data_name));
    write_failures = 1;
    opens = 0;
    faults.when = f.fail;
    // The first x dismisses the message, which holds the screen until a key is pressed; the second
    // leaves the finished bill.
    term.keys("T1\r3\r").snap().keys("x").snap().keys("end\r").keys("x");
    screens::bill(at_counter);
    faults.when = nullptr;
    EXPECT_EQ(snap(0).row(21), pad(25) + "Stock Not Updated") << f.what;
    EXPECT_TRUE(snap(0).row(29).empty()) << f.what;
    EXPECT_TRUE(snap(1).row(21).empty()) << f.what << ": the next entry clears the message";
    EXPECT_TRUE(blank_from(28)) << f.what << ": no line, no total";
    EXPECT_EQ(read_file(path(store::data_name)), before) << f.what;
    // Cleared so that snap(0) and snap(1) are the next round's own.
    term.snapshots.clear();
  }
}

TEST_F(bill_test, a_failed_line_neither_counts_nor_takes_a_serial) {
  write_failures = 1;
  faults.when = fail_writes;
  // The coffee meets the failing write and the tea the next one, so the tea gets serial 1, the
  // total is its 7.50 alone, and the coffee stock stays at 20.
  term.keys("C1\r1\rx").keys("T1\r3\rend\r").keys("x");
  screens::bill(at_counter);
  EXPECT_EQ(row(29), tea_times_3);
  EXPECT_EQ(row(36), pad(30) + "TOTAL AMOUNT = NRs.   7.50");
  EXPECT_EQ(read_file(path(store::data_name)), menu_with_stock({7, 20, 5, 5}));
}

TEST_F(bill_test, a_stock_the_record_cannot_hold_is_refused) {
  // Selling one would need INT_MIN - 1, which an int cannot hold; the sale must be refused, not
  // wrapped round to a large stock.
  write_data_file(site, {make_record("Tea", "T1", 2.5f, INT_MIN)});
  const std::string before = read_file(path(store::data_name));
  term.keys("T1\r1\r").snap().keys("x").keys("end\r").keys("x");
  screens::bill(at_counter);
  EXPECT_EQ(snap(0).row(21), pad(25) + "Stock Not Updated");
  EXPECT_TRUE(blank_from(28));
  EXPECT_EQ(read_file(path(store::data_name)), before);
}

TEST_F(bill_test, control_bytes_in_a_name_are_shown_replaced) {
  // The name holds an ESC and a BEL. Each is shown as one replacement character, so its 7 cells
  // are still padded with two spaces to 9.
  write_data_file(site, {make_record("T\x1b]0;x\x07", "T1", 1, 1)});
  term.keys("T1\r1\rend\r").keys("x");
  screens::bill(at_counter);
  const std::string shown = pad(11) + "   1" + "  T\uFFFD]0;x\uFFFD";
  EXPECT_EQ(row(29).substr(0, shown.size()), shown);
}


TEST_F(bill_test, a_name_in_any_script_keeps_the_columns) {
  write_data_file(site, {make_record("चिया", "T1", 2.5f, 10), make_record("茶", "C1", 2.5f, 10)});
  term.keys("T1\r3\rC1\r3\rend\r").keys("x");
  screens::bill(at_counter);
  // Padding goes by cells, not bytes: 5 + 4 here and 7 + 2 below both fill the 9 cells of the
  // name, though the names take 12 and 3 bytes.
  EXPECT_EQ(row(29), pad(11) + "   1" + pad(5) + "चिया" + pad(12) + "3" + pad(11) + "2.50" + pad(9) + "7.50");
  EXPECT_EQ(row(31), pad(11) + "   2" + pad(7) + "茶" + pad(12) + "3" + pad(11) + "2.50" + pad(9) + "7.50");
}

TEST_F(bill_test, a_stored_rate_that_is_no_rate_is_not_sold) {
  // 3.4e38 is finite and positive, so a test for NaN, infinity and sign alone would let it
  // through.
  for (float rate : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), -1.0f, 3.4e38f}) {
    write_data_file(site, {make_record("Tea", "T1", rate, 10)});
    const std::string before = read_file(path(store::data_name));
    term.keys("T1\r1\r").snap().keys("x").keys("end\r").keys("x");
    screens::bill(at_counter);
    EXPECT_EQ(term.snapshots.back().row(21), pad(25) + "Item Has No Valid Rate") << rate;
    EXPECT_TRUE(blank_from(28)) << rate;
    EXPECT_EQ(read_file(path(store::data_name)), before) << "the stock is untouched: " << rate;
  }
}

TEST_F(bill_test, a_line_that_leaves_its_item_at_or_below_the_set_level_is_marked_low) {
  // A copy, so at_counter keeps its unset level for the second half of the test.
  screens::counter low_at_5 = at_counter;
  low_at_5.low_stock = 5;
  // Tea 10 -> 7, then 7 -> 5 (at the level: marked); Cake 5 -> 6 by a return (above it: not marked).
  term.keys("T1\r3\rT1\r2\rEnd\r-1\rend\r").keys("x");
  screens::bill(low_at_5);
  EXPECT_EQ(row(29), tea_times_3);
  EXPECT_EQ(row(31), pad(11) + "   2" + "      Tea" + pad(12) + "2" + pad(11) + "2.50" + pad(9) + "5.00" + " LOW");
  EXPECT_EQ(row(33), pad(11) + "   3" + "     Cake" + pad(11) + "-1" + pad(11) + "4.00" + pad(8) + "-4.00");

  // Unset, as the shipped cafe.conf leaves it, no line is ever marked.
  write_menu();
  // Selling all ten leaves a stock of 0, and the line still carries no mark.
  term.keys("T1\r10\rend\r").keys("x");
  screens::bill(at_counter);
  EXPECT_EQ(row(29), pad(11) + "   1" + "      Tea" + pad(11) + "10" + pad(11) + "2.50" + pad(8) + "25.00");
}

}  // namespace

namespace {

// Reads of the data file since the count was last reset. The hook returns false throughout, so it
// watches and lets nothing fail.
int data_reads = 0;
bool count_data_reads(store::file_step step, const std::string& path) {
  if (step == store::file_step::read && is_file(path, store::data_name)) ++data_reads;
  return false;
}

TEST_F(bill_test, a_second_line_of_an_item_reads_its_record_again_and_follows_it_when_it_moved) {
  std::vector<store::record> many;
  for (int i = 0; i < 10'000; ++i) {
    char code[8];
    // The codes run from 0000 to 9999 and equal the record's index, so item 5000 lies in the
    // middle of the file, where a search from the start would need many reads.
    std::snprintf(code, sizeof code, "%04d", i);
    many.push_back(make_record("Tea", code, 1.f, 100));
  }
  write_data_file(site, many);
  faults.when = count_data_reads;
  // The first sale has to find the item, so the count is reset after it and covers the second sale
  // alone. The callbacks run when the script reaches them, in the middle of the bill.
  term.keys("5000\r1\r").then([&] { data_reads = 0; }).keys("5000\r1\r");
  // Another counter deletes the first item meanwhile: every record moves up by one.
  term.then([&] {
    EXPECT_EQ(data_reads, 1) << "the one record, read again under the lock";
    // The hook comes off before the removal, which works on the same file.
    faults.when = nullptr;
    EXPECT_EQ(store::remove(site, "0000"), store::cause::done);
  });
  term.keys("5000\r1\rend\r").keys("x");
  screens::bill(at_counter);
  store::result<store::record> moved = store::find(site, "5000");
  ASSERT_TRUE(moved);
  // Three sales of one each: 100 - 3 = 97, the last made after item 5000 had moved from index 5000
  // to 4999.
  EXPECT_EQ(moved->quantity, 97);
  EXPECT_EQ(store::find(site, "5001")->quantity, 100) << "the record now at its old place is left alone";
}

TEST_F(bill_test, another_counters_line_not_yet_marked_is_neither_searched_for_nor_lost) {
  std::vector<store::record> many;
  for (int i = 0; i < 10'000; ++i) {
    char code[8];
    std::snprintf(code, sizeof code, "%04d", i);
    many.push_back(make_record("Tea", code, 1.f, 100));
  }
  write_data_file(site, many);
  // Another counter's bill: after its first line, one of the last item, written, its mark waiting for that bill's next line.
  till::till other_till(site, "other");
  till::bill other(other_till);
  ASSERT_TRUE(other.sell("9998", 1) && other.sell("9999", 1));
  // A line is marked done when a later one is sold, so the 9998 line is settled and the 9999 line
  // still waits.
  EXPECT_EQ(cafe_test::stored(site, "SELECT group_concat(state) FROM moves"), "done,pending");
  faults.when = count_data_reads;
  term.keys("5000\r1\r").then([&] { data_reads = 0; }).keys("5000\r1\r");
  term.then([&] {
    EXPECT_EQ(data_reads, 1) << "the other counter's item is not searched for";
    faults.when = nullptr;
    // The other counter sells this counter's item: its settling marks this counter's last line.
    EXPECT_TRUE(other.sell("5000", 2));
    // In order of sale: 9998, 9999, this counter's two lines of 5000, and the other counter's line
    // of 5000, the one left pending.
    EXPECT_EQ(cafe_test::stored(site, "SELECT group_concat(state) FROM moves"), "done,done,done,done,pending");
  });
  term.keys("end\r").keys("x");
  screens::bill(at_counter);
  // Ending the bill settles that last line too, which makes all five done.
  EXPECT_EQ(other.end(), 1);
  EXPECT_EQ(cafe_test::stored(site, "SELECT count(*) FROM moves WHERE state = 'done'"), "5");
  EXPECT_EQ(cafe_test::stored(site, "SELECT group_concat(number || ':' || status) FROM bills"), "1:closed,2:closed");
  // Ordered by bill and serial, the other counter's bill gives 1, 1, 2 and this screen's bill 1,
  // 1.
  EXPECT_EQ(cafe_test::stored(site, "SELECT group_concat(quantity) FROM (SELECT quantity FROM lines ORDER BY bill, serial)"), "1,1,2,1,1");
  // Two sales of one here and one of two at the other counter: 100 - 1 - 1 - 2 = 96.
  EXPECT_EQ(store::find(site, "5000")->quantity, 96);
  EXPECT_EQ(store::find(site, "9999")->quantity, 99);
}

TEST_F(bill_test, a_mistyped_code_waits_for_no_other_counter) {
  // Another counter reads the file (a listing) and holds its shared lock meanwhile.
  std::optional<store::file> other = store::file::open(site, path(store::data_name), store::file::access::read);
  // The handle lives to the end of the test, so the lock is held while the screen runs. Shared
  // locks can be held side by side, but an exclusive one for an unknown code would have to wait
  // for this one.
  ASSERT_TRUE(other && other->lock(false));
  term.keys("X9\r1\r").snap().keys("end\r").keys("x");
  screens::bill(at_counter);
  EXPECT_EQ(term.snapshots.at(0).row(21), pad(25) + "Item Not Found");
}

}  // namespace
