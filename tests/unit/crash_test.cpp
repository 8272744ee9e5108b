// Kills a writer at every step of the file layer and shows that the data file
// is then wholly the old content or wholly the new one.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <optional>

#include "till/import.h"
#include "store/file.h"
#include "store/items.h"
#include "tests/unit/support.h"

namespace cafe_test {
namespace {

int steps_before_kill = 0;

bool kill_at_step(store::file_step, const std::string&) {
  if (steps_before_kill-- == 0) raise(SIGKILL);
  return false;
}

// Runs write in a child that is killed at its step-th file step; true when the
// child was killed (false once write gets through all its steps).
bool run_killed_at(scripted_faults& faults, int step, const std::function<void()>& write) {
  pid_t child = fork();
  if (child == 0) {
    steps_before_kill = step;
    faults.when = kill_at_step;
    write();
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

class crash_test : public screen_test {
 protected:
  const std::vector<store::record> old_records = {make_record("Tea", "T1", 2.5f, 10), make_record("Cake", "C1", 4.f, 3),
                                                  make_record("Milk", "M1", 1.f, 8)};

  // Kills write at each of its steps in turn; after each, the file must be
  // old or new, and the last run (not killed) must leave it new.
  void expect_old_or_new(const std::function<void()>& write, const std::string& new_bytes) {
    const std::string old_bytes = read_file(path(store::data_name));
    bool killed = true;
    for (int step = 0; killed; ++step) {
      write_data_file(site, old_records);
      killed = run_killed_at(faults, step, write);
      std::string now = read_file(path(store::data_name));
      EXPECT_TRUE(now == old_bytes || now == new_bytes) << "killed at step " << step << ": " << now.size() << " bytes";
      if (!killed) {
        EXPECT_EQ(now, new_bytes) << "the write that was not killed must be complete";
      }
      ASSERT_LT(step, 100) << "the write never finished";
    }
  }
};

TEST_F(crash_test, append_is_old_or_new_at_every_step) {
  write_data_file(site, old_records);
  auto added = old_records;
  added.push_back(make_record("Soup", "S1", 6.f, 2));
  expect_old_or_new([&] { store::append(site, added.back()); }, bytes_of(added));
}

TEST_F(crash_test, update_in_place_is_old_or_new_at_every_step) {
  write_data_file(site, old_records);
  auto updated = old_records;
  updated[1].quantity = 1;
  expect_old_or_new(
      [&] {
        store::update(site, "C1", [&](store::record r) -> store::result<store::record> {
          r.quantity -= 2;
          return r;
        });
      },
      bytes_of(updated));
}

TEST_F(crash_test, deletion_is_old_or_new_at_every_step_and_a_leftover_does_no_harm) {
  write_data_file(site, old_records);
  expect_old_or_new([&] { store::remove(site, "C1"); }, bytes_of({old_records[0], old_records[2]}));

  // A deletion killed half way leaves its temporary file behind; the next one must not take it in.
  write_data_file(site, old_records);
  std::string leftover = bytes_of({make_record("Stale", "X9", 1.f, 1)});
  {
    auto f = store::file::open(site, path(store::survivors_name), store::file::access::create_new);
    ASSERT_TRUE(f && f->write_at(0, leftover.data(), leftover.size()));
  }
  ASSERT_EQ(store::remove(site, "T1"), store::cause::done);
  EXPECT_EQ(read_file(path(store::data_name)), bytes_of({old_records[1], old_records[2]}));
  EXPECT_FALSE(store::file_exists(path(store::survivors_name)));
}

TEST_F(crash_test, an_import_is_old_or_new_at_every_step) {
  const std::vector<store::record> rows = {make_record("Soup", "S1", 6.f, 2), make_record("Tea", "T1", 2.75f, 4)};
  write_data_file(site, old_records);
  expect_old_or_new([&] { till::import_items(site, rows, till::import_mode::replace); }, bytes_of(rows));
  auto merged = old_records;
  merged[0] = rows[1];
  merged.push_back(rows[0]);
  write_data_file(site, old_records);
  expect_old_or_new([&] { till::import_items(site, rows, till::import_mode::merge); }, bytes_of(merged));
}

}  // namespace
}  // namespace cafe_test
