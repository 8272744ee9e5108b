/*
 * Drives the add-item screen with scripted keystrokes and checks what it draws and the exact bytes
 * it leaves in the data file. The keys, and the points where a snapshot is taken, are queued
 * first; one call to screens::add then plays them, and snap(n) and row(y) are read afterwards.
 * Expected rows come from boxed and expected files from bytes_of, except for one record spelled
 * out by hand to pin its layout. The failure tests set the step to fail before they install the
 * hook that reads it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "screens/screens.h"
#include "store/file.h"
#include "store/items.h"
#include "tests/unit/support.h"

namespace {

using cafe_test::make_record;
using cafe_test::bytes_of;
using cafe_test::read_file;
using cafe_test::is_file;
using cafe_test::write_data_file;

class add_test : public cafe_test::screen_test {};

// A row of the code-entry box (walls at columns 20 and 58) with text at column x.
std::string boxed(int x, std::string_view text) {
  // One byte stands for one cell here, so the text must be plain ASCII and fit within the 59
  // columns; the replacement then keeps the length. An empty text at column 0 gives a blank row
  // with its two walls.
  std::string cells(59, ' ');
  cells.replace(static_cast<size_t>(x), text.size(), text);
  std::string out;
  // The walls go in last because each takes three bytes in UTF-8 and would shift anything placed
  // by index after it.
  for (size_t i = 0; i < cells.size(); ++i) out += (i == 20 || i == 58) ? "\u2588" : std::string(1, cells[i]);
  return out;
}

// One whole item: code, rate, quantity and name lines.
std::string item_keys(std::string_view code, std::string_view rate, std::string_view quantity, std::string_view name) {
  // Every answer ends with Enter, so T1, 2.5, 10 and Tea become "T1\r2.5\r10\rTea\r". The yes or
  // no around an item is left to the caller.
  return std::string(code) + "\r" + std::string(rate) + "\r" + std::string(quantity) + "\r" + std::string(name) + "\r";
}

TEST_F(add_test, any_answer_but_yes_adds_nothing) {
  for (std::string key : {"n", "N", "x", "\r", " "}) {
    term.keys(key);
    screens::add(at_counter);
    // Enter is 13 and a space is 32, neither above ' ', so the row is expected to end at the
    // question mark; n, N and x are echoed after it.
    EXPECT_EQ(row(25), "                         Enter New Record(Y/N)?" + (key[0] > ' ' ? key : "")) << key;
    EXPECT_FALSE(store::file_exists(path(store::data_name))) << key;
  }
  EXPECT_TRUE(term.script_done());
}

TEST_F(add_test, first_item_creates_the_file_in_the_record_format) {
  // The snapshot falls after the name's Enter and before the n, so it shows the finished item with
  // the next question still unanswered.
  term.keys("y").keys(item_keys("T1", "2.5", "10", "Tea")).snap().keys("n");
  screens::add(at_counter);
  // The length is passed because the literal holds NULs and would otherwise be cut after "Tea": 15
  // + 5 + 4 + 4 = 28 bytes.
  const std::string expected(
      "Tea\0\0\0\0\0\0\0\0\0\0\0\0"  // name, 15 bytes
      "T1\0\0\0"                     // code, 5 bytes
      "\x00\x00\x20\x40"             // 2.5f, little-endian
      "\x0a\x00\x00\x00",            // 10
      28);
  EXPECT_EQ(read_file(path(store::data_name)), expected);
  const auto& s = snap(0);
  EXPECT_EQ(s.row(18), boxed(32, " ADD ORDERS "));
  EXPECT_EQ(s.row(25), boxed(22, "Enter New Code Of Item:T1"));
  EXPECT_EQ(s.row(28), boxed(22, "Enter Rate Of The Item:2.5"));
  EXPECT_EQ(s.row(30), boxed(22, "Enter Quantity Of The Item:10"));
  EXPECT_EQ(s.row(32), boxed(22, "Enter Name Of The Item:Tea"));
  EXPECT_EQ(s.row(34), boxed(22, "Enter New Record(Y/N)?"));
  EXPECT_EQ(row(34), boxed(22, "Enter New Record(Y/N)?n"));
}

TEST_F(add_test, items_are_appended_in_order) {
  write_data_file(site, {make_record("Tea", "T1", 2.5f, 10)});
  // Both y and Y mean yes, and a negative quantity is stored as typed.
  term.keys("y").keys(item_keys("C1", "3", "20", "Coffee")).keys("Y").keys(item_keys("M1", "1.25", "-3", "Milk")).keys("n");
  screens::add(at_counter);
  EXPECT_EQ(read_file(path(store::data_name)), bytes_of({make_record("Tea", "T1", 2.5f, 10), make_record("Coffee", "C1", 3.0f, 20),
                                                make_record("Milk", "M1", 1.25f, -3)}));
}

TEST_F(add_test, a_taken_code_is_refused_and_the_frame_drawn_afresh) {
  // The second item repeats the first one's code.
  term.keys("y").keys(item_keys("T1", "2.5", "10", "Tea")).keys("y").keys("T1\r").snap().keys("x").snap();
  // The x has dismissed the refusal, so the second item is entered again from its code.
  term.keys(item_keys("T2", "1", "1", "Toast")).keys("n");
  screens::add(at_counter);
  EXPECT_EQ(snap(0).row(30), boxed(26, "Code Already Exists"));
  EXPECT_EQ(snap(0).row(32), boxed(29, "Enter Again"));
  const auto& again = snap(1);
  EXPECT_EQ(again.row(25), boxed(22, "Enter New Code Of Item:"));
  EXPECT_EQ(again.row(30), boxed(0, ""));
  EXPECT_EQ(again.row(32), boxed(0, ""));
  EXPECT_EQ(read_file(path(store::data_name)), bytes_of({make_record("Tea", "T1", 2.5f, 10), make_record("Toast", "T2", 1, 1)}));
}

TEST_F(add_test, a_code_longer_than_its_field_is_refused_like_a_taken_one) {
  // The code field has five bytes and one is for the NUL, so ABCD is the longest code that fits
  // and ABCDE is one letter too many.
  term.keys("y").keys("ABCDE\r").snap().keys("x").snap().keys(item_keys("ABCD", "1", "1", "Tea")).keys("n");
  screens::add(at_counter);
  EXPECT_EQ(snap(0).row(30), boxed(26, "Code Is Too Long"));
  EXPECT_EQ(snap(0).row(32), boxed(29, "Enter Again"));
  EXPECT_EQ(snap(1).row(25), boxed(22, "Enter New Code Of Item:"));
  EXPECT_EQ(snap(1).row(30), boxed(0, ""));
  EXPECT_EQ(read_file(path(store::data_name)), bytes_of({make_record("Tea", "ABCD", 1, 1)}));
}

TEST_F(add_test, a_code_with_a_space_is_asked_again_in_place) {
  // "T1 " is T1 itself, so it is taken; "A 1" is no code at all.
  write_data_file(site, {make_record("Tea", "T1", 2.5f, 10)});
  // The malformed code is asked again without a key in between; the taken one shows its message
  // and waits for the x.
  term.keys("y").keys("A 1\r").snap().keys("T1 \r").snap().keys("x").keys(item_keys("A1", "1", "2", "Toast")).keys("n");
  screens::add(at_counter);
  EXPECT_EQ(snap(0).row(25), boxed(22, "Enter New Code Of Item:"));
  // The prompt starts at column 22 and is 23 characters long, so an empty answer leaves the cursor
  // at 45.
  EXPECT_EQ(snap(0).cursor.x, 45);
  EXPECT_EQ(snap(1).row(30), boxed(26, "Code Already Exists"));
  EXPECT_EQ(read_file(path(store::data_name)), bytes_of({make_record("Tea", "T1", 2.5f, 10), make_record("Toast", "A1", 1, 2)}));
}

TEST_F(add_test, a_whole_word_typed_at_the_question_starts_one_item) {
  // "yes" is one yes: its "es" and Enter are not the new code, and "Green Tea"
  // is one name, not a name and the next code.
  term.keys("yes\r").snap().keys(item_keys("G1", "4", "5", "Green Tea")).keys("yes\r").snap();
  term.keys(item_keys("G2", "6", "7", "Scone")).keys("no\r").keys("k");
  screens::add(at_counter);
  EXPECT_EQ(snap(0).row(25), boxed(22, "Enter New Code Of Item:"));
  EXPECT_EQ(snap(1).row(25), boxed(22, "Enter New Code Of Item:"));
  // The "o" and Enter of the last "no" reach nobody after the screen.
  EXPECT_EQ(console::getch(), 'k');
  EXPECT_TRUE(term.script_done());
  EXPECT_EQ(read_file(path(store::data_name)), bytes_of({make_record("Green Tea", "G1", 4, 5), make_record("Scone", "G2", 6, 7)}));
}

TEST_F(add_test, a_name_longer_than_its_field_is_asked_again) {
  // The refused line's other words are dropped with it, not taken as the name.
  term.keys("y").keys("T1\r1\r2\r").keys("Abcdefghijklmno Tea\r").snap().keys("Abcdefghijklmn\r").snap().keys("n");
  screens::add(at_counter);
  // The refused text is blanked (the right wall went with the echo of the long line).
  EXPECT_EQ(snap(0).row(32), "                    \u2588 Enter Name Of The Item:");
  // The message stands one row above the prompt and waits for no key: the next name is typed
  // straight away, and accepting it clears the message.
  EXPECT_EQ(snap(0).row(31), boxed(30, "Name Is Too Long"));
  EXPECT_EQ(snap(0).cursor.x, 45);
  EXPECT_EQ(snap(0).cursor.y, 32);
  EXPECT_EQ(snap(1).row(31), boxed(0, ""));
  // Fourteen letters and a NUL fill the 15-byte name field; the refused line's first word alone
  // had fifteen.
  EXPECT_EQ(read_file(path(store::data_name)), bytes_of({make_record("Abcdefghijklmn", "T1", 1, 2)}));
}

TEST_F(add_test, a_rate_or_quantity_that_is_not_a_number_is_asked_again) {
  // "5 6" is refused whole: it is neither read as 5 nor is its 6 kept for the name prompt.
  term.keys("y").keys("T1\r").keys("abc\r").snap().keys("2.5\r").keys("5 6\r").snap().keys("10\rTea\r").keys("n");
  screens::add(at_counter);
  EXPECT_EQ(snap(0).row(28), boxed(22, "Enter Rate Of The Item:"));
  EXPECT_EQ(snap(0).cursor.x, 45);
  EXPECT_EQ(snap(1).row(30), boxed(22, "Enter Quantity Of The Item:"));
  EXPECT_EQ(read_file(path(store::data_name)), bytes_of({make_record("Tea", "T1", 2.5f, 10)}));
}

TEST_F(add_test, a_torn_tail_is_overwritten_by_the_next_item) {
  // The file is 28 + 5 = 33 bytes long. The new record must start at 28, not 33, or it would lie
  // across the record boundaries; the result is exactly two records.
  write_data_file(site, {make_record("Tea", "T1", 2.5f, 10)}, std::string("\x01\x02\x03\x04\x05", 5));
  term.keys("y").keys(item_keys("C1", "3", "20", "Coffee")).keys("n");
  screens::add(at_counter);
  EXPECT_EQ(read_file(path(store::data_name)), bytes_of({make_record("Tea", "T1", 2.5f, 10), make_record("Coffee", "C1", 3, 20)}));
}

// The step that fail_on_data_file lets fail. It is read at the time of the call, so it can change
// while the hook is installed.
store::file_step failing;
bool fail_on_data_file(store::file_step step, const std::string& path) {
  // Steps on other files go through, and the chosen step keeps failing on the data file until the
  // hook is taken off.
  return step == failing && is_file(path, store::data_name);
}

TEST_F(add_test, a_failed_write_is_reported_and_never_taken_for_done) {
  for (store::file_step step : {store::file_step::write}) {
    write_data_file(site, {make_record("Tea", "T1", 2.5f, 10)});
    const std::string before = read_file(path(store::data_name));
    failing = step;
    faults.when = fail_on_data_file;
    term.keys("y").keys(item_keys("C1", "3", "20", "Coffee")).snap().keys("x").snap().keys("n");
    screens::add(at_counter);
    // The hook comes off before the file is read back for the comparison.
    faults.when = nullptr;
    EXPECT_EQ(snap(0).row(33), boxed(30, "Item Not Saved"));
    EXPECT_EQ(snap(0).row(34), boxed(0, "")) << "the next question waits for the key";
    EXPECT_EQ(snap(1).row(34), boxed(22, "Enter New Record(Y/N)?"));
    EXPECT_EQ(read_file(path(store::data_name)), before);
    // Snapshots pile up across calls, so they are cleared to let snap(0) mean the first one of the
    // next round.
    term.snapshots.clear();
  }
}

TEST_F(add_test, a_failed_sync_is_reported) {
  failing = store::file_step::sync;
  faults.when = fail_on_data_file;
  term.keys("y").keys(item_keys("C1", "3", "20", "Coffee")).snap().keys("x").keys("n");
  screens::add(at_counter);
  // The file's contents are not compared: bytes already written may be there although the sync
  // failed, and the screen must still not report the item as saved.
  EXPECT_EQ(snap(0).row(33), boxed(30, "Item Not Saved"));
}

TEST_F(add_test, a_data_file_that_cannot_be_read_adds_nothing) {
  // Every code would look new: the screen says why and goes back to the menu.
  write_data_file(site, {make_record("Tea", "T1", 2.5f, 10)});
  const std::string before = read_file(path(store::data_name));
  failing = store::file_step::open;
  faults.when = fail_on_data_file;
  term.keys("y").keys("T1\r").snap().keys("x");
  screens::add(at_counter);
  // The 20 columns from 26 hold just these words, so anything after them on the row is left open.
  EXPECT_EQ(cafe_test::columns_of(snap(0).row(30), 26, 20), "Data File Unreadable");
  // The script ends with the x that dismisses the message; another question would have needed a
  // further key.
  EXPECT_TRUE(term.script_done());
  EXPECT_EQ(read_file(path(store::data_name)), before);
}

TEST_F(add_test, c_code_returns_the_new_code) {
  write_data_file(site, {make_record("Tea", "T1", 2.5f, 10), make_record("Coffee", "C1", 3, 20)});
  // C1 is taken, and x dismisses that message. The spaces typed around Z9 are not part of the code
  // returned.
  term.keys("C1\rx").keys(" Z9 \r");
  EXPECT_EQ(screens::c_code(site), "Z9");
  EXPECT_EQ(row(18), boxed(32, " ADD ORDERS "));
  EXPECT_TRUE(term.script_done());
}

}  // namespace
