// The companion commands run as processes against the sqlite3 shell doing the
// same work on the same files: each report against its query, the item import
// against the shell's .import of the same CSV, with each command's peak memory.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "journal/sqlite.h"
#include "store/items.h"
#include "store/record.h"
#include "tests/bench/bench.h"
#include "text/zone.h"

namespace bench {
namespace {

namespace fs = std::filesystem;

constexpr double report_goal_ratio = 1.5;
constexpr double import_goal_ratio = 3.0;
constexpr double import_memory_goal = 2.0;
constexpr long report_memory_goal_kib = 32L * 1024;
// A close works on a copy, so that every run has the same period to close.
constexpr const char* close_dir = "close-copy";

// The bills of the open period and their recorded lines, as x and close gather them.
constexpr const char* period_lines =
    "FROM bills b JOIN lines l ON l.bill = b.id JOIN moves m ON m.id = l.move "
    "WHERE b.number IS NOT NULL AND l.z IS NULL AND b.status <> 'open' AND m.state = 'done'";

std::string x_sql() {
  return std::string("SELECT count(DISTINCT b.id), min(b.number), max(b.number), sum(b.status = 'interrupted'), "
                     "count(*), sum(l.quantity < 0), IFNULL(sum(l.amount) FILTER (WHERE l.quantity < 0), 0), "
                     "sum(l.amount) ") +
         period_lines + ";\nSELECT l.code, max(l.name), sum(l.quantity), sum(l.amount) " + period_lines +
         " GROUP BY l.code ORDER BY l.code;\n";
}

std::string close_sql() {
  return "BEGIN IMMEDIATE;\n" + x_sql() +
         "INSERT INTO closes (number, at, operator, opened_from, bills, first_bill, last_bill, interrupted, lines, "
         "returns, returns_amount, total, still_open, text) SELECT IFNULL((SELECT max(number) FROM closes), 0) + 1, "
         "datetime('now'), 'bench', min(b.opened), count(DISTINCT b.id), min(b.number), max(b.number), 0, count(*), "
         "sum(l.quantity < 0), IFNULL(sum(l.amount) FILTER (WHERE l.quantity < 0), 0), sum(l.amount), 0, '' " +
         period_lines +
         ";\nINSERT INTO close_items (z, code, name, quantity, amount) SELECT (SELECT max(number) FROM closes), "
         "l.code, max(l.name), sum(l.quantity), sum(l.amount) " +
         period_lines +
         " GROUP BY l.code;\nUPDATE bills SET z = (SELECT max(number) FROM closes) "
         "WHERE id IN (SELECT bill FROM lines WHERE z IS NULL) AND number IS NOT NULL AND status <> 'open';\n"
         "UPDATE lines SET z = (SELECT max(number) FROM closes) WHERE z IS NULL AND "
         "bill IN (SELECT id FROM bills WHERE z = (SELECT max(number) FROM closes));\nCOMMIT;\n";
}

constexpr const char* z_sql =
    "SELECT number, at, operator, bills, total, text FROM closes ORDER BY number DESC LIMIT 1;\n"
    "SELECT code, name, quantity, amount FROM close_items WHERE z = (SELECT max(number) FROM closes) ORDER BY code;\n";

constexpr const char* journal_sql =
    ".mode csv\n.headers on\n"
    "SELECT b.number, b.opened, IFNULL(b.closed, ''), b.operator, b.status, b.z, count(m.id), "
    "IFNULL(sum(l.amount) FILTER (WHERE m.id IS NOT NULL), 0) FROM bills b LEFT JOIN lines l ON l.bill = b.id "
    "LEFT JOIN moves m ON m.id = l.move AND m.state = 'done' WHERE b.number IS NOT NULL "
    "GROUP BY b.id ORDER BY b.number;\n";

constexpr const char* moves_sql =
    ".mode csv\n.headers on\n"
    "SELECT m.at, m.operator, m.code, m.reason, m.before, m.after, b.number, m.before_item, m.after_item "
    "FROM moves m LEFT JOIN bills b ON b.id = m.bill WHERE m.state = 'done' ORDER BY m.id;\n";

// One day's bills, as the shell finds them on bills_opened by the day's text (told to: the planner
// would rather walk the numbers).
std::string journal_day_sql(const std::string& day, const std::string& next) {
  return ".mode csv\n.headers on\n"
         "SELECT b.number, b.opened, IFNULL(b.closed, ''), b.operator, b.status, b.z, count(m.id), "
         "IFNULL(sum(l.amount) FILTER (WHERE m.id IS NOT NULL), 0) FROM bills b INDEXED BY bills_opened "
         "LEFT JOIN lines l ON l.bill = b.id LEFT JOIN moves m ON m.id = l.move AND m.state = 'done' "
         "WHERE b.number IS NOT NULL AND b.opened >= '" +
         day + "' AND b.opened < '" + next + "' GROUP BY b.id ORDER BY b.number;\n";
}

// record.txt has no query of its own: its items in a table of the same file's rows.
constexpr const char* low_sql = "SELECT code, name, quantity FROM items WHERE quantity <= 5 ORDER BY quantity, code;\n";

void write_text(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out.flush()) fail(("cannot write " + path).c_str());
}

bool have_sqlite3() { return run_process({"sqlite3", "-version"}).status == 0; }

// The sqlite3 shell running a script on a database file.
process_run shell(const std::string& db, const std::string& script) {
  write_text("query.sql", script);
  process_run run = run_process({"sqlite3", "-batch", db}, "query.sql");
  if (run.status != 0) fail("the sqlite3 shell failed on the equivalent query");
  return run;
}

// The records of record.txt as a table, for the shell's side of low.
void items_table(const store::site& site, const std::string& db) {
  fs::remove(db);
  text::result<journal::sql::connection> c = journal::sql::connection::open(db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  store::result<std::vector<store::record>> all = store::read_all(site);
  if (!c || !all || !c->exec("CREATE TABLE items (code BLOB, name BLOB, rate INTEGER, quantity INTEGER)") ||
      !c->exec("BEGIN"))
    fail("cannot make the items table");
  journal::sql::statement insert(*c, "INSERT INTO items VALUES (?1, ?2, ?3, ?4)");
  for (const store::record& r : *all) {
    insert.reset();
    insert.bind_blob(1, store::code_of(r)).bind_blob(2, store::name_of(r)).bind(3, store::rate_cents(r));
    if (!insert.bind(4, std::int64_t{r.quantity}).run()) fail("cannot fill the items table");
  }
  if (!c->exec("COMMIT")) fail("cannot fill the items table");
}

struct report_case {
  const char* what;
  std::vector<std::string> args;
  std::string sql;
  bool on_copy;  // the close writes: it and its reprint work in close_dir
};

// A fresh copy of the working files for the close.
void copy_for_close() {
  fs::remove_all(close_dir);
  fs::create_directory(close_dir);
  for (const char* f : {"sales.db", "record.txt", "cafe.conf"}) fs::copy_file(f, fs::path(close_dir) / f);
}

// Medians of the command and of the shell, taken in turns after a warm-up
// round, and the command's largest peak memory. A quick command is run more
// often than runs, until each side has had about half a second: a few runs of
// a few milliseconds tell this machine's moods, not the command's time.
struct measured {
  double command = 0;
  double reference = 0;
  long peak_kib = 0;
};
measured in_turns(int runs, const std::function<process_run()>& command, const std::function<process_run()>& reference,
                  const std::function<void()>& before = {}) {
  constexpr double enough_seconds = 0.5;
  constexpr int most_runs = 200;
  std::vector<double> commands, references;
  double spent = 0;
  measured m;
  for (int i = 0; i <= runs || (spent < enough_seconds && i <= most_runs); ++i) {
    if (before) before();
    process_run c = command();
    // Without a reference the command's own result stays, for a reprint that reads it.
    if (before && reference) before();
    process_run r = reference ? reference() : process_run{};
    if (i == 0) continue;
    commands.push_back(c.seconds);
    references.push_back(r.seconds);
    spent += std::min(c.seconds, reference ? r.seconds : c.seconds);
    m.peak_kib = std::max(m.peak_kib, c.peak_kib);
  }
  m.command = median(commands);
  m.reference = median(references);
  return m;
}

void print_memory(const std::string& what, long peak_kib, long goal_kib, const char* goal) {
  std::printf("  %-40s %9.1f MiB  goal %s %.1f MiB%s\n", what.c_str(), static_cast<double>(peak_kib) / 1024, goal,
              static_cast<double>(goal_kib) / 1024, peak_kib <= goal_kib ? "" : "  MISSED");
}

void reports(const std::string& bin, bool shell_there, int runs) {
  const std::vector<report_case> cases = {
      {"x", {"x"}, x_sql(), false},
      {"close", {"close"}, close_sql(), true},
      {"z", {"z"}, z_sql, true},
      {"journal --csv", {"journal", "--csv"}, journal_sql, false},
      {"moves --csv", {"moves", "--csv"}, moves_sql, false},
      {"low", {"low"}, low_sql, false},
  };
  std::printf("\nEach report as a process against the sqlite3 shell's equivalent query on the same file,\n"
              "medians of %d runs or more (half a second's) after a warm-up; the peak memory is the command's largest\n",
              runs);
  if (!shell_there) std::printf("  (no sqlite3 on PATH: the reports are timed without a reference)\n");
  for (const report_case& r : cases) {
    std::vector<std::string> argv = {fs::absolute(bin).string()};
    argv.insert(argv.end(), r.args.begin(), r.args.end());
    const bool close = r.args[0] == "close";
    const std::string db = r.args[0] == "low" ? "items.db" : r.on_copy ? std::string(close_dir) + "/sales.db" : "sales.db";
    // The close is made on a fresh copy each time; its reprint reads the copy one close made.
    std::function<void()> before = close ? copy_for_close : std::function<void()>{};
    auto command = [&] {
      process_run run = run_process(argv, {}, {}, r.on_copy ? close_dir : "");
      if (run.status != 0) fail(("cafe-report " + r.args[0] + " failed").c_str());
      return run;
    };
    std::function<process_run()> reference;
    if (shell_there) reference = [&] { return shell(db, r.sql); };
    measured m = in_turns(runs, command, reference, before);
    if (shell_there)
      figure(std::string("cafe-report ") + r.what, m.command, "sqlite3", m.reference, report_goal_ratio);
    else
      std::printf("  %-40s %9.2f ms\n", (std::string("cafe-report ") + r.what).c_str(), m.command * 1e3);
    print_memory(std::string("  its peak memory"), m.peak_kib, report_memory_goal_kib, "<");
  }
  fs::remove_all(close_dir);
}

// The items of record.txt as CSV with every quantity moved by change, so that
// an import of it changes every item.
void changed_items_csv(const store::site& site, const std::string& path, int change) {
  store::result<std::vector<store::record>> all = store::read_all(site);
  if (!all) fail("cannot read record.txt");
  std::string text = "code,name,rate,quantity\n";
  char rate[32];
  for (const store::record& r : *all) {
    std::snprintf(rate, sizeof rate, "%.2f", static_cast<double>(r.rate));
    text.append(store::code_of(r)).append(",").append(store::name_of(r)).append(",").append(rate).append(",");
    text.append(std::to_string(r.quantity + change)).append("\n");
  }
  write_text(path, text);
}

void import(const store::site& site, const std::string& bin, bool shell_there, int items, int runs) {
  const std::string program = fs::absolute(bin).string();
  process_run exported = run_process({program, "export", "export.csv"});
  if (exported.status != 0) fail("cafe-items export failed");
  exported = run_process({program, "export", "export.csv"});
  changed_items_csv(site, "changed-1.csv", 1);
  changed_items_csv(site, "changed-2.csv", 2);
  // Every run takes in the other file, so each changes every item.
  int turn = 0;
  auto command = [&] {
    process_run run = run_process({program, "import", turn++ % 2 ? "changed-1.csv" : "changed-2.csv"});
    if (run.status != 0) fail("cafe-items import failed");
    return run;
  };
  std::function<process_run()> reference;
  if (shell_there) reference = [&] {
    fs::remove("import.db");
    return shell("import.db", "CREATE TABLE items (code, name, rate, quantity);\n.import --csv --skip 1 changed-1.csv items\n");
  };
  measured m = in_turns(runs, command, reference);
  std::printf("\nImporting %d changed items, medians of %d runs after a warm-up\n", items, runs);
  if (shell_there)
    figure("cafe-items import", m.command, "sqlite3", m.reference, import_goal_ratio);
  else
    std::printf("  (no sqlite3 on PATH)  cafe-items import %9.2f ms\n", m.command * 1e3);
  print_memory("  its peak memory, at most twice export's", m.peak_kib,
               static_cast<long>(import_memory_goal * static_cast<double>(exported.peak_kib)), "<=");
  for (const char* f : {"export.csv", "changed-1.csv", "changed-2.csv", "import.db", "query.sql"}) fs::remove(f);
}

}  // namespace

// One day of a journal that spans three years, against the shell's indexed
// query: a day costs its own bills, not the journal's.
void journal_day(const store::site& site, const std::string& bin, bool shell_there, int bills, int runs) {
  constexpr int days = 3 * 365;
  make_journal(site, bills, days);
  const std::int64_t now = static_cast<std::int64_t>(site.now());
  const text::date day = text::civil(text::zone{}, now - std::int64_t{days / 2} * 86400).day;
  const std::string from = text::iso_text(day);
  const std::string next = text::iso_text(text::ad_of_days(text::days_of(day) + 1));
  std::printf("\nOne day (%s) of %d closed bills over %d days\n", from.c_str(), bills, days);
  const std::vector<std::string> argv = {fs::absolute(bin).string(), "journal", "--csv", "--from", from, "--to", from};
  auto command = [&] {
    process_run run = run_process(argv);
    if (run.status != 0) fail("cafe-report journal --from --to failed");
    return run;
  };
  std::function<process_run()> reference;
  if (shell_there) reference = [&] { return shell("sales.db", journal_day_sql(from, next)); };
  measured m = in_turns(runs, command, reference);
  if (shell_there)
    figure("cafe-report journal --from DAY --to DAY", m.command, "sqlite3", m.reference, report_goal_ratio);
  else
    std::printf("  %-40s %9.2f ms\n", "cafe-report journal --from DAY --to DAY", m.command * 1e3);
  print_memory("  its peak memory", m.peak_kib, report_memory_goal_kib, "<");
}

void tool_times(const store::site& site, const binaries& bin, int items, int bills, int runs) {
  write_records(store::data_name, items);
  make_journal(site, bills);
  bool shell_there = have_sqlite3();
  if (shell_there) items_table(site, "items.db");
  std::printf("\nThe companion commands with %d items and %d closed bills\n", items, bills);
  reports(bin.report, shell_there, runs);
  import(site, bin.items, shell_there, items, runs);
  journal_day(site, bin.report, shell_there, bills, runs);
  fs::remove("items.db");
  remove_journal(site);
  fs::remove(store::data_name);
}

}  // namespace bench
