/*
 * Deletes items through the real delete screen with scripted keys, then checks the text shown and
 * the exact bytes left in the data file. Every test writes its own records first, as the screen
 * works on that file. A deletion, done or failed, must leave no survivors file behind. For
 * failures, a predicate put in faults.when picks the file step that goes wrong.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "console/console.h"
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

class delete_test : public cafe_test::screen_test {
 protected:
  // Deletes code and returns the screen as it waits for the last key.
  cafe_test::snapshot run(const std::string& code) {
    // The snapshot falls between Enter and the last key, so it holds the result message before "x"
    // lets the screen go on.
    term.keys(code + "\r").snap().keys("x");
    screens::del(at_counter);
    EXPECT_TRUE(term.script_done());
    return term.snapshots.back();
  }
};

const std::string deleted = "---Item Deleted---";
const record tea = make_record("Tea", "A1", 2.5f, 10);
const record milk = make_record("Milk", "B1", 1.25f, 3);
const record cake = make_record("Cake", "C1", 4, 7);

TEST_F(delete_test, removes_the_item_and_keeps_the_others_in_order) {
  write_data_file(site, {tea, milk, cake});
  auto shot = run("B1");
  EXPECT_EQ(columns_of(shot.row(18), 29, 13), "DELETE ORDERS");
  EXPECT_EQ(columns_of(shot.row(27), 27, 19), "Enter Item Code: B1");
  EXPECT_EQ(columns_of(shot.row(29), 27, 18), deleted);
  // Comparing bytes checks order as well as content: tea, milk, cake must become tea, cake.
  EXPECT_EQ(read_file(path(store::data_name)), bytes_of({tea, cake}));
  EXPECT_FALSE(store::file_exists(path(store::survivors_name)));
}

TEST_F(delete_test, every_record_with_the_code_goes) {
  // Tea stands first, in the middle and last, so stopping at the first match or missing either end
  // would show in the bytes.
  write_data_file(site, {tea, milk, tea, cake, tea});
  run("A1");
  EXPECT_EQ(read_file(path(store::data_name)), bytes_of({milk, cake}));
}

TEST_F(delete_test, deleting_the_only_record_leaves_an_empty_file) {
  write_data_file(site, {tea});
  auto shot = run("A1");
  EXPECT_EQ(columns_of(shot.row(29), 27, 18), deleted);
  // An ASSERT, because file_size throws when the file is missing.
  ASSERT_TRUE(store::file_exists(path(store::data_name)));
  EXPECT_EQ(std::filesystem::file_size(path(store::data_name)), 0u);
  EXPECT_FALSE(store::file_exists(path(store::survivors_name)));
}

TEST_F(delete_test, an_unknown_code_leaves_the_file_untouched) {
  // "a1" differs from the stored "A1" only in case, so codes must match case-sensitively.
  for (const char* code : {"Z9", "a1"}) {
    write_data_file(site, {tea, milk});
    auto shot = run(code);
    EXPECT_EQ(columns_of(shot.row(29), 25, 25), "---Item Does Not Exist---") << code;
    EXPECT_EQ(columns_of(shot.row(31), 30, 9), "TRY AGAIN") << code;
    EXPECT_EQ(read_file(path(store::data_name)), bytes_of({tea, milk})) << code;
    EXPECT_FALSE(store::file_exists(path(store::survivors_name))) << code;
  }
}

TEST_F(delete_test, a_line_of_two_codes_deletes_neither_now_or_later) {
  write_data_file(site, {tea, milk});
  // Both codes exist, so acting on either half would change the file; "Z9" then answers the
  // repeated prompt.
  term.keys("A1 B1\r").snap().keys("Z9\r").keys("x");
  screens::del(at_counter);
  EXPECT_EQ(columns_of(snap(0).row(27), 27, 17), "Enter Item Code: ") << "blanked, asked again in place";
  // The prompt starts at column 27 and is 17 characters long with its space, so typing starts at
  // 44.
  EXPECT_EQ(snap(0).cursor.x, 44);
  // The next deletion asks afresh: nothing of the refused line is left for it.
  term.keys("Z8\r").snap().keys("x");
  screens::del(at_counter);
  EXPECT_EQ(columns_of(snap(1).row(27), 27, 19), "Enter Item Code: Z8");
  EXPECT_EQ(read_file(path(store::data_name)), bytes_of({tea, milk}));
}

// Fails a rename on any path, while the two below fail only for the survivors file.
bool fail_rename(store::file_step step, const std::string&) { return step == store::file_step::rename; }
bool fail_temp_write(store::file_step step, const std::string& path) {
  return step == store::file_step::write && is_file(path, store::survivors_name);
}
bool fail_temp_sync(store::file_step step, const std::string& path) {
  return step == store::file_step::sync && is_file(path, store::survivors_name);
}

TEST_F(delete_test, a_failed_replacement_is_reported_and_the_file_kept) {
  for (auto fault : {fail_rename, fail_temp_write, fail_temp_sync}) {
    write_data_file(site, {tea, milk, cake});
    // Set after the data file is written and cleared straight after the run, so only the deletion
    // meets the fault.
    faults.when = fault;
    auto shot = run("B1");
    faults.when = nullptr;
    // The whole row, so that no "Item Deleted" is shown anywhere beside the failure.
    EXPECT_EQ(shot.row(29), std::string(23, ' ') + console::blocks(1) + "  ---Item Not Deleted---   " + console::blocks(1));
    EXPECT_EQ(read_file(path(store::data_name)), bytes_of({tea, milk, cake}));
    EXPECT_FALSE(store::file_exists(path(store::survivors_name)));
  }
}

}  // namespace
