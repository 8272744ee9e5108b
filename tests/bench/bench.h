#pragma once
// What the benchmark's parts share: timing, medians and the report's goal lines.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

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

// The item store's scans, deletion and writes against the plain file operations.
void store_times(int records, int runs);

}  // namespace bench
