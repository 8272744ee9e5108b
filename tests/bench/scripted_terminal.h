#pragma once
// A terminal that plays bursts of keys to the real screens and notes, each
// time they wait for a key, the bytes written so far, the time and, when
// asked, the screen: what the byte counts and the bill line's time are read from.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "console/grid.h"
#include "console/screen.h"
#include "console/terminal.h"

namespace bench {

constexpr int bench_rows = 60;

// What the terminal showed when the program waited for a key: the grid's
// first rows (every screen measured fits the 100x60 terminal) and the cursor.
struct shown_screen {
  std::vector<std::vector<console::cell>> rows;
  console::point cursor;
};

inline shown_screen take_screen() {
  const console::screen& s = console::current_screen();
  shown_screen shot;
  for (int y = 0; y < bench_rows; ++y) {
    std::vector<console::cell> row;
    for (int x = 0; x < console::columns; ++x) row.push_back(s.cells().at(x, y));
    shot.rows.push_back(std::move(row));
  }
  shot.cursor = s.cursor();
  return shot;
}

// Plays bursts of keys, as typed with a pause between them.
class scripted_terminal final : public console::terminal {
 public:
  using clock_type = std::chrono::steady_clock;
  // With screens, each wait keeps a copy of the screen; between_bursts runs
  // untimed when the program waits for the next burst, given that burst's index.
  scripted_terminal(std::vector<std::string> bursts, bool screens,
                    std::function<void(size_t next_burst)> between_bursts = {})
      : bursts_(std::move(bursts)), screens_(screens), between_bursts_(std::move(between_bursts)) {
    handed_.resize(bursts_.size());
  }
  console::input read_byte(int timeout_ms) override {
    if (timeout_ms < 0) {
      while (burst_ < bursts_.size() && at_ == bursts_[burst_].size()) ++burst_, at_ = 0, quiet_ = false;
      waits.push_back({burst_, written_, clock_type::now(), screens_ ? take_screen() : shown_screen{}});
      if (between_bursts_) between_bursts_(burst_);
    }
    while (burst_ < bursts_.size() && at_ == bursts_[burst_].size()) {
      // The quiet between two bursts: a read with a time limit times out.
      if (timeout_ms >= 0 && !quiet_) {
        quiet_ = true;
        return console::input::timed_out();
      }
      ++burst_, at_ = 0, quiet_ = false;
    }
    if (burst_ == bursts_.size()) return console::input::ended();
    // Bursts are a second apart, the keys of one burst at once.
    unsigned char key = static_cast<unsigned char>(bursts_[burst_][at_++]);
    if (at_ == bursts_[burst_].size()) handed_[burst_] = clock_type::now();
    return console::input::of(key, static_cast<std::int64_t>(burst_) * 1000);
  }
  void write(std::string_view bytes) override { written_ += bytes.size(); }
  console::terminal_size size() override { return {console::columns + 20, bench_rows}; }
  void set_restore_sequence(std::string_view) override {}
  [[noreturn]] void input_ended() override {
    std::fprintf(stderr, "cafe_bench: the screens wanted more keys than scripted\n");
    std::exit(1);
  }

  // Each time the program waited for a key: the burst it took the key from,
  // the bytes written so far, when, and the screen.
  struct wait {
    size_t burst;
    size_t written;
    clock_type::time_point at;
    shown_screen screen;
  };
  std::vector<wait> waits;

  // When the last key of a burst was handed over.
  clock_type::time_point handed(size_t burst) const { return handed_[burst]; }
  // The first wait for a key of this burst or a later one.
  const wait* first_wait_for(size_t burst) const {
    for (const wait& w : waits)
      if (w.burst >= burst) return &w;
    return nullptr;
  }

 private:
  std::vector<std::string> bursts_;
  bool screens_;
  std::function<void(size_t next_burst)> between_bursts_;
  std::vector<clock_type::time_point> handed_;
  size_t burst_ = 0;
  size_t at_ = 0;
  bool quiet_ = false;
  size_t written_ = 0;
};

}  // namespace bench
