// The journal's schema upgrades: a journal made by each earlier version is
// read as it is without a change, and upgraded for writing after a copy of it
// is kept; every step takes the version before it to the next.
#include <sqlite3.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "journal/internal.h"
#include "journal/journal.h"
#include "journal/owner.h"
#include "journal/schema.h"
#include "tests/unit/journal_support.h"
#include "till/till.h"

namespace cafe_test {
namespace {

class journal_schema_test : public journal_test {
 protected:
  store::record tea = make_record("Tea", "T1", 2.5f, 100);
};

// A journal as the program of that version left it, with one closed bill of two
// lines in Z 1, kept open so that the bill is still in the write-ahead log only.
sqlite3* journal_of_version(const store::site& site, std::int64_t version) {
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open(site.path(journal::journal_name).c_str(), &db), SQLITE_OK);
  std::string sql = "PRAGMA journal_mode = WAL; PRAGMA wal_autocheckpoint = 0;";
  for (std::int64_t step = 0; step < version; ++step) sql += journal::schema::steps()[static_cast<size_t>(step)];
  sql += "PRAGMA user_version = " + std::to_string(version) + ";";
  sql += R"(
    INSERT INTO closes (number, at, operator, opened_from, bills, first_bill, last_bill, interrupted, lines, returns,
                        returns_amount, total, still_open, text)
      VALUES (1, '2026-12-23T15:00:00+05:45', 'owner', '2026-12-23T14:00:00+05:45', 1, 1, 1, 0, 2, 0, 0, 1000, 0, 'Z 1');
    INSERT INTO bills (id, number, opened, closed, operator, status, z)
      VALUES (1, 1, '2026-12-23T14:00:00+05:45', '2026-12-23T14:01:00+05:45', 'user', 'closed', 1);
    INSERT INTO moves (id, at, operator, code, reason, before, after, bill, state)
      VALUES (1, '2026-12-23T14:00:10+05:45', 'user', CAST('T1' AS BLOB), 'sale', 10, 7, 1, 'done'),
             (2, '2026-12-23T14:00:20+05:45', 'user', CAST('T1' AS BLOB), 'sale', 7, 6, 1, 'done');
    INSERT INTO lines (bill, serial, move, code, name, rate, quantity, amount)
      VALUES (1, 1, 1, CAST('T1' AS BLOB), CAST('Tea' AS BLOB), 250, 3, 750),
             (1, 2, 2, CAST('T1' AS BLOB), CAST('Tea' AS BLOB), 250, 1, 250);
  )";
  // From version 2 on, a line keeps its close.
  if (version >= 2) sql += "UPDATE lines SET z = 1;";
  EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  return db;
}

std::string value_in(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  std::string out;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW &&
        sqlite3_column_text(st, 0))
      out = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    sqlite3_finalize(st);
  }
  sqlite3_close(db);
  return out;
}

void expect_the_bill(journal::db& d) {
  store::result<journal::bill_record> b = journal::find_bill(d, 1);
  ASSERT_TRUE(b) << b.message;
  EXPECT_EQ(b->total, 1000);
  EXPECT_EQ(b->lines.size(), 2u);
  store::result<journal::figures> x = journal::open_period(d);
  ASSERT_TRUE(x) << x.message;
  EXPECT_EQ(x->bills, 0) << "its lines stay in Z 1";
  EXPECT_EQ(x->total, 0);
}

TEST_F(journal_schema_test, every_earlier_version_is_refused_for_reading_and_upgraded_after_a_kept_copy_telling_how_far) {
  for (std::int64_t version = 1; version < journal::schema_version; ++version) {
    SCOPED_TRACE("from version " + std::to_string(version));
    for (const auto& entry : std::filesystem::directory_iterator(dir)) std::filesystem::remove_all(entry.path());
    sqlite3* older = journal_of_version(site, version);
    const std::string file_before = read_file(site.path(journal::journal_name));
    const std::string log_before = read_file(site.path(journal::journal_name) + "-wal");
    // A reader asks for the upgrade rather than holding an upgraded copy.
    store::result<journal::db> read = journal::open_for_read(site);
    EXPECT_EQ(read, store::cause::journal_refused);
    EXPECT_EQ(read.message,
              "sales.db is of an older version: start cafe or run cafe-report upgrade to bring it up to date");
    EXPECT_EQ(read_file(site.path(journal::journal_name)), file_before) << "reading changes nothing";
    EXPECT_EQ(read_file(site.path(journal::journal_name) + "-wal"), log_before);
    EXPECT_FALSE(std::filesystem::exists(path(journal::kept_copy_of(version))));
    std::vector<std::pair<std::string, int>> told;
    site.progress = [&](const std::string& what, int percent) { told.emplace_back(what, percent); };
    {
      journal::db d = writer(site);
      expect_the_bill(d);
    }
    site.progress = nullptr;
    const std::string what = "Upgrading sales.db (version " + std::to_string(version) + " to " +
                             std::to_string(journal::schema_version) + ")";
    ASSERT_GE(told.size(), 2u);
    EXPECT_EQ(told.front(), std::make_pair(what, 0));
    EXPECT_EQ(told.back(), std::make_pair(what, 100));
    for (std::size_t i = 1; i < told.size(); ++i) EXPECT_GT(told[i].second, told[i - 1].second) << "only forward";
    {
      journal::db d = reader(site);
      expect_the_bill(d);
    }
    sqlite3_close(older);
    EXPECT_EQ(stored(site, "PRAGMA user_version"), std::to_string(journal::schema_version));
    // The copy is the journal as it was, the bill of the write-ahead log in it.
    const std::string kept = path(journal::kept_copy_of(version));
    EXPECT_EQ(value_in(kept, "PRAGMA user_version"), std::to_string(version));
    EXPECT_EQ(value_in(kept, "SELECT sum(amount) FROM lines"), "1000");
    EXPECT_EQ(std::filesystem::status(kept).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    // A new journal and an upgraded one have the same schema.
    const std::string upgraded = value_in(site.path(journal::journal_name), "SELECT group_concat(sql, ';') FROM sqlite_master");
    std::filesystem::rename(site.path(journal::journal_name), path("upgraded.db"));
    std::filesystem::remove(site.path(journal::journal_name) + "-wal");
    std::filesystem::remove(site.path(journal::journal_name) + "-shm");
    told.clear();
    site.progress = [&](const std::string& w, int percent) { told.emplace_back(w, percent); };
    { journal::db fresh = writer(site); }
    site.progress = nullptr;
    EXPECT_TRUE(told.empty()) << "a new journal is no upgrade";
    EXPECT_EQ(value_in(site.path(journal::journal_name), "SELECT group_concat(sql, ';') FROM sqlite_master"), upgraded);
  }
}

TEST_F(journal_schema_test, version_3_makes_the_movements_again_with_their_ids_lines_and_sequence) {
  sqlite3* older = journal_of_version(site, 2);
  // Movements 3 to 5 were dropped: their ids are given to nobody again.
  ASSERT_EQ(sqlite3_exec(older, "UPDATE sqlite_sequence SET seq = 5 WHERE name = 'moves'", nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(older);
  journal::db d = writer(site);
  EXPECT_EQ(stored(site, "PRAGMA foreign_key_check"), "");
  EXPECT_EQ(stored(site, "SELECT group_concat(l.serial || ':' || m.after) FROM lines l JOIN moves m ON m.id = l.move"),
            "1:7,2:6");
  const std::vector<journal::move> priced = {
      {journal::reason::prices, till::journal_item(tea), till::journal_item(make_record("Tea", "T1", 3.f, 100))}};
  store::result<journal::pending> p = journal::begin_change(d, "owner", priced);
  ASSERT_TRUE(p) << p.message;
  ASSERT_TRUE(journal::finish_change(d, *p));
  EXPECT_EQ(p->moves, std::vector<std::int64_t>{6});
  std::vector<journal::move_record> moves = moves_of(d, "T1");
  ASSERT_EQ(moves.size(), 3u);
  EXPECT_EQ(moves.back().why, journal::reason::prices);
}

TEST_F(journal_schema_test, version_6_finishes_the_credit_notes_without_a_pending_line_and_keeps_every_mark) {
  sqlite3* older = journal_of_version(site, 5);
  // Note 1 whole, note 2 with a line a dead writer left pending, note 3 never given a line.
  const char* notes = R"(
    INSERT INTO invoices (bill, outlet, fiscal_year, serial, vat) VALUES (1, 'MAIN', 2083, 1, 1300);
    INSERT INTO credit_notes (id, bill, outlet, fiscal_year, serial, at, operator, reason) VALUES
      (1, 1, 'MAIN', 2083, 1, '2026-12-23T16:00:00+05:45', 'owner', 'cold'),
      (2, 1, 'MAIN', 2083, 2, '2026-12-23T16:10:00+05:45', 'owner', 'cold'),
      (3, 1, 'MAIN', 2083, NULL, '2026-12-23T16:20:00+05:45', 'owner', 'cold');
    INSERT INTO moves (id, at, operator, code, reason, before, after, state) VALUES
      (3, '2026-12-23T16:00:00+05:45', 'owner', CAST('T1' AS BLOB), 'return', 6, 7, 'done'),
      (4, '2026-12-23T16:10:00+05:45', 'owner', CAST('T1' AS BLOB), 'return', 7, 8, 'done'),
      (5, '2026-12-23T16:10:00+05:45', 'owner', CAST('T1' AS BLOB), 'return', 8, 9, 'pending');
    INSERT INTO credit_lines (note, serial, move, code, name, rate, quantity, amount) VALUES
      (1, 1, 3, CAST('T1' AS BLOB), CAST('Tea' AS BLOB), 250, 1, 250),
      (2, 1, 4, CAST('T1' AS BLOB), CAST('Tea' AS BLOB), 250, 1, 250),
      (2, 2, 5, CAST('T1' AS BLOB), CAST('Tea' AS BLOB), 250, 1, 250);
    INSERT INTO sync_marks VALUES ('bills', 1, '2026-12-23T17:00:00+05:45'), ('prices', 4, '2026-12-23T17:00:00+05:45');
  )";
  ASSERT_EQ(sqlite3_exec(older, notes, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(older);
  sqlite3_close(older);
  journal::db d = writer(site);
  EXPECT_EQ(stored(site, "SELECT group_concat(id || ':' || finished) FROM credit_notes"), "1:1,2:0,3:0");
  EXPECT_EQ(stored(site, "SELECT group_concat(kind || ':' || last || ':' || at) FROM sync_marks"),
            "bills:1:2026-12-23T17:00:00+05:45,prices:4:2026-12-23T17:00:00+05:45");
  journal::sql::connection& c = journal::detail::connection_of(d);
  EXPECT_TRUE(c.exec("INSERT INTO sync_marks VALUES ('credit_notes', 1, '2026-12-23T18:00:00+05:45')"));
  EXPECT_FALSE(c.exec("INSERT INTO sync_marks VALUES ('notes', 1, '2026-12-23T18:00:00+05:45')")) << "the CHECK stands";
  // No writer holds them: the sweep drops the note without a line, and leaves the one with a pending line to settling.
  ASSERT_TRUE(journal::sweep_dead_bills(site));
  EXPECT_EQ(stored(site, "SELECT group_concat(id || ':' || finished) FROM credit_notes"), "1:1,2:0");
  ASSERT_TRUE(journal::settle(d, {[](std::string_view) { return std::nullopt; }, {}}));
  EXPECT_EQ(stored(site, "SELECT group_concat(note || ':' || serial) FROM credit_lines"), "1:1,2:1");
  EXPECT_EQ(stored(site, "SELECT group_concat(id || ':' || finished) FROM credit_notes"), "1:1,2:1");
}

// Every statement a connection runs, as written.
int keep_statement(unsigned, void* seen, void* statement, void*) {
  static_cast<std::vector<std::string>*>(seen)->push_back(sqlite3_sql(static_cast<sqlite3_stmt*>(statement)));
  return 0;
}

// No statement of run reads every row of a journal's big tables, but for a step named allowed.
void expect_indexed(journal::db& d, const std::vector<std::string>& run, const std::string& allowed = "") {
  ASSERT_FALSE(run.empty());
  for (const std::string& sql : run) {
    journal::sql::statement plan(journal::detail::connection_of(d), "EXPLAIN QUERY PLAN " + sql);
    while (plan.row()) {
      std::string step = plan.bytes(3);
      if (!allowed.empty() && step == allowed) continue;
      for (const char* table : {"bills", "moves", "lines", "imports"})
        EXPECT_NE(step.rfind(std::string("SCAN ") + table, 0), 0u) << step << " in " << sql;
    }
  }
}

TEST_F(journal_schema_test, version_8_finds_an_items_imported_movements_by_their_import_as_by_their_code) {
  sqlite3* older = journal_of_version(site, 7);
  // Two imports after the bill's sales, and one still pending.
  constexpr const char* imports = R"(
    INSERT INTO moves (id, at, operator, code, reason, before, after, state) VALUES
      (3, '2026-12-23T16:00:00+05:45', 'owner', CAST('T1' AS BLOB), 'import', 6, 10, 'done'),
      (4, '2026-12-23T16:00:00+05:45', 'owner', CAST('C1' AS BLOB), 'import', NULL, 4, 'done'),
      (5, '2026-12-24T09:00:00+05:45', 'owner', CAST('C1' AS BLOB), 'import', 4, 5, 'done'),
      (6, '2026-12-24T09:00:00+05:45', 'owner', CAST('T1' AS BLOB), 'import', 10, 20, 'done'),
      (7, '2026-12-24T10:00:00+05:45', 'owner', CAST('T1' AS BLOB), 'import', 20, 30, 'pending');
  )";
  ASSERT_EQ(sqlite3_exec(older, imports, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(older);
  sqlite3_close(older);
  { journal::db upgraded = writer(site); }
  journal::db d = reader(site);
  std::vector<std::string> run;
  sqlite3_trace_v2(journal::detail::connection_of(d).handle(), SQLITE_TRACE_STMT, keep_statement, &run);
  auto ats = [](const std::vector<journal::move_record>& moves) {
    std::vector<std::string> out;
    for (const journal::move_record& m : moves) out.push_back(m.at.substr(8, 5) + " " + std::to_string(*m.after));
    return out;
  };
  EXPECT_EQ(ats(moves_of(d, std::string("T1"))),
            (std::vector<std::string>{"23T14 7", "23T14 6", "23T16 10", "24T09 20"}));
  EXPECT_EQ(ats(moves_of(d, std::string("C1"))), (std::vector<std::string>{"23T16 4", "24T09 5"}));
  // 2026-12-24 and 2026-12-25 at 00:00 in the rows' +05:45.
  constexpr std::int64_t dec_24 = 1798049700, dec_25 = 1798136100;
  std::vector<journal::move_record> that_day;
  ASSERT_TRUE(journal::list_moves(d, std::string("T1"), [&](const journal::move_record& m) { that_day.push_back(m); },
                                  dec_24, dec_25));
  EXPECT_EQ(ats(that_day), (std::vector<std::string>{"24T09 20"}));
  // The last movement before the day is the first import's, after the sales.
  store::result<std::optional<std::int64_t>> level = journal::level_before(d, "T1", dec_24);
  ASSERT_TRUE(level);
  EXPECT_EQ(*level, std::optional<std::int64_t>(10));
  level = journal::level_before(d, "C1", dec_25);
  ASSERT_TRUE(level);
  EXPECT_EQ(*level, std::optional<std::int64_t>(5));
  sqlite3_trace_v2(journal::detail::connection_of(d).handle(), 0, nullptr, nullptr);
  // Every edit is read, on the edits' own index, since an edit may have changed a code into this one.
  expect_indexed(d, run, "SCAN moves USING INDEX moves_edits");
}

TEST_F(journal_schema_test, version_9_keeps_every_check_of_a_columns_values_also_for_a_connection_open_before) {
  sqlite3* older = journal_of_version(site, 8);
  { journal::db upgraded = writer(site); }
  EXPECT_EQ(stored(site, "PRAGMA integrity_check"), "ok");
  // An IN list in a CHECK is filled again for every row a statement writes; the outbox is written a row an invoice.
  EXPECT_EQ(stored(site, "SELECT group_concat(name) FROM sqlite_master WHERE sql LIKE '%CHECK (% IN (%' AND "
                         "name <> 'cbms_outbox'"),
            "");
  const struct {
    const char* sql;
    bool allowed;
  } writes[] = {
      {"INSERT INTO moves (at, operator, code, reason, state) VALUES ('t', 'u', x'54', 'gift', 'done')", false},
      {"INSERT INTO moves (at, operator, code, reason, state) VALUES ('t', 'u', x'54', 'import', 'maybe')", false},
      {"INSERT INTO moves (at, operator, code, reason, state) VALUES ('t', 'u', x'54', 'prices', 'pending')", true},
      {"UPDATE bills SET status = 'lost' WHERE id = 1", false},
      {"UPDATE bills SET status = 'interrupted' WHERE id = 1", true},
      {"INSERT INTO prints (bill, at, operator, copy, state) VALUES (1, 't', 'u', 0, 'lost')", false},
      {"INSERT INTO prints (bill, at, operator, copy, state) VALUES (1, 't', 'u', 0, 'failed')", true},
      {"INSERT INTO sync_marks VALUES ('notes', 1, 't')", false},
      {"INSERT INTO sync_marks VALUES ('credit_notes', 1, 't')", true},
      {"INSERT INTO imports (at, operator, size, digest, state) VALUES ('t', 'u', 0, 0, 'done ')", false},
      {"INSERT INTO imports (at, operator, size, digest, state) VALUES ('t', 'u', 0, 0, 'done')", true},
  };
  // Each write is tried and rolled back, by the connection from before and by a new one.
  auto tried = [](sqlite3* db, const char* sql) {
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    bool ran = sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    return ran;
  };
  journal::db d = writer(site);
  for (const auto& w : writes) {
    EXPECT_EQ(tried(older, w.sql), w.allowed) << w.sql;
    EXPECT_EQ(tried(journal::detail::connection_of(d).handle(), w.sql), w.allowed) << w.sql;
  }
  sqlite3_close(older);
}

TEST_F(journal_schema_test, the_open_periods_figures_read_only_the_lines_no_close_holds) {
  whole_bill(site, tea, {1, 2});
  {
    journal::db d = writer(site);
    ASSERT_TRUE(journal::close_period(d, "owner", [](const journal::close_record&) { return std::string("Z"); }));
  }
  whole_bill(site, tea, {3});
  journal::db d = writer(site);
  std::vector<std::string> run;
  sqlite3_trace_v2(journal::detail::connection_of(d).handle(), SQLITE_TRACE_STMT, keep_statement, &run);
  store::result<journal::figures> x = journal::open_period(d);
  sqlite3_trace_v2(journal::detail::connection_of(d).handle(), 0, nullptr, nullptr);
  ASSERT_TRUE(x) << x.message;
  EXPECT_EQ(x->lines, 1);
  ASSERT_FALSE(run.empty());
  // The period asks each open bill's liveness of a function it holds only while it reads.
  sqlite3* c = journal::detail::connection_of(d).handle();
  auto none_alive = [](sqlite3_context* ctx, int, sqlite3_value**) { sqlite3_result_int(ctx, 0); };
  ASSERT_EQ(sqlite3_create_function_v2(c, "live_bill", 1, SQLITE_UTF8, nullptr, none_alive, nullptr, nullptr, nullptr),
            SQLITE_OK);
  // Whatever the tables are called in the statement, a scan goes over an index
  // of what is still open or pending, or over rows a statement made itself
  // (a WITH's, a subquery's), or over the closes, one a day, from the last.
  for (const std::string& sql : run) {
    journal::sql::statement plan(journal::detail::connection_of(d), "EXPLAIN QUERY PLAN " + sql);
    ASSERT_TRUE(plan.ok()) << sql;
    while (plan.row()) {
      const std::string step = plan.bytes(3);
      if (step.rfind("SCAN ", 0) != 0 || step == "SCAN later" || step.rfind("SCAN (subquery", 0) == 0 ||
          step == "SCAN closes")
        continue;
      EXPECT_TRUE(step.find("_unclosed") != std::string::npos || step.find("bills_open") != std::string::npos ||
                  step.find("moves_pending") != std::string::npos)
          << step << " in " << sql;
    }
  }
}

TEST_F(journal_schema_test, an_import_leaves_its_connection_checking_every_value_again) {
  store::record cake = make_record("Cake", "K1", 4.f, 3);
  journal::db d = writer(site);
  sqlite3* c = journal::detail::connection_of(d).handle();
  const char* bad = "INSERT INTO moves (at, operator, code, reason, state) VALUES ('t', 'u', x'54', 'gift', 'done')";
  // Recorded, and given up half way: the connection checks what it writes afterwards either way.
  for (bool gives_up : {false, true}) {
    SCOPED_TRACE(gives_up ? "given up" : "recorded");
    store::result<journal::import_intent> intent = journal::begin_import(d, "user", 28, 1, {});
    ASSERT_TRUE(intent);
    const bool imported = journal::finish_import(d, *intent, [&](const std::function<bool(const journal::move&)>& put) {
      return put({journal::reason::import, till::journal_item(cake), std::nullopt}) && !gives_up;
    }).done();
    EXPECT_EQ(imported, !gives_up);
    EXPECT_NE(sqlite3_exec(c, bad, nullptr, nullptr, nullptr), SQLITE_OK);
  }
  EXPECT_EQ(stored(site, "SELECT count(*) FROM moves WHERE reason = 'import' AND state = 'done'"), "1");
  EXPECT_EQ(stored(site, "PRAGMA integrity_check"), "ok");
}

TEST_F(journal_schema_test, the_writes_of_a_bill_and_of_a_change_find_every_row_by_an_index) {
  // A journal of some size, so that a scan would show in the plan as it would in the time.
  whole_bill(site, tea, {1, 2});
  journal::db d = writer(site);
  std::vector<std::string> run;
  sqlite3_trace_v2(journal::detail::connection_of(d).handle(), SQLITE_TRACE_STMT, keep_statement, &run);
  {
    journal::bill_writer bill("user");
    ASSERT_TRUE(bill_line(bill, d, tea, 3));
    ASSERT_TRUE(bill_line(bill, d, tea, -1));
    store::record after = tea;
    after.quantity -= 2;
    ASSERT_TRUE(bill.begin_line(d, till::journal_item(tea), till::journal_item(after), 2, 250));
    bill.drop_line(d);
    ASSERT_TRUE(bill.end(d));
  }
  store::record cake = make_record("Cake", "K1", 4.f, 3);
  store::result<journal::pending> p = journal::begin_change(d, "user", {{journal::reason::add, std::nullopt, till::journal_item(cake)}});
  ASSERT_TRUE(p);
  ASSERT_TRUE(journal::finish_change(d, *p));
  store::result<journal::import_intent> intent = journal::begin_import(d, "user", 28, 1, {});
  ASSERT_TRUE(intent);
  ASSERT_TRUE(journal::finish_import(d, *intent, [&](const std::function<bool(const journal::move&)>& put) {
    return put({journal::reason::import, till::journal_item(cake), std::nullopt});
  }));
  ASSERT_TRUE(journal::settle(d, {[](std::string_view) { return std::nullopt; }, {}}));
  sqlite3_trace_v2(journal::detail::connection_of(d).handle(), 0, nullptr, nullptr);
  expect_indexed(d, run);
}

}  // namespace
}  // namespace cafe_test
