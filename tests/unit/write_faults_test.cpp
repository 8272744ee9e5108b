// Every screen that writes, with each step of its write failing in turn (a
// full disk, a refused file): the screen says so where it says it, and the data
// file is byte for byte as it was.
#include <functional>
#include <string>
#include <vector>

#include "screens/screens.h"
#include "store/file.h"
#include "store/items.h"
#include "tests/unit/support.h"

namespace cafe_test {
namespace {

struct fault {
  const char* screen;
  std::function<void()> run;
  // Bursts of keys: a one-key answer drops what follows it in its own burst.
  std::vector<std::string> keys_before_message;
  std::vector<std::string> keys_after_message;
  store::file_step step;
  std::string path;
  int skip;  // calls of that step on that path that still succeed
  int x, y;
  std::string message;
};

store::file_step failing_step;
std::string failing_path;
int calls_to_skip;

bool fail_chosen_step(store::file_step step, const std::string& path) {
  return step == failing_step && path == failing_path && calls_to_skip-- == 0;
}

class write_faults_test : public screen_test {};

TEST_F(write_faults_test, each_failing_step_is_reported_and_leaves_the_file_as_it_was) {
  using store::file_step;
  const std::string& data = path(store::data_name);
  const std::string& temp = path(store::survivors_name);
  const std::vector<std::string> add_item = {"y", "C1\r3\r20\rCoffee\r"};
  const std::vector<std::string> edit_quantity = {"T1\r", "y", "4\r7\r"};
  const auto add = [&] { screens::add(at_counter); };
  const auto bill = [&] { screens::bill(at_counter); };
  const auto edit = [&] { screens::edit(at_counter); };
  const auto del = [&] { screens::del(at_counter); };
  const std::vector<fault> cases = {
      {"add", add, add_item, {"x", "n"}, file_step::open, data, 1, 30, 33, "Item Not Saved"},
      {"add", add, add_item, {"x", "n"}, file_step::write, data, 0, 30, 33, "Item Not Saved"},
      {"add", add, add_item, {"x", "n"}, file_step::sync, data, 0, 30, 33, "Item Not Saved"},
      {"bill", bill, {"T1\r3\r"}, {"x", "end\r", "x"}, file_step::open, data, 0, 25, 21, "Data File Unreadable"},
      // The code is found under the shared lock first; the second open is the write's.
      {"bill", bill, {"T1\r3\r"}, {"x", "end\r", "x"}, file_step::open, data, 1, 25, 21, "Stock Not Updated"},
      {"bill", bill, {"T1\r3\r"}, {"x", "end\r", "x"}, file_step::write, data, 0, 25, 21, "Stock Not Updated"},
      {"bill", bill, {"T1\r3\r"}, {"x", "end\r", "x"}, file_step::sync, data, 0, 25, 21, "Stock Not Updated"},
      {"edit", edit, edit_quantity, {"x"}, file_step::open, data, 2, 27, 30, "-- Edit Not Saved --"},
      {"edit", edit, edit_quantity, {"x"}, file_step::write, data, 0, 27, 30, "-- Edit Not Saved --"},
      {"edit", edit, edit_quantity, {"x"}, file_step::sync, data, 0, 27, 30, "-- Edit Not Saved --"},
      {"delete", del, {"T1\r"}, {"x"}, file_step::open, temp, 0, 26, 29, "---Item Not Deleted---"},
      {"delete", del, {"T1\r"}, {"x"}, file_step::write, temp, 0, 26, 29, "---Item Not Deleted---"},
      {"delete", del, {"T1\r"}, {"x"}, file_step::sync, temp, 0, 26, 29, "---Item Not Deleted---"},
      {"delete", del, {"T1\r"}, {"x"}, file_step::rename, data, 0, 26, 29, "---Item Not Deleted---"},
  };
  const std::vector<store::record> records = {make_record("Tea", "T1", 2.5f, 10), make_record("Cake", "K1", 4.f, 3)};
  for (const fault& f : cases) {
    SCOPED_TRACE(std::string(f.screen) + ", failing step " + std::to_string(static_cast<int>(f.step)) + " on " + f.path);
    write_data_file(site, records);
    const std::string before = read_file(data);
    term.snapshots.clear();
    for (const std::string& burst : f.keys_before_message) term.keys(burst);
    term.snap();
    for (const std::string& burst : f.keys_after_message) term.keys(burst);
    failing_step = f.step;
    failing_path = f.path;
    calls_to_skip = f.skip;
    faults.when = fail_chosen_step;
    f.run();
    faults.when = nullptr;
    EXPECT_TRUE(term.script_done());
    EXPECT_EQ(columns_of(snap(0).row(f.y), f.x, static_cast<int>(f.message.size())), f.message);
    EXPECT_EQ(read_file(data), before);
    EXPECT_FALSE(store::file_exists(temp));
  }
}

}  // namespace
}  // namespace cafe_test
