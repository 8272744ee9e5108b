/*
 * Runs console tests without a real terminal or real waiting. A test queues keys, pauses, resizes,
 * snapshots and actions in a key_script; memory_terminal::read_byte plays them back against a
 * simulated clock, while write collects the output. The screen_test fixture makes a temporary
 * directory and attaches the terminal before the test body, then undoes both. The remaining
 * helpers build records and move them to and from data files through store::encode and
 * store::decode.
 */
#include "tests/unit/support.h"

#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <fstream>
#include <sstream>

#include "store/file.h"
#include "store/items.h"
#include "text/cells.h"

namespace cafe_test {
namespace {

// Every test runs as the commands do: the cell rule's wcwidth in a UTF-8 locale.
class utf8_locale final : public ::testing::Environment {
 public:
  void SetUp() override { text::use_utf8_locale(); }
};
// Registered during static initialisation, so it is in place before the tests run; GoogleTest owns
// and deletes the object.
[[maybe_unused]] ::testing::Environment* const utf8 = ::testing::AddGlobalTestEnvironment(new utf8_locale);

}  // namespace

const std::string& snapshot::row(int y) const {
  static const std::string empty;
  return y >= 0 && y < static_cast<int>(rows.size()) ? rows[static_cast<size_t>(y)] : empty;
}

snapshot take_snapshot() {
  const console::screen& s = console::current_screen();
  snapshot shot;
  for (int y = 0; y < s.cells().rows(); ++y) shot.rows.push_back(s.cells().row_text(y));
  shot.cursor = s.cursor();
  return shot;
}

key_script& key_script::keys(std::string bytes) {
  int after_ms = quiet_ms;
  for (char c : bytes) {
    script_.emplace_back(key_byte{c, after_ms});
    after_ms = 0;
  }
  return *this;
}

// With keys {"ab", "c"} and gap_ms 50, the delays are quiet_ms for a, 0 for b and 50 for c, so the
// bytes of one key arrive together.
key_script& key_script::typed(const std::vector<std::string>& keys, int gap_ms) {
  int after_ms = quiet_ms;
  for (const std::string& key : keys) {
    for (char c : key) {
      script_.emplace_back(key_byte{c, after_ms});
      after_ms = 0;
    }
    after_ms = gap_ms;
  }
  return *this;
}

key_script& key_script::pause() {
  script_.emplace_back(pause_step{});
  return *this;
}

key_script& key_script::snap() {
  script_.emplace_back(snap_step{});
  return *this;
}

key_script& key_script::resize(console::terminal_size size) {
  script_.emplace_back(size);
  return *this;
}

key_script& key_script::then(std::function<void()> action) {
  script_.emplace_back(std::move(action));
  return *this;
}

// A negative timeout_ms waits without limit: a byte is then delivered however late it is due, and
// a snapshot can be taken.
console::input key_script::next_input(int timeout_ms, const std::function<void()>& looked,
                                      const std::function<void(console::terminal_size)>& resized) {
  const auto timed_out = [&] {
    now_ms_ += std::max(timeout_ms, 0);
    return console::input::timed_out();
  };
  while (!script_.empty()) {
    // Copied, because pop_front destroys the queued step while b, size and action still point into
    // this one.
    step next = script_.front();
    // A snapshot shows what the program draws once the keyboard is quiet.
    if (timeout_ms >= 0 && std::holds_alternative<snap_step>(next)) return timed_out();
    if (auto* b = std::get_if<key_byte>(&next)) {
      // Delays run from the previous key's due time. With last_key_ms_ 100, after_ms 50 and
      // now_ms_ 120, a 20 ms read times out at 140; the next one delivers the byte at 150.
      std::int64_t due = last_key_ms_ + b->after_ms;
      if (timeout_ms >= 0 && due > now_ms_ + timeout_ms) return timed_out();
      script_.pop_front();
      last_key_ms_ = due;
      now_ms_ = std::max(now_ms_, due);
      return console::input::of(static_cast<unsigned char>(b->byte), now_ms_);
    }
    script_.pop_front();
    if (std::holds_alternative<pause_step>(next)) return timed_out();
    if (auto* size = std::get_if<console::terminal_size>(&next)) {
      // Called before returning, so memory_terminal's size_ is already new when the caller handles
      // the event.
      resized(*size);
      return {console::input::kind::resized};
    }
    if (auto* action = std::get_if<std::function<void()>>(&next)) {
      (*action)();
      continue;
    }
    looked();
  }
  return console::input::ended();
}

console::input memory_terminal::read_byte(int timeout_ms) {
  return next_input(
      timeout_ms, [this] { snapshots.push_back(take_snapshot()); },
      [this](console::terminal_size size) { size_ = size; });
}

void memory_terminal::write(std::string_view bytes) { output.append(bytes); }

void screen_test::SetUp() {
  // mkdtemp replaces the X's in place, so pattern holds the real directory name only after the
  // call.
  std::string pattern = (std::filesystem::temp_directory_path() / "cafe-test-XXXXXX").string();
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  dir = pattern;
  site.dir = pattern;
  site.faults = &faults;
  // The cell rule is the terminal's: UTF-8, as the program runs in a UTF-8 locale.
  std::setlocale(LC_CTYPE, "C.UTF-8");
  console::attach(term);
}

void screen_test::TearDown() {
  console::detach();
  std::filesystem::remove_all(dir);
}

std::string screen_test::row(int y) const { return console::current_screen().cells().row_text(y); }

const snapshot& screen_test::snap(size_t i) const {
  // EXPECT_LT does not stop the test, so a missing snapshot still needs something to return.
  static const snapshot none;
  EXPECT_LT(i, term.snapshots.size()) << "the script took fewer snapshots";
  return i < term.snapshots.size() ? term.snapshots[i] : none;
}

store::record make_record(std::string_view name, std::string_view code, float rate, int quantity) {
  store::record r{};
  store::set_field(r.name, name);
  store::set_field(r.code, code);
  r.rate = rate;
  r.quantity = quantity;
  return r;
}

std::string bytes_of(const std::vector<store::record>& records) {
  std::string out;
  for (const auto& r : records) {
    store::record_bytes bytes = store::encode(r);
    out.append(bytes.begin(), bytes.end());
  }
  return out;
}

std::string pad(int n) { return std::string(static_cast<size_t>(n), ' '); }

// Counts one column per UTF-8 character, since bytes of the form 10xxxxxx continue the previous
// one: for "aéb", x 1 and n 1 yield both bytes of é.
std::string columns_of(const std::string& row, int x, int n) {
  std::string out;
  int column = 0;
  for (unsigned char c : row) {
    if ((c & 0xC0) != 0x80) ++column;
    if (column > x && column <= x + n) out += static_cast<char>(c);
  }
  return out;
}

// The tail goes in raw after the records, so a test can end the file with a partial one.
void write_data_file(const store::site& s, const std::vector<store::record>& records, std::string_view tail) {
  std::ofstream out(s.path(store::data_name), std::ios::binary | std::ios::trunc);
  std::string bytes = bytes_of(records);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.write(tail.data(), static_cast<std::streamsize>(tail.size()));
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool is_file(const std::string& path, std::string_view name) {
  return std::filesystem::path(path).filename() == name;
}

std::vector<store::record> read_data_file(const store::site& s) {
  std::string bytes = read_file(s.path(store::data_name));
  std::vector<store::record> records;
  // Stops at the last whole record; leftover bytes shorter than record_size are ignored.
  for (size_t at = 0; at + store::record_size <= bytes.size(); at += store::record_size)
    records.push_back(store::decode(reinterpret_cast<const unsigned char*>(bytes.data() + at)));
  return records;
}

// A final newline adds no empty line, but blank lines inside are kept: "a\n\nb\n" gives "a", ""
// and "b".
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

}  // namespace cafe_test
