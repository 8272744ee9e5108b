/*
 * Plays scripted keys into the item edit screen and checks both what the terminal showed and which
 * bytes the data file holds afterwards. A test writes its records, queues keys with snap() marks
 * between them, and then calls screens::edit, which uses up the script as it runs. The whole
 * script must therefore be queued before the call, and the snapshots are read after it. A saved
 * edit is compared with the full byte image of the expected records, and a declined or failed one
 * with the bytes read before the run.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "screens/screens.h"
#include "store/file.h"
#include "store/items.h"
#include "tests/unit/support.h"

namespace {

using cafe_test::make_record;
using cafe_test::bytes_of;
using cafe_test::columns_of;
using cafe_test::read_file;
using cafe_test::is_file;
using cafe_test::write_data_file;
using store::record;

class edit_test : public cafe_test::screen_test {};

const std::string edited = "--- Item Edited---";
const std::string not_saved = "-- Edit Not Saved --";

// The middle record, B1, is the usual target, so a write at the wrong offset damages a neighbour
// and shows in the byte comparison.
std::vector<record> three() {
  return {make_record("Tea", "A1", 2.5f, 10), make_record("Milk", "B1", 1.25f, 3), make_record("Cake", "C1", 4, 7)};
}

TEST_F(edit_test, shows_the_item_and_changes_one_field_in_place) {
  struct edit_case {
    const char* keys;
    record after;
  };
  // Choice 1 is the name, 3 the rate and 4 the quantity. Choice 2, the code, leads through another
  // screen and has its own test below.
  const edit_case cases[] = {
      {"1\rCoffee\r", make_record("Coffee", "B1", 1.25f, 3)},
      {"1\rGreen Tea\r", make_record("Green Tea", "B1", 1.25f, 3)},
      {"3\r3.75\r", make_record("Milk", "B1", 3.75f, 3)},
      {"3\r1e2\r0.1\r", make_record("Milk", "B1", 0.1f, 3)},  // refused, asked again
      {"4\r-12\r", make_record("Milk", "B1", 1.25f, -12)},
      {"4\rmany\r8\r", make_record("Milk", "B1", 1.25f, 8)},  // refused, asked again
  };
  for (const auto& c : cases) {
    write_data_file(site, three());
    // Without this, snap(0) and snap(1) would still be the first case's pictures.
    term.snapshots.clear();
    // The first picture falls between the code and the y, while the item and the question are up.
    // The second falls after the new value, and the last x answers the wait that follows the
    // message.
    term.keys("B1\r").snap().keys("y").keys(c.keys).snap().keys("x");
    screens::edit(at_counter);
    // Stops the test if keys are left over, since the second picture may then not have been taken.
    ASSERT_TRUE(term.script_done()) << c.keys;
    const auto& shown = snap(0);
    EXPECT_EQ(columns_of(shown.row(18), 35, 11), "EDIT ORDERS");
    EXPECT_EQ(columns_of(shown.row(23), 25, 19), "Enter Item Code: B1");
    EXPECT_EQ(columns_of(shown.row(27), 25, 17), "name       = Milk");
    EXPECT_EQ(columns_of(shown.row(28), 25, 15), "code       = B1");
    EXPECT_EQ(columns_of(shown.row(29), 25, 17), "rate       = 1.25");
    EXPECT_EQ(columns_of(shown.row(30), 25, 14), "quantity   = 3");
    EXPECT_EQ(columns_of(shown.row(32), 25, 38), "Do You Want To Edit This Record?(y/n):");
    const auto& done = snap(1);
    EXPECT_EQ(columns_of(done.row(18), 35, 12), "EDIT RECORDS") << c.keys;
    EXPECT_EQ(columns_of(done.row(30), 27, 18), edited) << c.keys;
    std::vector<record> after = three();
    // Just this element changes, so the comparison also proves the order and the other two
    // records.
    after[1] = c.after;
    EXPECT_EQ(read_file(path(store::data_name)), bytes_of(after)) << c.keys;
  }
}

// A rate carries no padding zeros: 2.5 and 10, not 2.50 and 10.00. The second name holds an escape
// byte followed by [2J, which would clear a terminal if it were sent as it is.
TEST_F(edit_test, rates_are_shown_by_g_and_file_text_is_never_obeyed) {
  write_data_file(site, {make_record("Tea", "T1", 2.5f, 10), make_record("Te\x1b[2J", "T2", 10, -3)});
  term.keys("T1\r").snap().keys("n").keys("x");
  screens::edit(at_counter);
  term.keys("T2\r").snap().keys("n").keys("x");
  screens::edit(at_counter);
  EXPECT_TRUE(term.script_done());
  EXPECT_EQ(columns_of(snap(0).row(29), 25, 16), "rate       = 2.5");
  // The escape byte takes one column as U+FFFD: 13 columns of label, Te, the mark and [2J make 19.
  EXPECT_EQ(columns_of(snap(1).row(27), 25, 19), "name       = Te\uFFFD[2J");
  EXPECT_EQ(columns_of(snap(1).row(29), 25, 15), "rate       = 10");
  EXPECT_EQ(columns_of(snap(1).row(30), 25, 15), "quantity   = -3");
}

TEST_F(edit_test, declining_or_another_choice_changes_nothing) {
  // n, any key but y, a choice outside 1 to 4, and a choice that is not one number.
  const std::vector<std::pair<std::string, std::string>> scripts = {
      {"n", ""}, {"\r", ""}, {"y", "5\r"}, {"y", "0\r"}, {"y", "x\r"}, {"y", "1 2\r"}};
  for (const auto& [answer, choice] : scripts) {
    const std::string keys = answer + choice;
    write_data_file(site, three());
    const std::string before = read_file(path(store::data_name));
    term.keys("B1\r").keys(answer);
    // A choice is queued just for the y answers; after a refusal nothing would read it and
    // script_done would fail.
    if (!choice.empty()) term.keys(choice);
    term.snap().keys("x");
    screens::edit(at_counter);
    ASSERT_TRUE(term.script_done()) << keys;
    EXPECT_TRUE(read_file(path(store::data_name)) == before) << keys;
    const auto& last = term.snapshots.back();
    EXPECT_EQ(columns_of(last.row(18), 35, 11), "EDIT ORDERS") << keys;
    // The edited message would be drawn on this same row from column 27, over the quantity, so an
    // intact quantity means no message.
    EXPECT_EQ(columns_of(last.row(30), 25, 14), "quantity   = 3") << "no message: " << keys;
  }
}

TEST_F(edit_test, an_unknown_code_is_reported) {
  // The last record's code field has no NUL: a typed code of five still matches nothing.
  std::string raw(28, '\0');
  raw.replace(0, 3, "Pie");
  // The code field is the five bytes from 15, and ABCDE fills it to the end.
  raw.replace(15, 5, "ABCDE");
  // The stored code is A1, so a1 shows that the lookup minds upper and lower case.
  for (const char* keys : {"Z9\r", "a1\r"}) {
    write_data_file(site, three(), raw);
    const std::string before = read_file(path(store::data_name));
    term.keys(keys).snap().keys("x");
    screens::edit(at_counter);
    EXPECT_TRUE(term.script_done()) << keys;
    const auto& shot = term.snapshots.back();
    EXPECT_EQ(columns_of(shot.row(30), 32, 20), "Item Does Not Exist.") << keys;
    EXPECT_EQ(columns_of(shot.row(32), 36, 9), "TRY AGAIN") << keys;
    EXPECT_EQ(columns_of(shot.row(27), 25, 4), "    ") << keys;
    EXPECT_TRUE(read_file(path(store::data_name)) == before) << keys;
  }
}

// The name field is 15 bytes, up to where the code starts, so 14 characters and a NUL are the most
// it holds. The first name typed has 15 characters and the second exactly 14.
TEST_F(edit_test, a_name_too_long_is_refused_and_asked_again) {
  write_data_file(site, three());
  term.keys("B1\ry").keys("1\rFifteen_chars__\r").snap().keys("Fourteen_chars\r").snap().keys("x");
  screens::edit(at_counter);
  EXPECT_TRUE(term.script_done());
  const auto& refused = snap(0);
  EXPECT_EQ(columns_of(refused.row(22), 30, 16), "Name Is Too Long");
  EXPECT_EQ(columns_of(refused.row(24), 25, 16), " Enter New Name:");
  EXPECT_EQ(columns_of(refused.row(24), 42, 20).find_first_not_of(' '), std::string::npos) << "the entry is blanked";
  EXPECT_EQ(refused.cursor.x, 42);
  EXPECT_EQ(refused.cursor.y, 24);
  const auto& done = snap(1);
  // The refusal must be wiped once a good name is taken, or it would stand beside the edited
  // message.
  EXPECT_EQ(columns_of(done.row(22), 30, 16), std::string(16, ' '));
  EXPECT_EQ(columns_of(done.row(30), 27, 18), edited);
  std::vector<record> after = three();
  after[1] = make_record("Fourteen_chars", "B1", 1.25f, 3);
  EXPECT_EQ(read_file(path(store::data_name)), bytes_of(after));
}

// Fails the nth open of the data file, or every write.
int opens;
// The screen's lookup, the update's under a shared lock, then the one for the write.
bool fail_update_open(store::file_step step, const std::string& path) {
  // The count goes up last in the chain, so opens of other files do not move it. The third open
  // fails and later ones pass.
  return step == store::file_step::open && is_file(path, store::data_name) && ++opens == 3;
}
bool fail_writes(store::file_step step, const std::string&) { return step == store::file_step::write; }

TEST_F(edit_test, a_failed_write_is_reported_never_shown_as_edited) {
  // A failing write, and a file that opens for reading only (the update open fails).
  for (auto fault : {fail_writes, fail_update_open}) {
    write_data_file(site, three());
    const std::string before = read_file(path(store::data_name));
    // Each fault starts from zero, so the third open is counted within this run.
    opens = 0;
    faults.when = fault;
    term.keys("B1\r").snap().keys("y").keys("4\r9\r").snap().keys("x");
    screens::edit(at_counter);
    // Lifted before the checks, so the fault covers the screen's run alone.
    faults.when = nullptr;
    ASSERT_TRUE(term.script_done());
    // Pictures pile up over both faults, two a run, so this run's are the last two.
    size_t n = term.snapshots.size();
    EXPECT_EQ(columns_of(term.snapshots[n - 2].row(27), 25, 17), "name       = Milk") << "the item is still shown";
    EXPECT_EQ(columns_of(term.snapshots[n - 1].row(30), 27, 20), not_saved);
    EXPECT_TRUE(read_file(path(store::data_name)) == before);
  }
}

TEST_F(edit_test, a_new_code_keeps_the_other_fields_and_the_place) {
  write_data_file(site, three());
  // The first new code is taken: the code entry refuses it and scans on, into item.
  term.keys("A1\ry").keys("2\r").snap().keys("C1\r").snap().keys("x").keys("Z1\r").snap().keys("x");
  screens::edit(at_counter);
  EXPECT_TRUE(term.script_done());
  EXPECT_EQ(columns_of(snap(0).row(18), 32, 12), " ADD ORDERS ");
  EXPECT_EQ(columns_of(snap(1).row(30), 26, 19), "Code Already Exists");
  EXPECT_EQ(columns_of(snap(2).row(30), 27, 18), edited);
  std::vector<record> after = three();
  // Still the first record, with Tea's name, rate and quantity. Anything the refused C1 had left
  // behind from Cake would show here.
  after[0] = make_record("Tea", "Z1", 2.5f, 10);
  EXPECT_EQ(read_file(path(store::data_name)), bytes_of(after));
}


// As a float 99999.99 is 99999.9921875, which six significant digits would turn into 100000. A
// rate that is not a number gets a word instead.
TEST_F(edit_test, a_rate_is_shown_exact_to_the_cent_or_as_no_rate) {
  write_data_file(site, {make_record("Tea", "T1", 99999.99f, 1), make_record("Tea", "T2", 0.1f, 1),
                   make_record("Tea", "T3", std::numeric_limits<float>::quiet_NaN(), 1)});
  for (const auto& [code, shown] : std::vector<std::pair<std::string, std::string>>{
           {"T1", "99999.99"}, {"T2", "0.1"}, {"T3", "invalid"}}) {
    term.keys(code + "\r").snap().keys("n").keys("x");
    screens::edit(at_counter);
    // One column past the value must be blank, so stray digits after it fail: for T1 that is 13 +
    // 8 + 1 = 22 columns.
    EXPECT_EQ(columns_of(term.snapshots.back().row(29), 25, 13 + static_cast<int>(shown.size()) + 1), "rate       = " + shown + " ") << code;
  }
}

}  // namespace
