// A bill line through the real bill screen, from the Enter of its quantity to
// the line drawn, against its floor of two syncs (one record written and
// synced, one one-row commit of SQLite in WAL with synchronous=FULL) taken in
// the same run on the same disk; and four counters billing at once against one.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "console/console.h"
#include "journal/internal.h"
#include "journal/journal.h"
#include "journal/sqlite.h"
#include "screens/screens.h"
#include "store/items.h"
#include "store/record.h"
#include "tests/bench/bench.h"
#include "tests/bench/scripted_terminal.h"
#include "till/till.h"

namespace bench {
namespace {

namespace fs = std::filesystem;
using clock_type = scripted_terminal::clock_type;

constexpr double line_goal_ratio = 1.5;
constexpr double counters_goal_ratio = 3.0;
constexpr double lock_bound_share = 0.8;
constexpr int counters = 4;

// The floor of a line: one record written and synced in a file of its own
// beside record.txt, and one row committed to a database of its own in WAL with synchronous=FULL.
class line_floor {
 public:
  line_floor() {
    fs::remove("floor.db");
    fs::remove("floor.db-wal");
    if (auto opened = journal::sql::connection::open("floor.db", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE))
      db_ = std::move(*opened);
    if (!db_ || !db_->exec("PRAGMA journal_mode = WAL") || !db_->exec("PRAGMA synchronous = FULL") ||
        !db_->exec("CREATE TABLE t (x INTEGER)"))
      fail("cannot make the floor's database");
    fd_ = ::open("floor.dat", O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd_ < 0) fail("cannot make the floor's record file");
  }
  line_floor(const line_floor&) = delete;
  line_floor& operator=(const line_floor&) = delete;
  ~line_floor() {
    ::close(fd_);
    fs::remove("floor.dat");
  }

  void once() {
    auto start = clock_type::now();
    if (::pwrite(fd_, bytes_, sizeof bytes_, 0) != static_cast<ssize_t>(sizeof bytes_) || ::fsync(fd_) != 0)
      fail("cannot write the floor's record");
    if (!db_->exec("INSERT INTO t VALUES (1)")) fail("cannot commit the floor's row");
    times.push_back(std::chrono::duration<double>(clock_type::now() - start).count());
  }
  std::vector<double> times;

 private:
  std::optional<journal::sql::connection> db_;
  int fd_ = -1;
  unsigned char bytes_[store::record_size] = {};
};

// The keys of a bill of lines of code, one each, ended; then the key after the total.
std::vector<std::string> bill_keys(const std::string& code, int lines) {
  std::vector<std::string> bursts;
  for (int i = 0; i < lines; ++i) {
    bursts.push_back(code + "\r");
    bursts.push_back("1\r");
  }
  bursts.push_back("end\r");
  bursts.push_back("x");
  return bursts;
}

// Enter of line i's quantity to the wait for the next code, the line drawn.
double line_seconds(const scripted_terminal& term, int i) {
  size_t quantity = 2 * static_cast<size_t>(i) + 1;
  const scripted_terminal::wait* drawn = term.first_wait_for(quantity + 1);
  if (!drawn) fail("the bill screen took its keys otherwise than scripted");
  return std::chrono::duration<double>(drawn->at - term.handed(quantity)).count();
}

// The stock of these items together: what the bills lowered it by tells that every line was taken.
std::int64_t stock_of(const store::site& site, const std::vector<std::string>& codes) {
  std::int64_t total = 0;
  for (const std::string& code : codes) {
    store::result<store::record> found = store::find(site, code);
    if (!found) fail("a billed item is not in record.txt");
    total += found->quantity;
  }
  return total;
}

// The bill screen playing the terminal's keys; with tables, table service as `tables = 10` sets it.
void take_bill(const store::site& site, scripted_terminal& term, std::optional<int> tables = std::nullopt) {
  console::attach(term);
  console::clear_screen();
  till::till bench_till(site, "bench");
  screens::counter at{bench_till, {}, {}};
  at.tables = tables;
  screens::bill(at);
  console::detach();
}

// The keys of table 5's tab of lines of code, each with its quantity on the line, then send.
std::vector<std::string> tab_keys(const std::string& code, int lines) {
  std::vector<std::string> bursts = {"5\r"};
  for (int i = 0; i < lines; ++i) bursts.push_back(code + " 1\r");
  bursts.push_back("send\r");
  return bursts;
}

}  // namespace

// The median line of a table's open tab, its first left out, and its floor: as one_bill_line.
std::pair<double, double> one_tab_line(const store::site& site, const std::string& code, int runs) {
  line_floor floor;
  scripted_terminal term(tab_keys(code, runs + 1), false, [&](size_t next_burst) {
    if (next_burst >= 2) floor.once();
  });
  std::int64_t stock = stock_of(site, {code});
  take_bill(site, term, 10);
  if (stock_of(site, {code}) != stock - (runs + 1)) fail("the tab did not take every line");
  std::vector<double> lines;
  // Line i is burst i + 1, its Enter to the wait for the next.
  for (int i = 1; i <= runs; ++i) {
    const scripted_terminal::wait* drawn = term.first_wait_for(static_cast<size_t>(i) + 2);
    if (!drawn) fail("the tab took its keys otherwise than scripted");
    lines.push_back(std::chrono::duration<double>(drawn->at - term.handed(static_cast<size_t>(i) + 1)).count());
  }
  return {median(lines), median(floor.times)};
}

// The median line of a bill, the first (it opens the journal and finds the item) left out, and its floor.
std::pair<double, double> one_bill_line(const store::site& site, const std::string& code, int runs) {
  line_floor floor;
  // Once per line, while the screen waits for the next code: between two lines, never inside one.
  scripted_terminal term(bill_keys(code, runs + 1), false, [&](size_t next_burst) {
    if (next_burst % 2 == 0) floor.once();
  });
  std::int64_t stock = stock_of(site, {code});
  take_bill(site, term);
  if (stock_of(site, {code}) != stock - (runs + 1)) fail("the bill screen did not take every line");
  std::vector<double> lines;
  for (int i = 1; i <= runs; ++i) lines.push_back(line_seconds(term, i));
  return {median(lines), median(floor.times)};
}

namespace {

struct billing_span {
  double from = 0;  // seconds on the steady clock, shared by every process of the machine
  double to = 0;
  int lines = 0;
  double median_line = 0;  // Enter of the quantity to the line drawn
};

double on_clock(clock_type::time_point t) { return std::chrono::duration<double>(t.time_since_epoch()).count(); }

struct billing {
  double per_second = 0;   // all the lines but each counter's first, from the first to the last
  double median_line = 0;  // the counters' median lines, the median of them
};

// Counters billing at once, each a bill of lines of its own code in its own process.
billing counters_billing(const store::site& site, int processes, int lines) {
  int go[2];
  int spans[2];
  if (::pipe(go) != 0 || ::pipe(spans) != 0) fail("cannot make the counters' pipes");
  std::vector<std::string> codes;
  codes.reserve(static_cast<size_t>(processes));
  for (int k = 0; k < processes; ++k) codes.push_back(code_for(k));
  std::int64_t stock = stock_of(site, codes);
  std::vector<pid_t> pids;
  for (int k = 0; k < processes; ++k) {
    pid_t pid = ::fork();
    if (pid < 0) fail("cannot fork a counter");
    if (pid == 0) {
      ::close(go[1]);
      char none;
      // Every counter starts when the last one is ready.
      if (::read(go[0], &none, 1) != 0) _exit(1);
      scripted_terminal term(bill_keys(codes[static_cast<size_t>(k)], lines), false);
      take_bill(site, term);
      const scripted_terminal::wait* last = term.first_wait_for(2 * static_cast<size_t>(lines));
      if (!last) _exit(1);
      std::vector<double> each;
      for (int i = 1; i < lines; ++i) each.push_back(line_seconds(term, i));
      billing_span span{on_clock(term.handed(3)), on_clock(last->at), lines - 1, median(each)};
      _exit(::write(spans[1], &span, sizeof span) == static_cast<ssize_t>(sizeof span) ? 0 : 1);
    }
    pids.push_back(pid);
  }
  ::close(go[0]);
  ::close(go[1]);
  ::close(spans[1]);
  double from = 0, to = 0;
  int total = 0;
  std::vector<double> medians;
  for (pid_t pid : pids) {
    int status = 0;
    billing_span span;
    if (::read(spans[0], &span, sizeof span) != static_cast<ssize_t>(sizeof span)) fail("a counter gave no figures");
    from = total == 0 ? span.from : std::min(from, span.from);
    to = std::max(to, span.to);
    total += span.lines;
    medians.push_back(span.median_line);
    if (::waitpid(pid, &status, 0) != pid || status != 0) fail("a counter failed");
  }
  ::close(spans[0]);
  if (stock_of(site, codes) != stock - std::int64_t{processes} * lines) fail("the counters did not take every line");
  return {total / (to - from), median(medians)};
}

// How long a line holds record.txt's exclusive lock: the till's sale (the
// store's locked update with its journal rows at the item's remembered
// place) timed directly, as many times as a counter bills. The journal's
// checkpoints, now and then, hold the lock too. The till is gone before the
// next counter is forked, so no child inherits its connection.
std::vector<double> lock_holds(const store::site& site, int lines) {
  std::vector<double> holds;
  till::till bench_till(site, "bench");
  till::bill bill(bench_till);
  const std::string code = code_for(counters);
  for (int i = 0; i <= lines; ++i) {
    double took = seconds_of([&] {
      if (!bill.sell(code, 1).done()) fail("the till's sale failed");
    });
    // The first sale opens the journal and finds the item.
    if (i > 0) holds.push_back(took);
  }
  bill.end();
  return holds;
}

}  // namespace

void remove_journal(const store::site& site) {
  for (const char* f : {"sales.db", "sales.db-wal", "sales.db-shm"}) fs::remove(site.path(f));
}

void make_journal(const store::site& site, int bills, int days) {
  remove_journal(site);
  store::result<journal::db> sales = journal::open_for_write(site);
  if (!sales) fail("cannot make sales.db");
  journal::sql::connection& c = journal::detail::connection_of(*sales);
  store::record item{};
  store::set_field(item.name, "Item 1");
  store::set_field(item.code, "0001");
  item.rate = 2.5f;
  item.quantity = 100;
  store::record_bytes before = store::encode(item);
  item.quantity = 99;
  store::record_bytes after = store::encode(item);
  const std::string at = journal::now(site);
  // Bill i is opened (days - 1) * (bills - i) / bills days before now, the last one now.
  const std::string opened = "strftime('%Y-%m-%dT%H:%M:%S', ?5 - (?1 - i) * ?6, 'unixepoch', 'localtime') || ?7";
  const std::int64_t now = static_cast<std::int64_t>(site.now());
  const std::int64_t gap = bills > 0 ? std::int64_t{days - 1} * 86400 / bills : 0;
  const std::string offset = at.size() > 19 ? at.substr(19) : "";
  journal::sql::transaction t(c);
  journal::sql::statement fill_bills(c,
                                     "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?1) "
                                     "INSERT INTO bills (id, number, opened, closed, operator, status) "
                                     "SELECT i, i, " + opened + ", " + opened + ", 'bench', 'closed' FROM n");
  journal::sql::statement fill_moves(c,
                                     "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 3 * ?1 - 1) "
                                     "INSERT INTO moves (id, at, operator, code, reason, before, after, bill, "
                                     "before_item, after_item, state) "
                                     "SELECT i + 1, (SELECT opened FROM bills WHERE id = i / 3 + 1), 'bench', "
                                     "CAST(printf('%04d', i % 100) AS BLOB), 'sale', 100, 99, "
                                     "i / 3 + 1, ?3, ?4, 'done' FROM n");
  journal::sql::statement fill_lines(c,
                                     "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 3 * ?1 - 1) "
                                     "INSERT INTO lines (bill, serial, move, code, name, rate, quantity, amount) "
                                     "SELECT i / 3 + 1, i % 3 + 1, i + 1, CAST(printf('%04d', i % 100) AS BLOB), "
                                     "CAST('Item ' || (i % 100) AS BLOB), 250, 1, 250 FROM n");
  const std::string_view before_bytes(reinterpret_cast<const char*>(before.data()), before.size());
  const std::string_view after_bytes(reinterpret_cast<const char*>(after.data()), after.size());
  fill_bills.bind(1, std::int64_t{bills}).bind(5, now).bind(6, gap).bind(7, offset);
  fill_moves.bind(1, std::int64_t{bills}).bind_blob(3, before_bytes).bind_blob(4, after_bytes);
  fill_lines.bind(1, std::int64_t{bills});
  if (!t.ok() || (bills > 0 && (!fill_bills.run() || !fill_moves.run() || !fill_lines.run())) || !t.commit())
    fail(("cannot fill sales.db: " + sales->error()).c_str());
}

void line_times(const store::site& site, const std::vector<int>& items, const std::vector<int>& bills, int runs) {
  std::printf("\nA bill line through the bill screen (Enter of the quantity to the line drawn) against its floor\n"
              "(one record written and synced, and one one-row commit in WAL with synchronous=FULL),\n"
              "medians of %d lines, the floor taken between them\n",
              runs);
  for (int count : items) {
    write_records(store::data_name, count);
    for (int closed : bills) {
      make_journal(site, closed);
      auto [line, floor] = one_bill_line(site, code_for(count - 1), runs);
      figure(std::to_string(count) + " items, " + std::to_string(closed) + " closed bills", line, "floor", floor,
             line_goal_ratio);
      auto [tab_line, tab_floor] = one_tab_line(site, code_for(count - 1), runs);
      figure("  the same, a line on a table's tab", tab_line, "floor", tab_floor, line_goal_ratio);
    }
  }
  remove_journal(site);
  fs::remove("floor.db");
  fs::remove("floor.db-wal");
  fs::remove(store::data_name);
}

void counter_times(const store::site& site, int bills, int lines) {
  write_records(store::data_name, 100);
  make_journal(site, bills);
  // One counter, four, and the lock's hold time, taken in turn a few times so
  // that the disk's busy moments fall on all three alike: the medians are compared.
  constexpr int rounds = 3;
  std::vector<double> ones, fours, one_lines, four_lines, hold_means, hold_medians;
  for (int round = 0; round < rounds; ++round) {
    billing alone = counters_billing(site, 1, lines);
    billing together = counters_billing(site, counters, lines);
    ones.push_back(alone.per_second);
    fours.push_back(together.per_second);
    one_lines.push_back(alone.median_line);
    four_lines.push_back(together.median_line);
    std::vector<double> holds = lock_holds(site, lines);
    double mean = 0;
    for (double h : holds) mean += h / static_cast<double>(holds.size());
    hold_means.push_back(mean);
    hold_medians.push_back(median(holds));
  }
  const double one = median(ones);
  const double four = median(fours);
  const double hold = median(hold_means);
  double bound = 1 / hold;
  bool lock_bound = counters_goal_ratio * one > bound;
  bool met = lock_bound ? four >= lock_bound_share * bound : four >= counters_goal_ratio * one;
  std::printf("\nFour counters billing at once against one, %d lines each, with %d closed bills, medians of %d rounds\n",
              lines, bills, rounds);
  std::printf("  one counter                %9.0f lines/s  median line %.2f ms\n", one, median(one_lines) * 1e3);
  std::printf("  four counters              %9.0f lines/s  median line %.2f ms  %.2fx one\n", four,
              median(four_lines) * 1e3, four / one);
  std::printf("  the lock's hold time       %9.2f ms  mean (median %.2f ms), bound %.0f lines/s, four reach %.0f%% of it\n",
              hold * 1e3, median(hold_medians) * 1e3, bound, 100 * four / bound);
  if (lock_bound)
    std::printf("  goal >= %.0f%% of the bound (one counter is already a third of it)%s\n", lock_bound_share * 100,
                met ? "" : "  MISSED");
  else
    std::printf("  goal >= %.1fx one counter%s\n", counters_goal_ratio, met ? "" : "  MISSED");
  remove_journal(site);
  fs::remove(store::data_name);
}

}  // namespace bench
