// The journal's bills: numbers without gaps, a bill open only while its
// process lives, and a dead writer's half-done change settled one way or the other.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "journal/internal.h"
#include "tests/unit/journal_support.h"
#include "text/zone.h"
#include "till/till.h"

namespace cafe_test {
namespace {

using journal::bill_status;

// Opens a reader of its own on each call, so the result is what the file holds at that moment, in
// the order bills_of gives. A bill whose one line is still pending is not among them, which the
// settling test below relies on.
std::vector<std::int64_t> numbers(const store::site& site) {
  journal::db d = reader(site);
  std::vector<std::int64_t> out;
  for (const auto& b : bills_of(d)) out.push_back(b.number);
  return out;
}

// The tests share one item at 2.50 with 100 in stock. Amounts are in paisa, so a line of 3 comes
// to 750. The fixture is built anew for each test, so changes to tea or the journal do not carry
// over.
class journal_bills_test : public journal_test {
 protected:
  store::record tea = make_record("Tea", "T1", 2.5f, 100);
};

TEST_F(journal_bills_test, bills_are_numbered_without_gaps_across_restarts_and_processes) {
  // A bill of two lines, 2 and 3 pieces, takes number 1. Together with the one-line bills further
  // down it makes the 4 moves counted at the end.
  EXPECT_EQ(whole_bill(site, tea, {2, 3}), 1);
  {
    // Ended before any line: no number, no row.
    journal::db d = writer(site);
    // Declared after the connection, the bill is destroyed before it, here and in the block below.
    journal::bill_writer empty("user");
    EXPECT_TRUE(empty.end(d));
  }
  {
    // Its only line failed at the data file: the bill takes no number either.
    journal::db d = writer(site);
    journal::bill_writer failed("user");
    store::record after = tea;
    after.quantity -= 1;
    // begin_line records the change before the data file would be touched, and drop_line takes
    // that record back. Only then can the bill end without a number, because number() is empty
    // once its sole line is gone.
    ASSERT_TRUE(failed.begin_line(d, till::journal_item(tea), till::journal_item(after), 1, 250));
    failed.drop_line(d);
    EXPECT_FALSE(failed.number());
    EXPECT_TRUE(failed.end(d));
  }
  // The child compares the number itself and passes the verdict on as its exit status, since its
  // memory is not shared with the parent. _exit skips the exit handlers and stream buffers copied
  // from the test program.
  EXPECT_EQ(in_child([&] { _exit(whole_bill(site, tea, {1}) == 2 ? 0 : 1); }), 0);
  EXPECT_EQ(whole_bill(site, tea, {4}), 3);
  EXPECT_EQ(numbers(site), (std::vector<std::int64_t>{1, 2, 3}));
  EXPECT_EQ(stored(site, "SELECT count(*) FROM bills"), "3") << "no row is left of the bills that took no number";
  // Lines of 2, 3, 1 and 4 pieces in bills 1, 1, 2 and 3. The dropped line would have made a
  // fifth.
  EXPECT_EQ(stored(site, "SELECT count(*) FROM moves"), "4");
  EXPECT_EQ(bill_number(site, 1).lines.size(), 2u);
  EXPECT_EQ(bill_number(site, 1).status, bill_status::closed);
}

TEST_F(journal_bills_test, a_bill_is_open_while_its_process_lives_and_interrupted_once_it_is_gone) {
  // The child reports on the ready pipe and then blocks on the hold pipe. Nothing is written to
  // hold, and its write ends stay open in both processes, so the read does not return before the
  // kill and the bill stays unended.
  int ready[2];
  int hold[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(hold), 0);
  pid_t child = fork();
  if (child == 0) {
    journal::db d = writer(site);
    journal::bill_writer bill("other");
    // Bill 1 takes 2 and then 1 from a stock of 10, which leaves 7. That is the quantity the
    // settling at the end is given.
    store::record cake = make_record("Cake", "C1", 4.f, 10);
    // A sale's mark waits for the next line; a line taking stock back is marked (and logged) at once.
    bool ok = bill_line(bill, d, cake, 2) && bill_line(bill, d, cake, 1);
    // One byte carries the outcome, because a failed expectation inside the child would not be
    // counted by the parent.
    char c = ok ? 'y' : 'n';
    (void)!write(ready[1], &c, 1);
    (void)!read(hold[0], &c, 1);  // until killed
    _exit(0);
  }
  char c = 0;
  // Blocks until the child has written both lines, so the checks below cannot run ahead of it.
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, 'y');
  EXPECT_EQ(bill_number(site, 1).status, bill_status::open);
  // Another counter's write leaves a live bill alone.
  EXPECT_EQ(whole_bill(site, tea, {1}), 2);
  EXPECT_EQ(bill_number(site, 1).status, bill_status::open);
  EXPECT_EQ(stored(site, "SELECT status FROM bills WHERE number = 1"), "open");

  // SIGKILL cannot be caught, so no destructor in the child runs and nothing closes the bill.
  // Waiting for the child makes sure the process is gone before its bill is looked at; without
  // that the next check would race with its death.
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  journal::bill_record gone = bill_number(site, 1);
  EXPECT_EQ(gone.status, bill_status::interrupted) << "in every report at once";
  EXPECT_EQ(gone.lines.size(), 1u) << "its last line, never marked, waits for settling";
  EXPECT_EQ(gone.operator_name, "other");
  EXPECT_EQ(stored(site, "SELECT status FROM bills WHERE number = 1"), "open") << "a reader writes nothing";
  EXPECT_EQ(whole_bill(site, tea, {1}), 3);
  EXPECT_EQ(stored(site, "SELECT status FROM bills WHERE number = 1"), "open") << "a line's write looks for no dead bill";
  store::result<> swept = journal::sweep_dead_bills(site);
  EXPECT_TRUE(swept) << swept.message;
  EXPECT_EQ(stored(site, "SELECT status FROM bills WHERE number = 1"), "interrupted") << "the next counter's start marks it";
  // The stock of 7 is what the second line would leave (10 - 2 - 1), so settling takes that line
  // as made and keeps it. The total is then 3 x 4.00 = 12.00, or 1200 paisa.
  settle_against(site, {make_record("Cake", "C1", 4.f, 7)});
  gone = bill_number(site, 1);
  EXPECT_EQ(gone.lines.size(), 2u) << "its lines were taken from stock: they stay";
  EXPECT_EQ(gone.total, 1200);
  for (int fd : {ready[0], ready[1], hold[0], hold[1]}) close(fd);
}

// A line left pending by a writer killed between its steps.
void leave_pending_line(const store::site& site, store::record& item, int quantity) {
  // The child kills itself after begin_line, so neither the bill's nor the connection's destructor
  // gets to tidy up and the line stays pending. The caller must not have lowered the item already:
  // after is worked out from it here.
  in_child([&] {
    journal::db d = writer(site);
    journal::bill_writer bill("user");
    store::record after = item;
    after.quantity -= quantity;
    (void)bill.begin_line(d, till::journal_item(item), till::journal_item(after), quantity, 250);
    raise(SIGKILL);
  });
}

TEST_F(journal_bills_test, a_dead_writers_line_is_recorded_when_the_stock_holds_it_and_dropped_when_not) {
  store::record before = tea;
  store::record after = tea;
  after.quantity -= 3;
  for (bool stock_changed : {true, false}) {
    SCOPED_TRACE(stock_changed ? "record.txt holds the lowered stock" : "record.txt holds the old stock");
    // Each round starts without a journal, so number 1 is free again and the counts below belong
    // to this round alone.
    std::filesystem::remove(path(journal::journal_name));
    leave_pending_line(site, before, 3);
    ASSERT_EQ(stored(site, "SELECT state FROM moves"), "pending");
    EXPECT_TRUE(numbers(site).empty()) << "a pending line is not a sale yet";
    journal::db d = writer(site);
    // Stands in for the data file: T1 is found with 97 or 100 pieces depending on the round, and
    // no other code exists. Settling compares this with the pending line's before and after.
    ASSERT_TRUE(journal::settle(d, till::journal_finder(site, [&](std::string_view code) -> std::optional<store::record> {
      if (code != "T1") return std::nullopt;
      return stock_changed ? after : before;
    }))) << d.error();
    if (stock_changed) {
      EXPECT_EQ(numbers(site), (std::vector<std::int64_t>{1}));
      // The line is kept as a sale, but the writer died before ending the bill, so it becomes
      // interrupted and not closed.
      journal::bill_record b = bill_number(site, 1);
      EXPECT_EQ(b.status, bill_status::interrupted);
      ASSERT_EQ(b.lines.size(), 1u);
      EXPECT_EQ(b.lines[0].quantity, 3);
      EXPECT_EQ(stored(site, "SELECT state || ' ' || before || ' ' || after FROM moves"), "done 100 97");
    } else {
      EXPECT_TRUE(numbers(site).empty());
      // The three counts are joined as text, so "000" means that moves, lines and bills are all
      // empty.
      EXPECT_EQ(stored(site, "SELECT count(*) FROM moves") + stored(site, "SELECT count(*) FROM lines") +
                    stored(site, "SELECT count(*) FROM bills"),
                "000")
          << "nothing is left of it";
      EXPECT_EQ(whole_bill(site, tea, {1}), 1) << "and it took no number";
    }
  }
}

TEST_F(journal_bills_test, settling_judges_each_kind_of_change_by_what_the_data_file_holds) {
  const store::record t1 = make_record("Tea", "T1", 2.5f, 10);
  store::record renamed = t1;
  store::set_field(renamed.name, "Chai");
  store::record recoded = t1;
  store::set_field(recoded.code, "T2");
  using journal::reason;
  // One change and the state it is judged against. before and after are what the journal was told;
  // holds_t1 and holds_t2 are what a lookup of each code finds afterwards, empty when there is no
  // such item; done says whether the movement must survive settling.
  struct a_case {
    const char* what;
    reason why;
    std::optional<store::record> before, after;
    std::optional<store::record> holds_t1, holds_t2;
    bool done;
  };
  // A change of code is made when T1 is gone and T2 is found, so it needs both lookups. An add is
  // made once its code is found, a delete once its code is not.
  const a_case cases[] = {
      {"add made", reason::add, std::nullopt, t1, t1, std::nullopt, true},
      {"add not made", reason::add, std::nullopt, t1, std::nullopt, std::nullopt, false},
      {"edit made", reason::edit, t1, renamed, renamed, std::nullopt, true},
      {"edit not made", reason::edit, t1, renamed, t1, std::nullopt, false},
      {"code change made", reason::edit, t1, recoded, std::nullopt, recoded, true},
      {"code change not made", reason::edit, t1, recoded, t1, std::nullopt, false},
      {"delete made", reason::deleted, t1, std::nullopt, std::nullopt, std::nullopt, true},
      {"delete not made", reason::deleted, t1, std::nullopt, t1, std::nullopt, false},
      // Nothing tells such a change from one never made; it was never reported either.
      {"edit that changes nothing", reason::edit, t1, t1, t1, std::nullopt, false},
  };
  for (const a_case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(path(journal::journal_name));
    journal::db d = writer(site);
    // Starts with neither side set. An add then gets only an after, a delete only a before, and an
    // edit both.
    journal::move m{c.why, std::nullopt, std::nullopt};
    if (c.before) m.before = till::journal_item(*c.before);
    if (c.after) m.after = till::journal_item(*c.after);
    ASSERT_TRUE(journal::begin_change(d, "user", {m}));
    // Any code but T1 is answered with holds_t2, which is enough because the table uses no codes
    // besides T1 and T2.
    ASSERT_TRUE(journal::settle(
        d, till::journal_finder(site, [&](std::string_view code) { return code == "T1" ? c.holds_t1 : c.holds_t2; })));
    // A change found made stays as one movement and one not made is removed. Either way nothing
    // may be left pending, which the next check confirms.
    EXPECT_EQ(moves_of(d).size(), c.done ? 1u : 0u);
    EXPECT_EQ(stored(site, "SELECT count(*) FROM moves WHERE state = 'pending'"), "0");
  }
}

// The site's clock reads this variable, so a test sets the second at which the next bill is opened
// before writing it.
std::time_t fixed_time = 0;
std::time_t fixed_clock() { return fixed_time; }

TEST_F(journal_bills_test, days_of_the_shop_bound_when_a_bill_was_opened_whatever_offset_wrote_it) {
  site.clock = fixed_clock;
  // 2026-12-23 12:00 UTC, then 20:00 UTC (the 24th at Kathmandu) written by a counter
  // that keeps UTC, then a day on.
  for (std::time_t t : {1798027200, 1798056000, 1798142400}) {
    fixed_time = t;
    // The zone must be in force before the bill is written, as the offset in its opening time
    // comes from it. tzset makes the C library take up the changed variable.
    setenv("TZ", t == 1798056000 ? "UTC" : "Asia/Kathmandu", 1);
    tzset();
    whole_bill(site, tea, {1});
  }
  text::result<text::zone> shop = text::load_zone("Asia/Kathmandu");
  ASSERT_TRUE(shop) << shop.message;
  // Midnight at the shop as seconds since the epoch. Kathmandu is 5:45 ahead of UTC, so start(24)
  // is 18:15 UTC on the 23rd: after bill 1 at 12:00 and before bill 2 at 20:00. Bill 3 falls at
  // 01:45 on the 25th there.
  auto start = [&](int day) { return text::day_start(*shop, {2026, 12, day}); };
  journal::db d = reader(site);
  struct a_case {
    std::optional<std::int64_t> from, to;
    std::vector<std::int64_t> bills;
  };
  // from is included and to is not, and an empty bound leaves that side open. Start of the 24th to
  // start of the 25th therefore gives bill 2 alone.
  for (const a_case& c : {a_case{start(24), start(25), {2}}, a_case{{}, start(24), {1}},
                          a_case{start(24), {}, {2, 3}}, a_case{start(26), {}, {}}, a_case{{}, {}, {1, 2, 3}}}) {
    std::vector<std::int64_t> got;
    for (const auto& b : bills_of(d, c.from, c.to)) got.push_back(b.number);
    EXPECT_EQ(got, c.bills) << c.from.value_or(-1) << " to " << c.to.value_or(-1);
  }
  store::result<journal::bill_record> b = journal::find_bill(d, 2);
  ASSERT_TRUE(b) << b.message;
  // The text keeps the writer's own date, the 23rd, though the shop counts this bill on the 24th.
  // Days must therefore be bounded by the instant and not by the date in the text.
  EXPECT_EQ(b->opened, "2026-12-23T20:00:00+00:00");
}

TEST_F(journal_bills_test, to_a_day_takes_its_last_second_and_never_the_next_midnight_whatever_zone_wrote_it) {
  site.clock = fixed_clock;
  text::result<text::zone> shop = text::load_zone("Asia/Kathmandu");
  ASSERT_TRUE(shop) << shop.message;
  const std::int64_t midnight = text::day_start(*shop, {2026, 12, 25});
  // Counters keeping these zones write the same instants with offsets from -12:00 to +14:00.
  const char* const writers[] = {"Asia/Kathmandu", "UTC", "Pacific/Kiritimati", "Etc/GMT+12"};
  for (const char* writer : writers) {
    setenv("TZ", writer, 1);
    tzset();
    // Each writer makes two bills one second apart, on either side of the shop's midnight. The odd
    // numbers are thus the last second of the 24th and the even ones the first of the 25th.
    for (std::int64_t t : {midnight - 1, midnight}) {
      fixed_time = static_cast<std::time_t>(t);
      whole_bill(site, tea, {1});
    }
  }
  setenv("TZ", "Asia/Kathmandu", 1);
  tzset();
  journal::db d = reader(site);
  std::vector<std::int64_t> last_second, next_day;
  // The same instant serves as the end of one range and the start of the other, so each of the
  // eight bills must turn up in exactly one of them.
  for (const auto& b : bills_of(d, {}, midnight)) last_second.push_back(b.number);
  for (const auto& b : bills_of(d, midnight, {})) next_day.push_back(b.number);
  EXPECT_EQ(last_second, (std::vector<std::int64_t>{1, 3, 5, 7})) << "23:59:59 on the 24th, by each writer";
  EXPECT_EQ(next_day, (std::vector<std::int64_t>{2, 4, 6, 8})) << "midnight of the 25th, by each writer";
  // Bill 5 is the first one of the third writer, Pacific/Kiritimati. The second before the shop's
  // midnight is 18:14:59 UTC on the 24th, which at +14:00 is 08:14:59 on the 25th.
  store::result<journal::bill_record> late = journal::find_bill(d, 5);
  ASSERT_TRUE(late) << late.message;
  EXPECT_EQ(late->opened, "2026-12-25T08:14:59+14:00") << "the next day's date in the writer's text";
}

TEST_F(journal_bills_test, the_file_is_made_by_the_first_write_only_with_mode_0600) {
  {
    journal::db d = reader(site);
    EXPECT_TRUE(bills_of(d).empty());
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir)) << "reading creates nothing";
  whole_bill(site, tea, {1});
  namespace fs = std::filesystem;
  // Masking with perms::all leaves just the read, write and execute bits to compare.
  EXPECT_EQ(fs::status(path(journal::journal_name)).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(stored(site, "PRAGMA journal_mode"), "wal");
  EXPECT_EQ(stored(site, "PRAGMA user_version"), std::to_string(journal::schema_version));
  journal::db d = writer(site);
  // Unlike the journal mode and user_version, which SQLite keeps in the file, these two settings
  // belong to a connection. They have to be asked of the writer's own. For synchronous, 2 is FULL.
  for (auto [pragma, value] : {std::pair{"PRAGMA synchronous", 2}, {"PRAGMA foreign_keys", 1}}) {
    journal::sql::statement st(journal::detail::connection_of(d), pragma);
    ASSERT_TRUE(st.row());
    EXPECT_EQ(st.integer(0), value) << pragma;
  }
}

TEST_F(journal_bills_test, a_newer_or_foreign_or_damaged_file_is_refused_with_its_reason_and_left_alone) {
  // A file put in the journal's place and the refusal it must meet. Either sql or bytes makes the
  // file, with sql null when bytes are used, and says is a piece of the message expected from both
  // ways of opening.
  struct a_case {
    const char* what;
    const char* sql;    // makes the file with the sqlite3 library, or
    std::string bytes;  // writes these bytes
    const char* says;
    bool stops_the_program;
    bool cut_in_half = false;  // the file made, then truncated to half its length
  };
  const a_case cases[] = {
      {"newer", "CREATE TABLE later (x); PRAGMA user_version = 1000;", "", "newer than this program knows", true},
      {"foreign", "CREATE TABLE other (x);", "", "not a sales journal", true},
      {"no database", nullptr, std::string(4096, 'x'), "sales.db: ", true},
      {"cut to half",
       "CREATE TABLE filler (x); WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 "
       "FROM n WHERE i < 200) INSERT INTO filler SELECT randomblob(500) FROM n;",
       "", "sales.db: ", true, true},
  };
  for (const a_case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(path(journal::journal_name));
    if (c.sql) {
      sqlite3* db = nullptr;
      ASSERT_EQ(sqlite3_open(path(journal::journal_name).c_str(), &db), SQLITE_OK);
      ASSERT_EQ(sqlite3_exec(db, c.sql, nullptr, nullptr, nullptr), SQLITE_OK);
      sqlite3_close(db);
      // The filler holds 200 blobs of 500 random bytes, about 100,000 bytes over many pages. Half
      // the file therefore lacks pages that the database header still counts.
      if (c.cut_in_half)
        std::filesystem::resize_file(path(journal::journal_name), std::filesystem::file_size(path(journal::journal_name)) / 2);
    } else {
      // The unnamed stream is closed at the end of the statement, so the bytes are in the file
      // before it is read back below.
      std::ofstream(path(journal::journal_name), std::ios::binary) << c.bytes;
    }
    // Taken before any open, so it covers the attempts to write, to read and to ask whether the
    // journal is usable.
    const std::string before = read_file(path(journal::journal_name));
    store::result<journal::db> written = journal::open_for_write(site);
    EXPECT_FALSE(written);
    EXPECT_NE(written.message.find(c.says), std::string::npos) << written.message;
    store::result<journal::db> read = journal::open_for_read(site);
    EXPECT_FALSE(read);
    EXPECT_NE(read.message.find(c.says), std::string::npos) << read.message;
    store::result<> usable = journal::usable(site);
    EXPECT_EQ(usable.done(), !c.stops_the_program);
    if (c.cut_in_half) {
      EXPECT_EQ(usable.what, store::cause::unreadable);
      EXPECT_NE(usable.message.find("damaged: it is "), std::string::npos) << usable.message;
      EXPECT_NE(usable.message.find("cafe-report restore DIR"), std::string::npos) << usable.message;
    }
    // Compared as a plain condition, so a failure does not print the whole binary content.
    EXPECT_TRUE(read_file(path(journal::journal_name)) == before) << "the file is left as it was";
    EXPECT_FALSE(std::filesystem::exists(path(journal::journal_name) + "-wal"));
  }
  // The last round left a file under this name, and the directory cannot be made until it is gone.
  std::filesystem::remove(path(journal::journal_name));
  std::filesystem::create_directory(path(journal::journal_name));
  store::result<journal::db> read = journal::open_for_read(site);
  EXPECT_FALSE(read);
  EXPECT_NE(read.message.find("not a regular file"), std::string::npos) << read.message;
}

TEST_F(journal_bills_test, a_bill_ends_with_its_payments_only_when_they_add_up_to_its_total) {
  journal::db d = writer(site);
  {
    // 3 x 2.50 = 7.50, paid short by a paisa: refused, nothing written, the bill still open to be paid.
    journal::bill_writer bill("user");
    ASSERT_TRUE(bill_line(bill, d, tea, 3));
    // The total is 3 x 250 = 750, so 749 is refused. The refusal must leave the bill usable,
    // because the same object is ended again further down.
    store::result<> short_paid = bill.end(d, {{"card", 749}});
    EXPECT_EQ(short_paid.what, store::cause::out_of_range) << short_paid.message;
    EXPECT_EQ(bill_number(site, 1).status, bill_status::open);
    EXPECT_EQ(stored(site, "SELECT count(*) FROM payments"), "0");
    // Credit on nobody's account could never be asked back: refused as well.
    store::result<> nobodys = bill.end(d, {{"credit", 750}});
    EXPECT_EQ(nobodys.what, store::cause::out_of_range) << nobodys.message;
    EXPECT_EQ(bill_number(site, 1).status, bill_status::open);
    // Paid in full by three methods, the cash with its change: closed with them in one step.
    ASSERT_TRUE(bill.end(d, {{"card", 300}, {"esewa", 250}, {"cash", 200, 500, 300}}));
  }
  // The payments come back in the order they were given: 300 + 250 + 200 = 750. Only the cash one
  // was given tendered and change, and 500 - 300 is its amount.
  journal::bill_record b = bill_number(site, 1);
  EXPECT_EQ(b.status, bill_status::closed);
  ASSERT_EQ(b.payments.size(), 3u);
  EXPECT_EQ(b.payments[0].method, "card");
  EXPECT_EQ(b.payments[0].amount, 300);
  EXPECT_FALSE(b.payments[0].tendered);
  EXPECT_EQ(b.payments[2].method, "cash");
  EXPECT_EQ(b.payments[2].tendered, 500);
  EXPECT_EQ(b.payments[2].change, 300);
  // Serials count from 1 within the bill, which also shows that the two refused attempts used none
  // up.
  EXPECT_EQ(stored(site, "SELECT group_concat(serial || method || amount, ' ') FROM payments"),
            "1card300 2esewa250 3cash200");
  // The table itself holds cash to tendered less change.
  sqlite3* raw = nullptr;
  // A plain connection goes round the journal's own code, so the rule has to come from the table.
  // Bill 1 exists and serial 9 is free; what is wrong with the row is its amount, 100 where 500 -
  // 300 gives 200.
  ASSERT_EQ(sqlite3_open(path("sales.db").c_str(), &raw), SQLITE_OK);
  EXPECT_NE(sqlite3_exec(raw, "INSERT INTO payments (bill, serial, method, amount, tendered, change) "
                               "VALUES (1, 9, 'cash', 100, 500, 300)", nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(raw);
}

}  // namespace
}  // namespace cafe_test
