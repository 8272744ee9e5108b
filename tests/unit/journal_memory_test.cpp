// The journal's reports over a journal of many bills: rows are handed over as
// they are read, so what a report holds does not grow with the journal.
#include <sqlite3.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <string>

#include "tests/unit/journal_support.h"

namespace cafe_test {
namespace {

// The peak resident memory of this process in kB, from /proc/self/status.
long peak_kb() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

class journal_memory_test : public journal_test {};

// Under AddressSanitizer freed memory is held back to catch late uses, so the
// peak measures the sanitizer, not the report; the plain build checks the bound.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool peak_is_the_reports = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool peak_is_the_reports = false;
#else
constexpr bool peak_is_the_reports = true;
#endif
#else
constexpr bool peak_is_the_reports = true;
#endif

TEST_F(journal_memory_test, a_report_of_many_bills_holds_no_more_than_a_few_rows) {
  if (!peak_is_the_reports) GTEST_SKIP() << "the sanitizer holds freed memory back";
  { journal::db made = writer(site); }
  // 100,000 bills of three lines, in one transaction.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path(journal::journal_name).c_str(), &db), SQLITE_OK);
  const char* fill = R"(
    BEGIN;
    WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100000)
    INSERT INTO bills (id, number, opened, closed, operator, status)
      SELECT i, i, '2026-12-23T14:00:00+05:45', '2026-12-23T14:01:00+05:45', 'user', 'closed' FROM n;
    WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300000)
    INSERT INTO moves (id, at, operator, code, reason, before, after, bill, state)
      SELECT i, '2026-12-23T14:00:10+05:45', 'user', CAST('T' || (i % 7) AS BLOB), 'sale', 10, 9, (i + 2) / 3, 'done' FROM n;
    INSERT INTO lines (bill, serial, move, code, name, rate, quantity, amount)
      SELECT bill, (id - 1) % 3 + 1, id, code, CAST('Tea' AS BLOB), 250, 1, 250 FROM moves;
    COMMIT;
  )";
  ASSERT_EQ(sqlite3_exec(db, fill, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  sqlite3_close(db);
  // Each report in a child of its own, its peak measured from where the child starts.
  struct a_case {
    const char* what;
    std::function<bool(journal::db&)> run;
  };
  std::int64_t bills = 0;
  std::int64_t moves = 0;
  const a_case cases[] = {
      {"journal",
       [&](journal::db& d) {
         return journal::list_bills(d, {}, {}, [&](const journal::bill_record&) { ++bills; }) && bills == 100000;
       }},
      {"moves",
       [&](journal::db& d) {
         return journal::list_moves(d, std::nullopt, [&](const journal::move_record&) { ++moves; }) && moves == 300000;
       }},
      {"x", [](journal::db& d) {
         store::result<journal::figures> f = journal::open_period(d);
         return f && f->bills == 100000 && f->lines == 300000 && f->items.size() == 7;
       }},
  };
  for (const a_case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(in_child([&] {
                journal::db d = reader(site);
                // Peak so far is reset to what the child holds now.
                std::ofstream("/proc/self/clear_refs") << "5";
                long before = peak_kb();
                bool read = c.run(d);
                _exit(!read ? 1 : peak_kb() - before > 8 * 1024 ? 2 : 0);
              }),
              0)
        << "1: the report failed, 2: it held more than 8 MB";
  }
}

}  // namespace
}  // namespace cafe_test
