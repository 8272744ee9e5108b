// The owner's pages: today's of a shop that never closed, alone and under 16
// clients while a counter sells; each page built as the server builds it for
// a request, at a journal of many bills; then the real server, its memory
// while pages are fetched in a loop, and four clients at 200 requests a
// second between them.
#include <httplib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "journal/internal.h"
#include "journal/journal.h"
#include "web/serve.h"
#include "tests/bench/bench.h"

extern char** environ;

namespace bench {
namespace {

constexpr double page_goal_seconds = 0.1;
constexpr long memory_goal_kib = 64L * 1024;
// Flat: what the loop's second half adds to the first's is noise, not a leak.
constexpr long growth_goal_kib = 4L * 1024;
constexpr int clients = 4;
constexpr int rate_per_client = 50;
constexpr int journal_days = 3 * 365;
// 300 bills a day for a year.
constexpr int load_year_bills = 300 * 365;

const std::vector<std::string> pages = {"/", "/days", "/items", "/item?code=0001", "/closes", "/z"};

// A server started as the owner starts it; its first line gives the address.
struct server {
  pid_t pid = -1;
  int port = 0;
  std::string key;
};

server start_server(const std::string& report_bin) {
  int out[2];
  if (::pipe(out) != 0) fail("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::vector<char*> argv = {const_cast<char*>(report_bin.c_str()), const_cast<char*>("serve"),
                             const_cast<char*>("--port"), const_cast<char*>("0"), nullptr};
  server s;
  if (posix_spawn(&s.pid, report_bin.c_str(), &actions, nullptr, argv.data(), environ) != 0) fail("cannot start serve");
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  std::string line;
  char c;
  while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;
  ::close(out[0]);
  std::size_t colon = line.rfind(':');
  std::size_t key = line.find("key=");
  if (colon == std::string::npos || key == std::string::npos) fail(("serve said: " + line).c_str());
  s.port = std::stoi(line.substr(colon + 1));
  s.key = line.substr(key + 4);
  return s;
}

// The server's resident memory now and at its peak, in KiB.
std::pair<long, long> memory_of(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  long now = 0, peak = 0;
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) now = std::stol(line.substr(6));
    if (line.rfind("VmHWM:", 0) == 0) peak = std::stol(line.substr(6));
  }
  return {now, peak};
}

// The bench's journal (see make_journal) with a close a day, for /closes and
// /z to show, and everything before today in the last of them, so that the
// open period is today's as in a cafe.
void owner_journal(const store::site& site, int bills, int days) {
  make_journal(site, bills, days);
  store::result<journal::db> d = journal::open_for_write(site);
  std::string n = std::to_string(days);
  std::string sql =
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + n + ") "
      "INSERT INTO closes (number, at, operator, opened_from, bills, first_bill, last_bill, interrupted, "
      "lines, returns, returns_amount, total, still_open, text) "
      "SELECT i, datetime('now', (i - " + n + ") || ' days'), 'bench', '', 900, 1, 900, 0, 2700, 0, 0, 675000, 0, "
      "'ZEM CAFE' || char(10) || 'Z ' || i FROM n;"
      "UPDATE bills SET z = " + n + " WHERE opened < substr(strftime('%Y-%m-%dT%H:%M:%S', 'now', 'localtime'), 1, 10);"
      "UPDATE lines SET z = " + n + " WHERE bill IN (SELECT id FROM bills WHERE z = " + n + ");";
  if (!d || !journal::detail::connection_of(*d).exec(sql.c_str()))
    fail(("cannot add the closes: " + (d ? d->error() : d.message)).c_str());
}

bool fetched(httplib::Client& client, const server& s, const std::string& page) {
  httplib::Headers cookie = {{"Cookie", web::key_cookie + "=" + s.key}};
  httplib::Result r = client.Get(page, cookie);
  return r && r->status == 200;
}

// A counter that sells bills of one line, as a copy of the journal's first, from bill number after on.
journal::db opened_for_write(const store::site& site) {
  store::result<journal::db> d = journal::open_for_write(site);
  if (!d) fail("cannot open sales.db");
  return std::move(*d);
}

class seller {
 public:
  seller(const store::site& site, std::int64_t after) : next_(after), counter_(opened_for_write(site)) {}
  void sell() {
    ++next_;
    std::int64_t move = 3 * next_;  // past every movement make_journal wrote
    bill_.reset();
    move_.reset();
    line_.reset();
    if (!bill_.bind(1, next_).run() || !move_.bind(1, next_).bind(2, move).run() ||
        !line_.bind(1, next_).bind(2, move).run())
      fail(("cannot sell: " + counter_.error()).c_str());
  }

 private:
  std::int64_t next_;
  journal::db counter_;
  journal::sql::connection& c_ = journal::detail::connection_of(counter_);
  journal::sql::statement bill_{c_,
                                "INSERT INTO bills (id, number, opened, closed, operator, status) "
                                "SELECT ?1, ?1, opened, closed, operator, 'closed' FROM bills WHERE id = 1"};
  journal::sql::statement move_{c_,
                                "INSERT INTO moves (id, at, operator, code, reason, before, after, bill, before_item, "
                                "after_item, state) SELECT ?2, at, operator, code, reason, before, after, ?1, before_item, "
                                "after_item, 'done' FROM moves WHERE id = 1"};
  journal::sql::statement line_{c_,
                                "INSERT INTO lines (bill, serial, move, code, name, rate, quantity, amount) "
                                "SELECT ?1, 1, ?2, code, name, rate, quantity, amount FROM lines WHERE move = 1"};
};

// Today's page of a shop that never closed: every bill of the journal is in
// the open period its X shows, read as the server reads it, through what it
// keeps; between two loads a counter sells a bill of one line.
void unclosed_times(const store::site& site, seller& counter, int bills, int runs) {
  web::owner::shop shop;
  shop.site = site;
  web::kept memory;
  std::vector<double> times;
  double first = 0;
  for (int i = 0; i < runs + 1; ++i) {
    if (i > 0) counter.sell();
    shop.now = site.now();
    double t = seconds_of([&] {
      web::answer a = web::answer_to("k", "GET", "/", web::key_cookie + "=k", shop, {}, &memory);
      if (a.status != 200) fail(("page /: " + a.body).c_str());
    });
    if (i == 0) first = t;
    else times.push_back(t);
  }
  double m = median(times);
  std::printf("\nToday's page with all %d bills in the open period (no close ever), as the server keeps it:\n"
              "  the first load (as the server does at its start) %.2f ms, then a bill sold before each load,\n"
              "  median of %d runs\n"
              "  %-40s %9.2f ms  goal <= %.0f ms%s\n",
              bills, first * 1e3, runs, "/", m * 1e3, page_goal_seconds * 1e3, m <= page_goal_seconds ? "" : "  MISSED");
}

struct load_result {
  int answered = 0, failed = 0;
  double rate = 0;  // answers a second
  long slowest_us = 0;
  long before = 0, after = 0, peak = 0;  // resident KiB a quarter of the way in, at the end, at the peak
};

// Clients, each paced to rate requests a second, for seconds, each page in
// turn; with sell, a counter sells a bill each second meanwhile.
load_result paced_load(const server& s, int client_count, int rate, int seconds, const std::vector<std::string>& load_pages,
                       const std::function<void()>& sell = {}) {
  std::atomic<int> answered = 0, failed = 0;
  std::atomic<long> slowest_us = 0;
  // Flat once warm: the memory a quarter of the way in against the end's,
  // after every worker has built every page.
  std::atomic<long> before = 0;
  std::vector<std::thread> threads;
  auto start = std::chrono::steady_clock::now();
  auto end = start + std::chrono::seconds(seconds);
  threads.emplace_back([&] {
    std::this_thread::sleep_until(start + std::chrono::milliseconds(seconds * 250));
    before = memory_of(s.pid).first;
  });
  if (sell) {
    threads.emplace_back([&] {
      // A busy counter: a bill a second.
      for (auto next = start; next < end; next += std::chrono::seconds(1)) {
        std::this_thread::sleep_until(next);
        sell();
      }
    });
  }
  for (int c = 0; c < client_count; ++c) {
    threads.emplace_back([&, c] {
      httplib::Client client("127.0.0.1", s.port);
      auto next = start;
      const auto gap = std::chrono::microseconds(1'000'000 / rate);
      for (int i = 0; i < seconds * rate; ++i) {
        std::this_thread::sleep_until(next);
        next += gap;
        auto sent = std::chrono::steady_clock::now();
        bool ok = fetched(client, s, load_pages[static_cast<std::size_t>(i + c) % load_pages.size()]);
        long us = static_cast<long>(
            std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - sent).count());
        for (long seen = slowest_us; us > seen && !slowest_us.compare_exchange_weak(seen, us);) {
        }
        (ok ? answered : failed) += 1;
      }
    });
  }
  for (std::thread& t : threads) t.join();
  double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  load_result out;
  out.answered = answered;
  out.failed = failed;
  out.rate = answered / took;
  out.slowest_us = slowest_us;
  out.before = before;
  std::tie(out.after, out.peak) = memory_of(s.pid);
  return out;
}

void stop_server(const server& s) {
  ::kill(s.pid, SIGTERM);
  int status = 0;
  ::waitpid(s.pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::printf("  the server did not end with status 0 on SIGTERM\n");
}

// The real server on the journal of a shop that never closed, under the
// owner's and staff's phones at once while a counter sells.
void unclosed_load(const std::string& report_bin, seller& counter, int bills, int seconds) {
  constexpr int phones = 16, rate = 5;
  server s = start_server(report_bin);
  load_result r = paced_load(s, phones, rate, seconds, {"/"}, [&] { counter.sell(); });
  bool met = r.failed == 0 && r.rate >= 0.95 * phones * rate;
  std::printf("\n%d clients at %d loads of / a second each for %d s, all %d bills in the open period, a bill sold\n"
              "  each second: %d answered, %d failed, %.0f a second, slowest %.1f ms  goal: none failed, none behind  %s\n",
              phones, rate, seconds, bills, r.answered, r.failed, r.rate, static_cast<double>(r.slowest_us) / 1e3,
              verdict(met));
  stop_server(s);
}

}  // namespace

void page_times(const store::site& site, const std::string& report_bin, int bills, int runs, int load_seconds) {
  make_journal(site, bills, journal_days);
  {
    seller counter(site, bills);
    unclosed_times(site, counter, bills, runs);
    unclosed_load(report_bin, counter, bills, load_seconds);
  }
  owner_journal(site, bills, journal_days);
  std::printf("\nEach owner's page built as for a request (the journal opened, the page made) at %d bills over %d days,\n"
              "medians of %d runs\n",
              bills, journal_days, runs);
  web::owner::shop shop;
  shop.site = site;
  for (const std::string& page : pages) {
    std::vector<double> times;
    std::size_t size = 0;
    for (int i = 0; i < runs + 1; ++i) {
      shop.now = site.now();
      double t = seconds_of([&] {
        web::answer a = web::answer_to("k", "GET", page, web::key_cookie + "=k", shop);
        if (a.status != 200 && !(page == "/z" && a.status == 404)) fail(("page " + page + ": " + a.body).c_str());
        size = a.body.size();
      });
      if (i > 0) times.push_back(t);  // the first warms the page cache
    }
    double m = median(times);
    std::printf("  %-40s %9.2f ms  %7zu bytes  goal <= %.0f ms%s\n", page.c_str(), m * 1e3, size,
                page_goal_seconds * 1e3, m <= page_goal_seconds ? "" : "  MISSED");
  }

  server s = start_server(report_bin);
  {
    httplib::Client client("127.0.0.1", s.port);
    int rounds = std::max(20, runs * 4);
    int failed = 0;
    long half = 0;
    for (int i = 0; i < rounds; ++i) {
      for (const std::string& page : pages) failed += fetched(client, s, page) ? 0 : 1;
      if (i == rounds / 2) half = memory_of(s.pid).first;
    }
    auto [now, peak] = memory_of(s.pid);
    bool met = failed == 0 && peak < memory_goal_kib && now - half < growth_goal_kib;
    std::printf("\nThe server fetched %d times in a loop: %d failed; resident %ld KiB at half-way, %ld KiB at the end,\n"
                "  peak %ld KiB  goal: none failed, peak < %ld KiB, growth < %ld KiB  %s\n",
                rounds * static_cast<int>(pages.size()), failed, half, now, peak, memory_goal_kib, growth_goal_kib,
                verdict(met));
  }
  ::kill(s.pid, SIGTERM);
  ::waitpid(s.pid, nullptr, 0);
  // The load on a cafe's first year: four clients cannot each wait for a page
  // of three years every 20 ms, so the year's pages stand for the load alone.
  const int load_bills = std::min(bills, load_year_bills);
  owner_journal(site, load_bills, 365);
  s = start_server(report_bin);
  load_result r = paced_load(s, clients, rate_per_client, load_seconds, pages);
  bool met = r.failed == 0 && r.rate >= 0.95 * clients * rate_per_client && r.peak < memory_goal_kib &&
             r.after - r.before < growth_goal_kib;
  std::printf("\n%d clients at %d requests a second each for %d s, at %d bills over a year: %d answered, %d failed,\n"
              "  %.0f a second, slowest %.1f ms; resident %ld KiB a quarter of the way in, %ld KiB at the end,\n"
              "  peak %ld KiB  %s\n",
              clients, rate_per_client, load_seconds, load_bills, r.answered, r.failed, r.rate,
              static_cast<double>(r.slowest_us) / 1e3, r.before, r.after, r.peak, verdict(met));
  stop_server(s);
  remove_journal(site);
}

}  // namespace bench
