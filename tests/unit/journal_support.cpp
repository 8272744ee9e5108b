/*
 * Drives the sales journal for tests and reads back what it stored. The fixture sets a predictable
 * clock and time zone, and the helpers then open the site's journal, write bills through it and
 * list them through its own API. Two further readers go around that API with raw read-only SQLite
 * connections, so a test can check the rows themselves. Failures are reported through GoogleTest,
 * mostly without stopping the test.
 */
#include "tests/unit/journal_support.h"

#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "till/till.h"

namespace cafe_test {
namespace {
// 2026-12-23 08:15:00 UTC, a minute on with every reading.
std::time_t ticking_clock() {
  // Adding comes before returning, so the first reading is 08:16:00. The count runs on for the
  // whole process and SetUp does not reset it, so exact times depend on which tests ran before.
  static std::time_t t = 1798013700;
  return t += 60;
}

// sales.db as opened by open, or the test ends here.
journal::db opened(const store::site& s, store::result<journal::db> (*open)(const store::site&)) {
  store::result<journal::db> d = open(s);
  if (!d) {
    ADD_FAILURE() << d.message;
    // ADD_FAILURE only records the failure, and there is no db to return.
    std::abort();
  }
  return std::move(*d);
}
}  // namespace

void journal_test::SetUp() {
  screen_test::SetUp();
  setenv("TZ", "Asia/Kathmandu", 1);
  // The C library rereads TZ here; at UTC+05:45 the clock's 08:16 becomes 14:01 local time.
  tzset();
  site.clock = ticking_clock;
}

void journal_test::TearDown() {
  unsetenv("TZ");
  tzset();
  screen_test::TearDown();
}

journal::db writer(const store::site& s) { return opened(s, journal::open_for_write); }

journal::db reader(const store::site& s) { return opened(s, journal::open_for_read); }

std::vector<journal::bill_record> bills_of(journal::db& d, std::optional<std::int64_t> from, std::optional<std::int64_t> to) {
  std::vector<journal::bill_record> out;
  EXPECT_TRUE(journal::list_bills(d, from, to, [&](const journal::bill_record& b) { out.push_back(b); })) << d.error();
  return out;
}

std::vector<journal::move_record> moves_of(journal::db& d, const std::optional<std::string>& code) {
  std::vector<journal::move_record> out;
  EXPECT_TRUE(journal::list_moves(d, code, [&](const journal::move_record& m) { out.push_back(m); })) << d.error();
  return out;
}

bool bill_line(journal::bill_writer& bill, journal::db& d, store::record& item, int quantity) {
  store::record after = item;
  after.quantity -= quantity;
  std::int64_t rate = store::rate_cents(item).value_or(0);
  if (!bill.begin_line(d, till::journal_item(item), till::journal_item(after), quantity, rate)) return false;
  // A refused begin_line leaves item untouched; once the line is begun the stock stays lowered,
  // even if finish_line then fails.
  item = after;
  return bill.finish_line(d).done();
}

std::int64_t whole_bill(const store::site& s, store::record& item, std::initializer_list<int> quantities,
                        const std::string& who) {
  journal::db d = writer(s);
  journal::bill_writer bill(who);
  // item carries over between lines: from a stock of 100, quantities {1, 2} leave 99, then 97.
  for (int q : quantities) EXPECT_TRUE(bill_line(bill, d, item, q)) << d.error();
  std::int64_t number = bill.number().value_or(0);
  EXPECT_TRUE(bill.end(d)) << d.error();
  return number;
}

void settle_against(const store::site& s, const std::vector<store::record>& records) {
  journal::db d = writer(s);
  store::result<> settled = journal::settle(d, till::journal_finder(s, store::finder_over(records)));
  EXPECT_TRUE(settled) << settled.message;
}

std::string stored(const store::site& s, const std::string& sql) {
  sqlite3* db = nullptr;
  std::string out;
  if (sqlite3_open_v2(s.path(journal::journal_name).c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* st = nullptr;
    // A failed prepare leaves st null, which sqlite3_finalize accepts, so every path can share the
    // cleanup below.
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW &&
        sqlite3_column_type(st, 0) != SQLITE_NULL) {
      out.assign(static_cast<const char*>(sqlite3_column_blob(st, 0)),
                 static_cast<std::size_t>(sqlite3_column_bytes(st, 0)));
    }
    sqlite3_finalize(st);
  }
  sqlite3_close(db);
  return out;
}

std::string stored_in(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  std::string out = "(none)";
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
      out = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    sqlite3_finalize(st);
  }
  sqlite3_close(db);
  return out;
}

int in_child(const std::function<void()>& body) {
  pid_t child = fork();
  if (child == 0) {
    body();
    // Leaves without running the exit handlers and static destructors copied from the parent.
    // Expectations that fail in body are counted only in the child, so body must exit with its own
    // status to report anything.
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  // A child killed by SIGKILL (9) gives 137.
  return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
}

journal::bill_record bill_number(const store::site& s, std::int64_t n) {
  journal::db d = reader(s);
  store::result<journal::bill_record> b = journal::find_bill(d, n);
  EXPECT_TRUE(b) << "bill " << n << ": " << b.message;
  // An empty record lets the calling test carry on after the failure.
  return b ? *b : journal::bill_record{};
}

}  // namespace cafe_test
