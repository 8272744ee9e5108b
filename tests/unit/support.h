#pragma once
// Test support: a scripted terminal and a fixture that runs screens in a
// scratch working directory.
#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "console/console.h"
#include "console/terminal.h"
#include "screens/screens.h"
#include "store/record.h"
#include "store/site.h"
#include "till/till.h"

namespace cafe_test {

// Thrown when a screen waits for input the script does not hold.
struct script_ended {};

// The screen's rows, right-trimmed, as they stood at one moment.
struct snapshot {
  std::vector<std::string> rows;
  console::point cursor;
  const std::string& row(int y) const;
};

snapshot take_snapshot();

// Keys as a keyboard sends them, and the moments in between where a test
// looks at the screen or acts: the script every scripted terminal plays. It
// keeps its own clock: a read with a timeout sees the keyboard quiet until the
// next key is due, and every byte carries the time it came.
class key_script {
 public:
  // The quiet before each call's first key: longer than any wait the program times.
  static constexpr int quiet_ms = 1000;
  // Bytes the keyboard sends, in order, all at once after a quiet.
  key_script& keys(std::string bytes);
  // Keys typed gap_ms apart after a quiet, each key's bytes at once (an arrow's
  // sequence is one key).
  key_script& typed(const std::vector<std::string>& keys, int gap_ms);
  // A read that times out (the keyboard is quiet for a while).
  key_script& pause();
  // Looks at the screen when the script reaches this point and the program
  // waits for a key without a time limit; the keyboard is quiet there.
  key_script& snap();
  // Reports a resize when reached.
  key_script& resize(console::terminal_size size);
  // Runs action when reached, as another counter acting while the screen waits.
  key_script& then(std::function<void()> action);

  bool script_done() const { return script_.empty(); }

 protected:
  // The input for a read waiting up to timeout_ms; looked runs at each snap
  // reached, resized at each resize.
  console::input next_input(int timeout_ms, const std::function<void()>& looked,
                            const std::function<void(console::terminal_size)>& resized);

 private:
  struct key_byte {
    char byte;
    int after_ms;  // since the byte before it
  };
  struct pause_step {};
  struct snap_step {};
  using step = std::variant<key_byte, pause_step, snap_step, console::terminal_size, std::function<void()>>;
  std::deque<step> script_;
  std::int64_t now_ms_ = 0;       // the program's time
  std::int64_t last_key_ms_ = 0;  // when the last byte was sent
};

class memory_terminal final : public console::terminal, public key_script {
 public:
  explicit memory_terminal(console::terminal_size size = {100, 60}) : size_(size) {}

  console::input read_byte(int timeout_ms) override;
  void write(std::string_view bytes) override;
  console::terminal_size size() override { return size_; }
  void set_restore_sequence(std::string_view bytes) override { restore_sequence.assign(bytes); }
  [[noreturn]] void input_ended() override { throw script_ended{}; }

  std::vector<snapshot> snapshots;  // one at each snap()
  std::string output;               // every byte written to the terminal
  std::string restore_sequence;

 private:
  console::terminal_size size_;
};

// The file layer's steps failing as a test says: when given, each step it
// answers true for fails.
struct scripted_faults final : store::fault_seam {
  std::function<bool(store::file_step step, const std::string& path)> when;
  bool fails(store::file_step step, const std::string& path) override { return when && when(step, path); }
};

// Runs with a site in a fresh scratch directory and a memory terminal
// attached; the process's own directory is never changed.
class screen_test : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // The current screen's row y, right-trimmed.
  std::string row(int y) const;
  const snapshot& snap(size_t i) const;
  // The path of the file of this name in the scratch directory.
  std::string path(std::string_view name) const { return site.path(name); }

  memory_terminal term;
  std::filesystem::path dir;
  scripted_faults faults;
  store::site site;
  // The shipped login at a counter that prints no receipts.
  till::till counter_till{site, "user"};
  const screens::counter at_counter{counter_till, {}, {}};
};

// A record made from its four fields (name and code NUL-terminated and zero-filled).
store::record make_record(std::string_view name, std::string_view code, float rate, int quantity);
// Writes the site's data file with these records, plus any raw tail bytes.
void write_data_file(const store::site& s, const std::vector<store::record>& records, std::string_view tail = {});
// The bytes of these records as the data file holds them.
std::string bytes_of(const std::vector<store::record>& records);
// n spaces: the indent of a screen row's text.
std::string pad(int n);
// n columns of a screen row from column x (a frame's block is one column).
std::string columns_of(const std::string& row, int x, int n);
std::string read_file(const std::string& path);
// Whether path names the file of this name (a fault seam is asked with whole paths).
bool is_file(const std::string& path, std::string_view name);
std::vector<store::record> read_data_file(const store::site& s);
// A text's lines, without their line ends.
std::vector<std::string> lines_of(const std::string& text);

}  // namespace cafe_test
