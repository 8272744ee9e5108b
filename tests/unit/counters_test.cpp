// Two counters on one data file: what one does while the other's screen is
// open must never be undone, written to a replaced file, or reported wrongly.
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "screens/screens.h"
#include "store/items.h"
#include "tests/unit/support.h"

namespace {

using cafe_test::bytes_of;
using cafe_test::columns_of;
using cafe_test::make_record;
using cafe_test::read_data_file;
using cafe_test::read_file;
using cafe_test::write_data_file;
using store::cause;
using store::record;

// Plays two counters against one data file, by script and then with real processes. In the
// scripted tests, keys are queued before a screen runs, and a callback queued between them changes
// the store while that screen is waiting for input. The captured screen then shows what the user
// was told, and the file shows what was written. The last test forks writers that log each change
// reported as done, then checks the final file against the sum of those logs.
class counters_test : public cafe_test::screen_test {};

// Another counter sells n of code.
void sell(const store::site& site, std::string_view code, int n) {
  // A failed ASSERT leaves only this helper, not the test that called it, so the test's own checks
  // still run.
  ASSERT_EQ(store::update(site, code,
                          [n](record r) -> store::result<record> {
                            r.quantity -= n;
                            return r;
                          }),
            cause::done);
}

store::result<record> on_disk(const store::site& site, std::string_view code) { return store::find(site, code); }

TEST_F(counters_test, an_edit_keeps_a_sale_made_meanwhile_at_another_counter) {
  write_data_file(site, {make_record("Tea", "T1", 2.5f, 10), make_record("Cake", "C1", 4, 7)});
  // Name: the other counter sells 3 while the new name is typed.
  term.keys("T1\r").keys("y").keys("1\r").then([&] { sell(site, "T1", 3); }).keys("Chai\r").snap().keys("x");
  screens::edit(at_counter);
  EXPECT_EQ(columns_of(snap(0).row(30), 27, 18), "--- Item Edited---");
  EXPECT_EQ(store::name_of(*on_disk(site, "T1")), "Chai");
  // The stock was 10 when the screen read the item; writing that whole record back would undo the
  // sale, while 10 - 3 = 7 shows it survived.
  EXPECT_EQ(on_disk(site, "T1")->quantity, 7) << "the sale is kept";
  EXPECT_FLOAT_EQ(on_disk(site, "T1")->rate, 2.5f);
  EXPECT_EQ(on_disk(site, "C1")->quantity, 7);
}

TEST_F(counters_test, an_edit_of_an_item_deleted_meanwhile_writes_nothing) {
  write_data_file(site, {make_record("Tea", "T1", 2.5f, 10), make_record("Cake", "C1", 4, 7)});
  term.keys("T1\r").keys("y").keys("4\r").then([&] { ASSERT_EQ(store::remove(site, "T1"), cause::done); }).keys("99\r").snap();
  term.keys("x");
  screens::edit(at_counter);
  EXPECT_EQ(columns_of(snap(0).row(30), 27, 20), "Item Does Not Exist.");
  // With T1 gone, Cake is the first record. Comparing the whole file shows that the edit neither
  // brought T1 back nor wrote over Cake in its old place.
  EXPECT_EQ(read_file(path(store::data_name)), bytes_of({make_record("Cake", "C1", 4, 7)}));
}

TEST_F(counters_test, a_bill_after_a_deletion_lowers_the_stock_in_the_new_file) {
  write_data_file(site, {make_record("Tea", "T1", 2.5f, 10), make_record("Cake", "C1", 4, 7), make_record("Pie", "P1", 1, 5)});
  term.keys("T1\r2\r").then([&] { ASSERT_EQ(store::remove(site, "C1"), cause::done); });
  term.keys("T1\r3\r").keys("C1\r1\r").snap().keys("end\r").keys("x");
  screens::bill(at_counter);
  // Tea is billed once before the deletion and once after it, and both must count: 10 - 2 - 3 = 5.
  EXPECT_EQ(read_file(path(store::data_name)), bytes_of({make_record("Tea", "T1", 2.5f, 5), make_record("Pie", "P1", 1, 5)}));
  EXPECT_EQ(columns_of(snap(0).row(21), 25, 14), "Item Not Found") << "the deleted item is not billed";
  EXPECT_TRUE(snap(0).row(33).empty());
}

TEST_F(counters_test, screens_say_when_the_data_file_cannot_be_read) {
  // A directory under the data file's name cannot be read as a file, even by root, whom permission
  // bits would not stop.
  std::filesystem::create_directory(path(store::data_name));
  struct screen_case {
    const char* name;
    std::function<void()> run;
    std::string keys;
    int x, y;
    bool is_bill = false;
  };
  const screen_case cases[] = {
      {"listing", [&] { screens::d_all(at_counter); }, "x", 24, 30},
      {"rate search", [&] { screens::d_rate(at_counter); }, "0\r100\rx", 28, 30},
      {"code search", [&] { screens::d_code(at_counter); }, "T1\r", 28, 30},
      {"delete", [&] { screens::del(at_counter); }, "T1\r", 25, 29},
      {"edit", [&] { screens::edit(at_counter); }, "T1\r", 32, 30},
      {"bill", [&] { screens::bill(at_counter); }, "T1\r1\r", 25, 21, true},
  };
  for (const screen_case& c : cases) {
    // Each case reads snapshot 0, so the pictures of the case before must go first.
    term.snapshots.clear();
    term.keys(c.keys).snap().keys("x");
    // The bill screen goes on asking for codes after the message, so it needs the closing word and
    // one more key to return.
    if (c.is_bill) term.keys("end\r").keys("x");
    c.run();
    EXPECT_EQ(columns_of(snap(0).row(c.y), c.x, 20), "Data File Unreadable") << c.name;
    // Keys left unread would be fed to the next screen in the loop.
    EXPECT_TRUE(term.script_done()) << c.name;
  }
}

TEST_F(counters_test, a_replaced_file_keeps_its_owner_group_and_mode) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can give a file to another owner";
  write_data_file(site, {make_record("Tea", "T1", 2.5f, 10), make_record("Cake", "C1", 4, 7)});
  // These ids differ from root's own, so a replacement file left with its creator's ownership
  // would be noticed.
  ASSERT_EQ(chown(path(store::data_name).c_str(), 1234, 5678), 0);
  ASSERT_EQ(chmod(path(store::data_name).c_str(), 0640), 0);
  ASSERT_EQ(store::remove(site, "T1"), cause::done);
  struct stat st{};
  ASSERT_EQ(stat(path(store::data_name).c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 1234u);
  EXPECT_EQ(st.st_gid, 5678u);
  // The mask drops the file type bits, which st_mode holds beside the permissions.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// Several processes at full speed: bills, name edits, adds and deletes. Each
// child logs what the store said was done; the file must agree exactly.
TEST_F(counters_test, several_processes_lose_no_change) {
  constexpr int children = 4;
  constexpr int operations = 600;
  constexpr int shared_items = 8;
  // At most 4 * 600 * 5 = 12000 can be sold in total, so the stock stays far above zero.
  constexpr int start_stock = 1'000'000;
  std::vector<record> start;
  for (int i = 0; i < shared_items; ++i) start.push_back(make_record("Item", "S" + std::to_string(i), 1, start_stock));
  // Padding past the first read buffer, so a deletion copies a file of some size.
  for (int i = 0; i < 5000; ++i) start.push_back(make_record("Pad", std::to_string(1000 + i), 1, 0));
  write_data_file(site, start);

  std::vector<pid_t> pids;
  for (int c = 0; c < children; ++c) {
    std::string log = path("log" + std::to_string(c));
    pid_t pid = fork();
    if (pid == 0) {
      // Each child has a fixed seed, so its random draws repeat from run to run; only the
      // interleaving with the other children varies.
      std::mt19937 random(static_cast<unsigned>(c + 1));
      FILE* out = std::fopen(log.c_str(), "w");
      std::vector<std::string> mine;  // codes this child added and has not deleted
      int added = 0;
      for (int op = 0; op < operations; ++op) {
        std::string shared = "S" + std::to_string(random() % shared_items);
        switch (random() % 4) {
          case 0: {
            int n = static_cast<int>(random() % 5) + 1;
            store::result<record> o = store::update(site, shared, [n](record r) -> store::result<record> {
              r.quantity -= n;
              return r;
            });
            // Only a sale the store reports as done is logged, so the logs hold exactly what the
            // file must account for.
            if (o == cause::done) std::fprintf(out, "sold %s %d\n", shared.c_str(), n);
            break;
          }
          case 1: {
            // Renames hit the same items that others are selling, so an edit that wrote back an
            // old quantity would show up as a lost sale.
            std::string name = "N" + std::to_string(c) + "_" + std::to_string(op % 1000);
            store::result<record> o = store::update(site, shared, [&](record r) -> store::result<record> {
              store::set_field(r.name, name);
              return r;
            });
            // The shared items are never deleted, so an edit has no valid reason to fail.
            if (o != cause::done) std::fprintf(out, "edit failed %s\n", shared.c_str());
            break;
          }
          case 2: {
            // Every child tries the same next codes, so two must never both add one.
            std::string code = "a" + std::to_string(added++ % 500);
            if (store::append(site, make_record("New", code, 2, 1)) == cause::done) {
              std::fprintf(out, "added %s\n", code.c_str());
              mine.push_back(code);
            }
            break;
          }
          default:
            // A child deletes only codes it added itself, newest first; once deleted, a code is
            // free for any child to add again.
            if (!mine.empty()) {
              std::string code = mine.back();
              mine.pop_back();
              if (store::remove(site, code) == cause::done) std::fprintf(out, "deleted %s\n", code.c_str());
            }
        }
      }
      // _exit does not flush stdio buffers, so without this close the end of the log would be
      // lost.
      std::fclose(out);
      // Leaves without running the exit handlers and test teardown inherited from the parent.
      _exit(0);
    }
    pids.push_back(pid);
  }
  for (pid_t pid : pids) {
    int status = 0;
    waitpid(pid, &status, 0);
    // All children must have ended normally before the file is judged; a crashed one would leave
    // its log incomplete.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }

  std::map<std::string, long> sold;
  std::map<std::string, int> added_count, deleted_count;
  for (int c = 0; c < children; ++c) {
    std::istringstream log(read_file(path("log" + std::to_string(c))));
    std::string what, code;
    while (log >> what >> code) {
      if (what == "sold") {
        long n = 0;
        log >> n;
        sold[code] += n;
      } else if (what == "added") {
        ++added_count[code];
      } else if (what == "deleted") {
        ++deleted_count[code];
      } else {
        // A logged "edit failed S3" arrives here with "edit" and "failed" as its first two words;
        // the rest of the line is dropped so that reading resumes at the next entry.
        ADD_FAILURE() << what << " " << code;
        std::string rest;
        std::getline(log, rest);
      }
    }
  }
  std::vector<record> end = read_data_file(site);
  // A remainder would mean that a record was only partly written.
  EXPECT_EQ(read_file(path(store::data_name)).size() % store::record_size, 0u);
  std::map<std::string, int> seen;
  for (const record& r : end) ++seen[std::string(store::code_of(r))];
  for (const auto& [code, n] : seen) EXPECT_EQ(n, 1) << code << " appears " << n << " times";
  for (int i = 0; i < shared_items; ++i) {
    std::string code = "S" + std::to_string(i);
    store::result<record> r = on_disk(site, code);
    ASSERT_TRUE(r) << code;
    EXPECT_EQ(r->quantity, start_stock - sold[code]) << code;
  }
  for (int i = 0; i < 5000; ++i) EXPECT_TRUE(seen.count(std::to_string(1000 + i))) << "pad record lost";
  // Every code added and not deleted since is there; every deleted one is gone unless added again after.
  for (const auto& [code, n] : added_count) {
    // A code can be added again only after a deletion, so three adds and two deletions leave 1.
    // Two children both adding the same code would leave 2.
    int left = n - deleted_count[code];
    EXPECT_TRUE(left == 0 || left == 1) << code;
    EXPECT_EQ(seen.count(code), static_cast<size_t>(left)) << code << ": added " << n << ", deleted "
                                                          << deleted_count[code];
  }
  // The reverse check: no code of the children's kind may be in the file without a logged add.
  for (const auto& [code, n] : seen) {
    if (code[0] == 'a') {
      EXPECT_TRUE(added_count.count(code)) << code << " was never added";
    }
  }
}

}  // namespace
