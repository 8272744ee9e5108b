// A bill killed at every write step of both files, record.txt and sales.db:
// once another process has settled, the journal's lines and the stock agree
// exactly and nothing is counted twice.
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <set>

#include "journal/internal.h"
#include "journal/sqlite.h"
#include "till/import.h"
#include "screens/screens.h"
#include "store/file.h"
#include "store/items.h"
#include "tests/unit/journal_support.h"
#include "till/till.h"

namespace cafe_test {
namespace {

int steps_before_kill = 0;

void step_taken() {
  if (steps_before_kill-- == 0) raise(SIGKILL);
}

// The next change anywhere settles what a dead writer left: here an update of
// code that changes nothing; afterwards nothing is pending.
void settle_by_touching(const store::site& site, const std::string& code) {
  // A till of its own: the fixture's may be used by a child forked later.
  till::till t(site, "user");
  ASSERT_TRUE(t.edit(code, [](store::record r) { return r; }).done());
  EXPECT_EQ(stored(site, "SELECT count(*) FROM moves WHERE state = 'pending'"), "0");
}

bool kill_at_file_step(store::file_step step, const std::string&) {
  if (step == store::file_step::write || step == store::file_step::sync || step == store::file_step::rename ||
      step == store::file_step::link)
    step_taken();
  return false;
}

// SQLite's file, with every write, sync and truncation SQLite makes counted as a step.
sqlite3_vfs* real_vfs = nullptr;

struct counted_file {
  sqlite3_file base;
  sqlite3_file* real;
};

sqlite3_file* real_of(sqlite3_file* f) { return reinterpret_cast<counted_file*>(f)->real; }

int file_close(sqlite3_file* f) { return real_of(f)->pMethods->xClose(real_of(f)); }
int file_read(sqlite3_file* f, void* data, int n, sqlite3_int64 at) {
  return real_of(f)->pMethods->xRead(real_of(f), data, n, at);
}
int file_write(sqlite3_file* f, const void* data, int n, sqlite3_int64 at) {
  step_taken();
  return real_of(f)->pMethods->xWrite(real_of(f), data, n, at);
}
int file_truncate(sqlite3_file* f, sqlite3_int64 size) {
  step_taken();
  return real_of(f)->pMethods->xTruncate(real_of(f), size);
}
int file_sync(sqlite3_file* f, int flags) {
  step_taken();
  return real_of(f)->pMethods->xSync(real_of(f), flags);
}
int file_size(sqlite3_file* f, sqlite3_int64* size) { return real_of(f)->pMethods->xFileSize(real_of(f), size); }
int file_lock(sqlite3_file* f, int level) { return real_of(f)->pMethods->xLock(real_of(f), level); }
int file_unlock(sqlite3_file* f, int level) { return real_of(f)->pMethods->xUnlock(real_of(f), level); }
int file_reserved(sqlite3_file* f, int* out) { return real_of(f)->pMethods->xCheckReservedLock(real_of(f), out); }
int file_control(sqlite3_file* f, int op, void* arg) { return real_of(f)->pMethods->xFileControl(real_of(f), op, arg); }
int file_sector(sqlite3_file* f) { return real_of(f)->pMethods->xSectorSize(real_of(f)); }
int file_device(sqlite3_file* f) { return real_of(f)->pMethods->xDeviceCharacteristics(real_of(f)); }
int file_shm_map(sqlite3_file* f, int page, int size, int extend, void volatile** out) {
  return real_of(f)->pMethods->xShmMap(real_of(f), page, size, extend, out);
}
int file_shm_lock(sqlite3_file* f, int offset, int n, int flags) {
  return real_of(f)->pMethods->xShmLock(real_of(f), offset, n, flags);
}
void file_shm_barrier(sqlite3_file* f) { real_of(f)->pMethods->xShmBarrier(real_of(f)); }
int file_shm_unmap(sqlite3_file* f, int remove) { return real_of(f)->pMethods->xShmUnmap(real_of(f), remove); }

const sqlite3_io_methods counted_methods = {
    2,           file_close,    file_read,     file_write,   file_truncate,  file_sync,
    file_size,   file_lock,     file_unlock,   file_reserved, file_control,  file_sector,
    file_device, file_shm_map,  file_shm_lock, file_shm_barrier, file_shm_unmap, nullptr, nullptr};

int vfs_open(sqlite3_vfs*, const char* name, sqlite3_file* f, int flags, int* out_flags) {
  auto* counted = reinterpret_cast<counted_file*>(f);
  counted->base.pMethods = nullptr;
  counted->real = reinterpret_cast<sqlite3_file*>(counted + 1);
  int rc = real_vfs->xOpen(real_vfs, name, counted->real, flags, out_flags);
  if (rc == SQLITE_OK) counted->base.pMethods = &counted_methods;
  return rc;
}

sqlite3_vfs counted_vfs;

// Made SQLite's default file layer, so that the journal opens through it.
void count_journal_steps() {
  real_vfs = sqlite3_vfs_find(nullptr);
  std::memcpy(&counted_vfs, real_vfs, sizeof counted_vfs);
  counted_vfs.szOsFile = static_cast<int>(sizeof(counted_file)) + real_vfs->szOsFile;
  counted_vfs.xOpen = vfs_open;
  sqlite3_vfs_register(&counted_vfs, 1);
}

class journal_crash_test : public journal_test {
 protected:
  // The kill-at-every-write loop: for step 0, 1, 2, … fresh() lays the files
  // out, run() goes in a child killed at its journal's write step `step`, and
  // check() reads what the kill left; until a run goes through unkilled.
  void kill_at_every_write(const std::function<void()>& fresh, const std::function<void()>& run,
                           const std::function<void(bool killed)>& check) {
    bool killed = true;
    for (int step = 0; killed; ++step) {
      SCOPED_TRACE("killed at step " + std::to_string(step));
      ASSERT_LT(step, 400) << "the writer never finished";
      ASSERT_NO_FATAL_FAILURE(fresh());
      int status = in_child([&] {
        count_journal_steps();
        steps_before_kill = step;
        faults.when = kill_at_file_step;
        run();
      });
      killed = status == 128 + SIGKILL;
      ASSERT_TRUE(killed || status == 0) << status;
      ASSERT_NO_FATAL_FAILURE(check(killed));
    }
  }
  // No journal yet, and the data file of items.
  void fresh_files(const std::vector<store::record>& items, std::initializer_list<const char*> also = {}) {
    for (const char* f : {"sales.db", "sales.db-wal", "sales.db-shm"}) std::filesystem::remove(path(f));
    for (const char* f : also) std::filesystem::remove(path(f));
    write_data_file(site, items);
  }
};

TEST_F(journal_crash_test, a_bill_killed_at_any_write_step_leaves_journal_and_stock_in_agreement) {
  const std::vector<int> ordered = {3, 2};
  std::set<std::int64_t> outcomes;  // what a kill left sold
  kill_at_every_write(
      [&] {
        fresh_files({make_record("Tea", "T1", 2.5f, 10), make_record("Cake", "C1", 4.f, 5)});
        // The first bill stands before the kill, so a settled line can never take its number.
        ASSERT_EQ(in_child([&] {
                    term.keys("C1\r1\rend\r").keys("x");
                    screens::bill(at_counter);
                  }),
                  0);
      },
      [&] {
        term.keys("T1\r3\rT1\r2\rend\r").keys("x");
        screens::bill(at_counter);
      },
      [&](bool killed) {
        // The next change anywhere settles what the dead writer left.
        ASSERT_NO_FATAL_FAILURE(settle_by_touching(site, "C1"));

        journal::db d = reader(site);
        std::vector<journal::bill_record> bills = bills_of(d);
        std::int64_t sold = 0;
        std::size_t lines = 0;
        for (const auto& b : bills) {
          store::result<journal::bill_record> full = journal::find_bill(d, b.number);
          ASSERT_TRUE(full) << full.message;
          for (const auto& l : full->lines)
            if (l.code == "T1") sold += l.quantity;
          if (b.number == 2) lines = full->lines.size();
        }
        EXPECT_EQ(store::find(site, "T1")->quantity, 10 - sold) << "the stock went down by exactly the lines recorded";
        EXPECT_TRUE(sold == 0 || sold == 3 || sold == 5) << sold;
        if (killed) outcomes.insert(sold);
        EXPECT_LE(bills.size(), 2u);
        if (sold > 0) {
          EXPECT_EQ(bills.back().number, 2) << "no gap";
          EXPECT_EQ(lines, sold == 3 ? 1u : 2u);
          // Killed at the sync of its end, the bill is closed already: what is written outlives the process.
          if (!killed || bills.back().status == journal::bill_status::closed) {
            EXPECT_EQ(sold, 5) << "only a whole bill is closed";
            EXPECT_EQ(bills.back().status, journal::bill_status::closed);
          } else {
            EXPECT_EQ(bills.back().status, journal::bill_status::interrupted);
          }
        }
        EXPECT_EQ(moves_of(d, "T1").size(), lines) << "one movement per recorded line";
        if (!killed) {
          EXPECT_EQ(sold, 5) << "the bill that was not killed is whole";
        }
      });
  EXPECT_EQ(outcomes, (std::set<std::int64_t>{0, 3, 5})) << "kills before, between and after the lines";
}

TEST_F(journal_crash_test, a_paid_bill_killed_at_any_write_step_is_closed_with_every_payment_or_holds_none) {
  const screens::counter paying{counter_till, {}, {}, std::nullopt, std::nullopt, config::role::manager, {"cash", "card"}};
  std::set<std::string> outcomes;
  kill_at_every_write(
      [&] {
        fresh_files({make_record("Tea", "T1", 2.5f, 10)});
      },
      [&] {
        // 7.50: card 5.00, cash 2.50 from 10.00.
        term.keys("T1\r3\rend\r").keys("2").keys("5\r").keys("1").keys("\r").keys("10\r").keys("x");
        screens::bill(paying);
      },
      [&](bool killed) {
        ASSERT_NO_FATAL_FAILURE(settle_by_touching(site, "T1"));
        journal::db d = reader(site);
        std::vector<journal::bill_record> bills = bills_of(d);
        std::string paid =
            stored(site, "SELECT group_concat(method || amount, ' ') FROM (SELECT * FROM payments ORDER BY serial)");
        if (bills.empty()) {
          EXPECT_EQ(paid, "");
          return;
        }
        journal::bill_status status_now = bills.front().status;
        if (status_now == journal::bill_status::closed) {
          EXPECT_EQ(paid, "card500 cash250") << "closed only when paid in full";
        } else {
          EXPECT_EQ(paid, "") << "an unfinished bill holds no payment";
        }
        if (killed) outcomes.insert(std::string(journal::status_text(status_now)) + " " + paid);
        if (!killed) {
          EXPECT_EQ(status_now, journal::bill_status::closed);
        }
      });
  EXPECT_TRUE(outcomes.count("interrupted ")) << "a kill before the end leaves the bill to be found as interrupted";
}

// What the journal, receipt, X and moves reports print from, as one text;
// the edits are left out, since the change that settles is one.
std::string reports_of(journal::db& d) {
  std::string out;
  for (const journal::bill_record& b : bills_of(d)) {
    store::result<journal::bill_record> full = journal::find_bill(d, b.number);
    EXPECT_TRUE(full) << full.message;
    if (!full) continue;
    out += "bill " + std::to_string(b.number) + " " + std::string(journal::status_text(b.status)) + " " +
           std::to_string(b.line_count) + " " + std::to_string(b.total) + " receipt " +
           std::to_string(full->line_count) + " " + std::to_string(full->total) + ":";
    for (const journal::bill_line& l : full->lines)
      out += " " + std::to_string(l.serial) + "/" + l.code + "x" + std::to_string(l.quantity);
    out += "\n";
  }
  store::result<journal::figures> x = journal::open_period(d);
  EXPECT_TRUE(x) << x.message;
  if (x) {
    out += "X " + std::to_string(x->bills) + " " + std::to_string(x->first) + "-" + std::to_string(x->last) + " " +
           std::to_string(x->interrupted) + " " + std::to_string(x->lines) + " " + std::to_string(x->total) +
           " open " + std::to_string(x->still_open) + " from " + x->from + ":";
    for (const journal::item_total& i : x->items) out += " " + i.code + "x" + std::to_string(i.quantity);
    out += "\n";
  }
  for (const journal::move_record& m : moves_of(d)) {
    if (m.why == journal::reason::edit) continue;
    out += "move " + m.at + " " + m.code + " " + std::string(journal::reason_text(m.why)) + " " +
           std::to_string(m.before.value_or(-1)) + ">" + std::to_string(m.after.value_or(-1)) + " bill " +
           std::to_string(m.bill.value_or(0)) + "\n";
  }
  return out;
}

// The files a report must leave as they are.
std::string bytes_of_files(const std::function<std::string(const std::string&)>& path_of) {
  std::string out;
  for (const char* f : {"record.txt", "sales.db", "sales.db-wal"})
    out += std::string(f) + "\n" + (store::file_exists(path_of(f)) ? read_file(path_of(f)) : "-") + "\n";
  return out;
}

TEST_F(journal_crash_test, the_reports_after_a_kill_at_any_write_step_show_what_the_next_change_settles) {
  std::set<std::string> seen;  // the different reports the kills left
  kill_at_every_write(
      [&] {
        fresh_files({make_record("Tea", "T1", 2.5f, 10), make_record("Cake", "C1", 4.f, 5)}, {"sales.lock"});
        ASSERT_EQ(in_child([&] {
                    term.keys("C1\r1\rend\r").keys("x");
                    screens::bill(at_counter);
                  }),
                  0);
      },
      [&] {
        term.keys("T1\r3\rT1\r2\rend\r").keys("x");
        screens::bill(at_counter);
      },
      [&](bool) {
        const std::string files = bytes_of_files([&](const std::string& f) { return path(f); });
        std::string shown;
        {
          store::result<journal::db> d = till::read_journal(site);
          ASSERT_TRUE(d) << d.message;
          shown = reports_of(*d);
        }
        EXPECT_EQ(bytes_of_files([&](const std::string& f) { return path(f); }), files) << "a report writes nothing";
        ASSERT_NO_FATAL_FAILURE(settle_by_touching(site, "C1"));
        journal::db settled = reader(site);
        EXPECT_EQ(shown, reports_of(settled));
        seen.insert(shown);
      });
  EXPECT_GE(seen.size(), 3u) << "kills before, between and after the lines:\n" << [&] {
    std::string all;
    for (const std::string& s : seen) all += s + "--\n";
    return all;
  }();
}

TEST_F(journal_crash_test, an_import_killed_at_any_write_step_leaves_the_old_items_or_the_new_with_their_movements) {
  const std::vector<store::record> old_items = {make_record("Tea", "T1", 2.5f, 10), make_record("Cake", "C1", 4.f, 5)};
  const std::vector<store::record> rows = {make_record("Tea", "T1", 2.75f, 4), make_record("Soup", "S1", 6.f, 2)};
  std::set<std::string> outcomes;
  kill_at_every_write(
      [&] {
        fresh_files(old_items, {"record.txt.prev"});
      },
      [&] { till::import(site, "owner", rows, till::import_mode::replace); },
      [&](bool killed) {
        ASSERT_NO_FATAL_FAILURE(settle_by_touching(site, "T1"));
        std::string now = read_file(path(store::data_name));
        bool is_new = now == bytes_of(rows);
        ASSERT_TRUE(is_new || now == bytes_of(old_items));
        // T1 changed, S1 came and C1 went: three movements with the new file, none with the old.
        EXPECT_EQ(stored(site,
                         "SELECT group_concat(hex(code) || ':' || IFNULL(before, '-') || '>' || IFNULL(after, '-') || "
                         "':' || operator, ' ') FROM moves WHERE reason = 'import' ORDER BY id"),
                  is_new ? "5431:10>4:owner 5331:->2:owner 4331:5>-:owner" : "");
        EXPECT_EQ(stored(site, "SELECT count(*) FROM imports WHERE state = 'pending'"), "0");
        if (killed) outcomes.insert(is_new ? "new" : "old");
        if (!killed) {
          EXPECT_TRUE(is_new) << "the import that was not killed is whole";
          EXPECT_FALSE(store::file_exists(path(store::previous_name)));
        }
        {
          journal::db d = writer(site);
          ASSERT_TRUE(till::settle(d));
        }
        EXPECT_FALSE(store::file_exists(path(store::previous_name))) << "the kept file goes once nothing needs it";
      });
  EXPECT_EQ(outcomes, (std::set<std::string>{"old", "new"})) << "kills before and after the rename";
}

// A process killed with its connection open leaves the log for the next to
// read from the file alone, without the shared index.
TEST_F(journal_crash_test, a_writer_killed_with_its_connection_open_leaves_every_commit_in_the_log) {
  constexpr int bills = 12;
  ASSERT_EQ(in_child([&] {
              journal::db kept_open = writer(site);
              store::record tea = make_record("Tea", "T1", 2.5f, 1000);
              for (int i = 0; i < bills; ++i) whole_bill(site, tea, {1, 2, 3});
              raise(SIGKILL);
            }),
            128 + SIGKILL);
  std::filesystem::remove(path(journal::journal_name) + "-shm");
  EXPECT_EQ(stored(site, "PRAGMA integrity_check"), "ok");
  EXPECT_EQ(stored(site, "SELECT count(*) || ' ' || sum(quantity) || ' ' || max(number) FROM lines JOIN bills ON bills.id = lines.bill"),
            std::to_string(3 * bills) + " " + std::to_string(6 * bills) + " " + std::to_string(bills));
}

// A transaction larger than the page cache spills pages into the log before
// its commit and writes some of them again; committed without a sync of its
// own, it must still be in the files the moment COMMIT returns, as a kill
// would leave them: sales.db and its log, copied while the connection lives.
TEST_F(journal_crash_test, a_spilling_transaction_committed_unsynced_is_whole_in_the_files_a_kill_leaves) {
  constexpr int rows = 20000;
  journal::db d = writer(site);
  journal::sql::connection& c = journal::detail::connection_of(d);
  // No checkpoint after the commit either: the log alone must hold it.
  ASSERT_TRUE(c.exec("PRAGMA cache_size = 10") && c.exec("PRAGMA synchronous = NORMAL") &&
              c.exec("PRAGMA wal_autocheckpoint = 0") &&
              c.exec("CREATE TABLE spilled (n INTEGER PRIMARY KEY, pad BLOB)") &&
              c.exec("CREATE INDEX spilled_pad ON spilled (pad)"))
      << c.error();
  {
    journal::sql::transaction t(c);
    ASSERT_TRUE(t.ok()) << c.error();
    journal::sql::statement insert(c, "INSERT INTO spilled VALUES (?1, randomblob(100))");
    for (int n = 1; n <= rows; ++n) {
      insert.reset();
      ASSERT_TRUE(insert.bind(1, std::int64_t{n}).run()) << c.error();
    }
    ASSERT_TRUE(t.commit()) << c.error();
  }
  store::site copy = site;
  copy.dir = path("copy");
  std::filesystem::create_directory(copy.dir);
  for (const std::string& name : {journal::journal_name, journal::journal_name + "-wal"})
    std::filesystem::copy_file(path(name), copy.path(name));
  EXPECT_EQ(stored(copy, "PRAGMA integrity_check"), "ok");
  EXPECT_EQ(stored(copy, "SELECT count(*) FROM spilled"), std::to_string(rows));
}

// A table's tab killed at every write step of what the counter does to it:
// each case's first script stands before the kill, the second is killed.
struct tab_case {
  const char* name;
  const char* before;  // typed first, whole
  const char* killed;  // typed by the writer killed
  const char* outcomes;  // every state a kill or the whole run may leave, one a line, sorted
};

class tab_crash_test : public journal_crash_test, public ::testing::WithParamInterface<tab_case> {
 protected:
  screens::counter at_tables() {
    screens::counter c{counter_till, {}, {}};
    c.tables = 12;
    return c;
  }
  // Every line as "table/tab serial code x quantity sent", in order, and a split's status.
  std::string lines_stored() const {
    return stored(site,
                  "SELECT group_concat(x, ' | ') FROM (SELECT b.table_no || '/' || b.tab || IIF(b.tab, '', ' ' || b.status) || "
                  "' ' || l.serial || ' ' || l.code || 'x' || l.quantity || IIF(l.sent, ' sent', '') AS x FROM lines l JOIN bills b "
                  "ON b.id = l.bill ORDER BY b.table_no, b.tab DESC, l.serial)");
  }
};

TEST_P(tab_crash_test, lines_stock_and_sent_marks_agree_after_a_kill_at_any_write) {
  const tab_case& c = GetParam();
  std::set<std::string> outcomes;
  kill_at_every_write(
      [&] {
        fresh_files({make_record("Tea", "T1", 2.5f, 10), make_record("Cake", "C1", 4.f, 5)});
        ASSERT_EQ(in_child([&] {
                    term.keys(c.before);
                    while (!term.script_done()) screens::bill(at_tables());
                  }),
                  0);
      },
      [&] {
        term.keys(c.killed);
        while (!term.script_done()) screens::bill(at_tables());
      },
      [&](bool) {
        ASSERT_NO_FATAL_FAILURE(settle_by_touching(site, "C1"));
        ASSERT_TRUE(journal::sweep_dead_bills(site));

        const std::string sold =
            stored(site, "SELECT IFNULL(sum(quantity), 0) FROM lines WHERE CAST(code AS TEXT) = 'T1'");
        EXPECT_EQ(std::to_string(10 - store::find(site, "T1")->quantity), sold)
            << "the stock went down by the lines recorded";
        EXPECT_EQ(stored(site, "SELECT count(*) FROM lines l JOIN moves m ON m.id = l.move WHERE m.bill IS NOT l.bill"),
                  "0")
            << "each line's movement is its bill's";
        EXPECT_EQ(
            stored(
                site,
                "SELECT count(*) FROM bills WHERE status = 'interrupted' AND table_no IS NOT NULL AND number IS NULL"),
            "0")
            << "a tab is never interrupted";
        outcomes.insert(lines_stored());
      });
  std::string all;
  for (const std::string& o : outcomes) all += o + "\n";
  EXPECT_EQ(all, c.outcomes) << "only the state before, after, or a whole step between";
}

INSTANTIATE_TEST_SUITE_P(
    each_write, tab_crash_test,
    ::testing::Values(tab_case{"line", "5\rT1 1\rsend\r", "5\rT1 3\rsend\r",
                               "5/1 1 T1x1 sent\n5/1 1 T1x1 sent | 5/1 2 T1x3\n5/1 1 T1x1 sent | 5/1 2 T1x3 sent\n"},
                      tab_case{"merge", "4\rT1 1\rsend\r9\rT1 2\rsend\r", "4\rmove 9\rsend\r",
                               "4/1 1 T1x1 sent | 9/1 1 T1x2 sent\n9/1 1 T1x2 sent | 9/1 2 T1x1 sent\n"},
                      tab_case{"split", "8\rT1 3\rT1 1\rsend\r", "8\rsplit\rT1\r2\rend\r\rsend\r",
                               "8/1 1 T1x2 sent | 8/0 closed 1 T1x1 sent | 8/0 closed 2 T1x1 sent\n"
                               "8/1 1 T1x2 sent | 8/0 interrupted 1 T1x1 sent | 8/0 interrupted 2 T1x1 sent\n"
                               "8/1 1 T1x3 sent | 8/1 2 T1x1 sent\n"}),
    [](const ::testing::TestParamInfo<tab_case>& each) { return std::string(each.param.name); });

// A send killed at every write step numbers slips only with their lines
// marked sent, in the one series without a gap: all of a send, or none of it.
TEST_F(tab_crash_test, a_send_killed_at_any_write_numbers_a_slip_only_with_its_lines_sent) {
  screens::counter c = at_tables();
  c.stations = {{"kitchen", {"cat"}}, {"bar", {"cat"}}};
  std::set<std::string> outcomes;
  kill_at_every_write(
      [&] {
        fresh_files({make_record("Tea", "T1", 2.5f, 10), make_record("Cake", "C1", 4.f, 5)});
        {
          journal::db d = writer(site);
          ASSERT_TRUE(journal::change_details(d, {true, false, {{"T1", "kitchen", ""}, {"C1", "bar", ""}}}));
        }
        ASSERT_EQ(in_child([&] {
                    term.keys("5\rT1 1\rsend\r");
                    while (!term.script_done()) screens::bill(c);
                  }),
                  0);
      },
      [&] {
        term.keys("5\rT1 2\rC1 1\rsend\r");
        while (!term.script_done()) screens::bill(c);
      },
      [&](bool) {
        ASSERT_NO_FATAL_FAILURE(settle_by_touching(site, "C1"));
        EXPECT_EQ(stored(site,
                         "SELECT count(*) FROM kots k WHERE NOT EXISTS (SELECT 1 FROM lines l WHERE l.kot = k.id) "
                         "OR EXISTS (SELECT 1 FROM lines l WHERE l.kot = k.id AND l.sent = 0)"),
                  "0")
            << "every slip has its lines, all marked sent";
        EXPECT_EQ(stored(site, "SELECT count(*) = IFNULL(max(serial), 0) FROM kots"), "1") << "no gap in the series";
        outcomes.insert(
            stored(site,
                   "SELECT group_concat(x, ' | ') FROM (SELECT l.serial || ' ' || l.code || 'x' || l.quantity || "
                   "IIF(l.sent, ' sent', '') || IFNULL(' KOT ' || k.serial || ' ' || k.station, '') AS x "
                   "FROM lines l LEFT JOIN kots k ON k.id = l.kot ORDER BY l.serial)"));
      });
  std::string all;
  for (const std::string& o : outcomes) all += o + "\n";
  EXPECT_EQ(all,
            "1 T1x1 sent KOT 1 kitchen\n"
            "1 T1x1 sent KOT 1 kitchen | 2 T1x2\n"
            "1 T1x1 sent KOT 1 kitchen | 2 T1x2 sent KOT 2 kitchen | 3 C1x1 sent KOT 3 bar\n"
            "1 T1x1 sent KOT 1 kitchen | 2 T1x2 | 3 C1x1\n")
      << "only the state before, after, or a whole step between";
}

}  // namespace
}  // namespace cafe_test
