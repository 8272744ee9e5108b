// Measures what the cafe program costs: bytes sent to the terminal by the main
// menu, the code lookup against a plain read of the same file, and start-up.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "console/terminal.h"
#include "menus/menus.h"
#include "store/file.h"
#include "store/items.h"
#include "store/record.h"

namespace {

namespace fs = std::filesystem;
using clock_type = std::chrono::steady_clock;

constexpr std::string_view key_down = "\x1b[B";
constexpr std::string_view key_up = "\x1b[A";
constexpr int arrow_goal_bytes = 48;
constexpr double lookup_goal_ratio = 1.5;
constexpr double lock_goal_percent = 5;
constexpr std::string_view login_prompt = "ENTER USERNAME:-";

// Plays a fixed key script and counts the bytes written before each key is read.
class counting_terminal final : public console::terminal {
 public:
  explicit counting_terminal(std::string keys) : keys_(std::move(keys)) {}
  int read_byte(int) override {
    written_at_read.push_back(written_);
    if (at_ == keys_.size()) return console::read_closed;
    return static_cast<unsigned char>(keys_[at_++]);
  }
  void write(std::string_view bytes) override { written_ += bytes.size(); }
  console::terminal_size size() override { return {100, 60}; }
  void set_restore_sequence(std::string_view) override {}
  [[noreturn]] void input_ended() override {
    std::fprintf(stderr, "cafe_bench: the menu wanted more keys than scripted\n");
    std::exit(1);
  }

  std::vector<size_t> written_at_read;  // entry i: bytes written before key byte i was read

 private:
  std::string keys_;
  size_t at_ = 0;
  size_t written_ = 0;
};

void menu_bytes() {
  // Down round the menu and back to the first entry, then Up round it likewise.
  std::string keys;
  for (int i = 0; i < menus::main_menu_size; ++i) keys += key_down;
  for (int i = 0; i < menus::main_menu_size; ++i) keys += key_up;
  keys += '\r';
  counting_terminal term(keys);
  console::attach(term);
  menus::d_mainmenu();
  console::detach();

  // The bytes of press k: what was written after its last byte and before the next key.
  const std::vector<size_t>& at = term.written_at_read;
  auto press = [&](int k) { return at[static_cast<size_t>(k + 1) * key_down.size()] - at[k * key_down.size()]; };
  size_t worst = 0;
  for (int k = 0; k < 2 * menus::main_menu_size; ++k) worst = std::max(worst, press(k));
  std::printf("Terminal bytes, main menu at 100x60\n");
  std::printf("  first full draw                  %6zu\n", at[0]);
  std::printf("  one Down press (entry 1 to 2)    %6zu   goal <= %d\n", press(0), arrow_goal_bytes);
  std::printf("  one Up press (entry 1 to Exit)   %6zu   goal <= %d\n", press(menus::main_menu_size), arrow_goal_bytes);
  std::printf("  worst press, both ways round     %6zu   %s\n", worst,
              worst <= static_cast<size_t>(arrow_goal_bytes) ? "goal met" : "GOAL MISSED");
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double seconds_of(const std::function<void()>& run) {
  auto start = clock_type::now();
  run();
  return std::chrono::duration<double>(clock_type::now() - start).count();
}

// Four base-36 digits: distinct for every record and never "none".
std::string code_for(int i) {
  std::string code(4, '0');
  for (int d = 3; d >= 0; --d, i /= 36) code[static_cast<size_t>(d)] = "0123456789abcdefghijklmnopqrstuvwxyz"[i % 36];
  return code;
}

void write_records(int count) {
  std::vector<unsigned char> bytes;
  bytes.reserve(static_cast<size_t>(count) * store::record_size);
  for (int i = 0; i < count; ++i) {
    store::record r{};
    store::set_field(r.name, "Item " + std::to_string(i % 100000));
    store::set_field(r.code, code_for(i));
    r.rate = 1.5f + static_cast<float>(i % 100);
    r.quantity = i % 500;
    store::record_bytes b = store::encode(r);
    bytes.insert(bytes.end(), b.begin(), b.end());
  }
  FILE* f = std::fopen(store::data_file.c_str(), "wb");
  if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fclose(f) != 0) {
    std::perror("cafe_bench: writing record.txt");
    std::exit(1);
  }
}

// The floor a lookup is measured against: the same bytes read with nothing done to them.
size_t plain_read() {
  static std::vector<char> buffer(1 << 20);
  int fd = ::open(store::data_file.c_str(), O_RDONLY | O_CLOEXEC);
  size_t total = 0;
  for (ssize_t n; (n = ::read(fd, buffer.data(), buffer.size())) > 0;) total += static_cast<size_t>(n);
  ::close(fd);
  return total;
}

// A bill line for the last item: the store's locked, fresh, synced update,
// against the locking steps alone (open, lock, check the file is still in place).
void bill_line_time(int records, int runs) {
  const std::string last = code_for(records - 1);
  auto lower = [](store::record r) -> std::optional<store::record> {
    r.quantity -= 1;
    return r;
  };
  std::vector<double> lines, locks;
  for (int i = 0; i <= runs; ++i) {
    double line = seconds_of([&] {
      if (store::update(last, lower) != store::outcome::done) {
        std::fprintf(stderr, "cafe_bench: the bill line's update failed\n");
        std::exit(1);
      }
    });
    double lock = seconds_of([] {
      std::optional<store::file> f = store::file::open(store::data_file, store::file::access::update);
      if (!f || !f->lock(true) || !f->is_at(store::data_file)) {
        std::fprintf(stderr, "cafe_bench: the data file could not be locked\n");
        std::exit(1);
      }
    });
    if (i == 0) continue;
    lines.push_back(line);
    locks.push_back(lock);
  }
  double line = median(lines), lock = median(locks), share = lock / (line - lock);
  std::printf("\nA bill line for the last of %d records, median of %d runs\n", records, runs);
  std::printf("  locked update, read afresh, synced %7.2f ms\n", line * 1e3);
  std::printf("  of which the lock                  %7.3f ms\n", lock * 1e3);
  std::printf("  the lock adds                      %6.1f %%   goal < %.0f %%, %s\n", share * 100, lock_goal_percent,
              share * 100 < lock_goal_percent ? "goal met" : "GOAL MISSED");
}

void lookup_time(int records, int runs) {
  write_records(records);
  size_t expected = static_cast<size_t>(records) * store::record_size;
  // What is timed must still be a lookup: codes are found wherever they lie.
  for (int i : {0, 4095, 4096, records / 2, records - 1}) {
    if (i < records && store::check(code_for(i)) != 0) {
      std::fprintf(stderr, "cafe_bench: the code of record %d was not found\n", i);
      std::exit(1);
    }
  }
  std::vector<double> lookups, reads;
  for (int i = 0; i <= runs; ++i) {  // the first round warms the page cache
    double lookup = seconds_of([] {
      if (store::check("none") != 1) {
        std::fprintf(stderr, "cafe_bench: the absent code was found\n");
        std::exit(1);
      }
    });
    double read = seconds_of([&] {
      if (plain_read() != expected) {
        std::fprintf(stderr, "cafe_bench: record.txt read short\n");
        std::exit(1);
      }
    });
    if (i == 0) continue;
    lookups.push_back(lookup);
    reads.push_back(read);
  }
  double lookup = median(lookups), read = median(reads), ratio = lookup / read;
  std::printf("\nCode lookup over %d records (%zu bytes), median of %d runs after a warm-up\n", records,
              expected, runs);
  std::printf("  check() of an absent code        %9.2f ms\n", lookup * 1e3);
  std::printf("  plain read(), 1 MiB at a time    %9.2f ms\n", read * 1e3);
  std::printf("  ratio                            %9.2f   goal <= %.1f, %s\n", ratio, lookup_goal_ratio,
              ratio <= lookup_goal_ratio ? "goal met" : "GOAL MISSED");
  bill_line_time(records, runs);
  fs::remove(store::data_file);
}

// The text as a terminal shows it on a line: cursor steps forward become spaces,
// other control sequences vanish (one cut short at the end is left out).
std::string shown(std::string_view out) {
  std::string text;
  for (size_t i = 0; i < out.size(); ++i) {
    if (out[i] != '\x1b') {
      text += out[i];
      continue;
    }
    if (i + 1 == out.size() || out[i + 1] != '[') {
      ++i;
      continue;
    }
    size_t j = i + 2;
    int n = 0;
    for (; j < out.size() && out[j] >= 0x20 && out[j] < 0x40; ++j)
      if (out[j] >= '0' && out[j] <= '9') n = n * 10 + (out[j] - '0');
    if (j == out.size()) break;
    if (out[j] == 'C') text.append(static_cast<size_t>(std::max(n, 1)), ' ');
    i = j;
  }
  return text;
}

// Seconds from spawning the program on a fresh terminal until it has asked for the user name.
double one_start(const char* program) {
  winsize ws{};
  ws.ws_col = 100;
  ws.ws_row = 60;
  auto start = clock_type::now();
  int master = -1;
  pid_t pid = forkpty(&master, nullptr, nullptr, &ws);
  if (pid < 0) {
    std::perror("cafe_bench: forkpty");
    std::exit(1);
  }
  if (pid == 0) {
    execl(program, program, static_cast<char*>(nullptr));
    _exit(127);
  }
  std::string seen;
  double took = -1;
  for (;;) {
    pollfd p{master, POLLIN, 0};
    if (::poll(&p, 1, 5000) <= 0) break;
    char buf[4096];
    ssize_t n = ::read(master, buf, sizeof buf);
    if (n <= 0) break;
    seen.append(buf, static_cast<size_t>(n));
    if (shown(seen).find(login_prompt) != std::string::npos) {
      took = std::chrono::duration<double>(clock_type::now() - start).count();
      break;
    }
  }
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  ::close(master);
  if (took < 0) {
    std::fprintf(stderr, "cafe_bench: %s never showed the login prompt; it wrote:\n%s\n", program, seen.c_str());
    std::exit(1);
  }
  return took;
}

void startup_time(const char* program, int runs) {
  std::vector<double> times;
  one_start(program);  // warm-up: the binary and its libraries into the cache
  for (int i = 0; i < runs; ++i) times.push_back(one_start(program));
  std::printf("\nStart-up to \"%.*s\" on a pseudo-terminal, median of %d runs\n",
              static_cast<int>(login_prompt.size()), login_prompt.data(), runs);
  std::printf("  %s  %9.2f ms\n", fs::path(program).filename().c_str(), median(times) * 1e3);
}

int number_after(int& i, int argc, char** argv) {
  if (i + 1 >= argc || std::atoi(argv[i + 1]) <= 0) {
    std::fprintf(stderr, "cafe_bench: %s needs a positive number\n", argv[i]);
    std::exit(2);
  }
  return std::atoi(argv[++i]);
}

}  // namespace

int main(int argc, char** argv) {
  int records = 1000000;
  int runs = 15;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--records") {
      records = number_after(i, argc, argv);
    } else if (arg == "--runs") {
      runs = number_after(i, argc, argv);
    } else {
      std::fprintf(stderr, "usage: cafe_bench [--records N] [--runs N]\n");
      return 2;
    }
  }
  // A scratch working directory holds the generated data file and the login the program starts with.
  std::string dir_template = (fs::temp_directory_path() / "cafe-bench-XXXXXX").string();
  if (!mkdtemp(dir_template.data())) {
    std::perror("cafe_bench: mkdtemp");
    return 1;
  }
  fs::path dir = dir_template;
  fs::copy_file(CAFE_DEFAULT_CONF, dir / "cafe.conf");
  fs::current_path(dir);

  menu_bytes();
  lookup_time(records, runs);
  startup_time(CAFE_BIN, runs);

  fs::current_path(fs::temp_directory_path());
  fs::remove_all(dir);
  return 0;
}
