#pragma once
// What the benchmark's parts share: timing, medians and the report's goal lines.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "store/site.h"

namespace bench {

inline double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

inline double seconds_of(const std::function<void()>& run) {
  auto start = std::chrono::steady_clock::now();
  run();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// "goal met" or a MISSED that stands out in the report.
inline const char* verdict(bool met) { return met ? "goal met" : "GOAL MISSED"; }

[[noreturn]] inline void fail(const char* what) {
  std::fprintf(stderr, "cafe_bench: %s\n", what);
  std::exit(1);
}

// One figure beside its floor or reference, MISSED when more than goal times
// it; true when met. Times in seconds.
inline bool figure(const std::string& what, double measured, const char* against, double reference, double goal) {
  double ratio = measured / reference;
  bool met = ratio <= goal;
  std::printf("  %-40s %9.2f ms  %-8s %9.2f ms  %6.2fx  goal <= %.1fx%s\n", what.c_str(), measured * 1e3, against,
              reference * 1e3, ratio, goal, met ? "" : "  MISSED");
  return met;
}

// Four base-62 digits: distinct for the first 62^4 (14,776,336) records.
std::string code_for(int i);
// A record.txt of count generated records, each code from code_for; the last
// one's rate and quantity are met by no record before it.
void write_records(const std::string& path, int count);

// A finished child process: how long it ran, its peak resident memory and its status.
struct process_run {
  double seconds = 0;
  long peak_kib = 0;
  int status = -1;
};
// Forks the helper that starts every command: first thing, while the benchmark is small.
void start_process_helper();
// Runs argv (looked up on PATH) in dir (empty: the current one) with standard
// input from in and standard output to out (empty: /dev/null, else relative
// to dir); standard error is the benchmark's.
process_run run_process(const std::vector<std::string>& argv, const std::string& in = {}, const std::string& out = {},
                        const std::string& dir = {});

// The item store's scans, deletion and writes against the plain file operations.
void store_times(const store::site& site, int records, int runs);

// A bill line through the real bill screen, for each size of record.txt and
// of the journal, against the floor of two syncs.
void line_times(const store::site& site, const std::vector<int>& items, const std::vector<int>& bills, int runs);
// The median line of a bill through the bill screen, the first (it opens the
// journal and finds the item) left out, and the floor of two syncs beside it.
std::pair<double, double> one_bill_line(const store::site& site, const std::string& code, int runs);
// The same of a line on a table's open tab (`tables` set, the code and quantity on one line).
std::pair<double, double> one_tab_line(const store::site& site, const std::string& code, int runs);
// Four counters billing at once against one alone, with a journal of that many bills.
void counter_times(const store::site& site, int bills, int lines);

// sales.db as the program makes it, filled in one transaction with closed
// bills of three lines, each with its stock movement, opened evenly over
// that many days up to now (all now for one day).
void make_journal(const store::site& site, int bills, int days = 1);
void remove_journal(const store::site& site);

// The companion commands measured.
struct binaries {
  std::string report;
  std::string items;
};
// Each report and the item import against the sqlite3 shell on the same
// files, with their peak memory, at that many items and closed bills.
void tool_times(const store::site& site, const binaries& bin, int items, int bills, int runs);
// cafe-sync push of that many closed bills into a PostgreSQL of its own, against psql's \copy of the same rows.
void sync_times(const std::string& sync_bin, const std::string& conf, int bills, int runs);

// cafe-cbms run --once posting that many pending invoices to a stand-in API
// of its own, and a bill line's cost while it posts against one alone.
void cbms_times(const std::string& cbms_bin, const std::string& conf, int invoices, int runs);

// Each owner's page built at that many bills over three years against its
// goal, the server's memory while pages are fetched in a loop, and four
// clients' load for that many seconds.
void page_times(const store::site& site, const std::string& report_bin, int bills, int runs, int load_seconds);

}  // namespace bench
