// Measures what the cafe program costs: bytes sent to the terminal by each
// update of a working session against its floor, the item store against the
// plain file operations, a bill line against its two syncs, four counters
// against one, the companion commands against the sqlite3 shell, start-up,
// cafe-sync's push against psql's \copy, the owner's pages with their
// server's memory and load, and cafe-cbms posting a backlog of invoices.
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
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "console/grid.h"
#include "console/screen.h"
#include "console/terminal.h"
#include "menus/menus.h"
#include "store/items.h"
#include "store/record.h"
#include "tests/bench/bench.h"
#include "tests/bench/scripted_terminal.h"

namespace {

namespace fs = std::filesystem;
using clock_type = std::chrono::steady_clock;
using bench::bench_rows;
using bench::median;
using bench::shown_screen;

constexpr std::string_view key_down = "\x1b[B";
constexpr std::string_view key_up = "\x1b[A";
constexpr size_t press_goal_bytes = 20;
constexpr size_t typed_goal_bytes = 2;
constexpr double switch_goal_ratio = 1.2;
constexpr std::string_view login_prompt = "ENTER USERNAME:-";

// The items the session bills, lists, edits and deletes: codes 0000 to 0024.
void write_items(int count) {
  std::string bytes;
  for (int i = 0; i < count; ++i) {
    store::record r{};
    store::set_field(r.name, "Item " + std::to_string(i));
    char code[5];
    std::snprintf(code, sizeof code, "%04d", i);
    store::set_field(r.code, code);
    r.rate = 1.5f;
    r.quantity = 100;
    store::record_bytes b = store::encode(r);
    bytes.append(b.begin(), b.end());
  }
  FILE* f = std::fopen(store::data_name.c_str(), "wb");
  if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fclose(f) != 0)
    bench::fail("the session's record.txt could not be written");
}

int digits(int n) { return n >= 100 ? 3 : n >= 10 ? 2 : 1; }

// The fewest bytes that take the cursor from a to b: an absolute move, or
// line feeds, reverse index or a count of rows, then carriage return,
// backspaces, a count of columns or a column; unchanged plain cells between
// two changes on one row may be sent again instead.
size_t least_motion(console::point a, console::point b, const std::vector<console::cell>* row) {
  if (a.x == b.x && a.y == b.y) return 0;
  size_t best = 4 + static_cast<size_t>(digits(b.y + 1) + digits(b.x + 1));
  int dy = b.y - a.y;
  size_t vertical = dy == 0 ? 0 : dy > 0 ? std::min<size_t>(static_cast<size_t>(dy), 3 + digits(dy)) : dy == -1 ? 2 : 3 + static_cast<size_t>(digits(-dy));
  int dx = b.x - a.x;
  size_t horizontal = 3 + static_cast<size_t>(digits(b.x + 1));  // to a column
  if (dx == 0) horizontal = 0;
  if (b.x == 0) horizontal = std::min<size_t>(horizontal, 1);
  if (dx > 0) horizontal = std::min<size_t>(horizontal, 3 + static_cast<size_t>(digits(dx)));
  if (dx > 0 && dy == 0 && row) {
    bool plain = true;
    for (int x = a.x; x < b.x; ++x) plain = plain && (*row)[static_cast<size_t>(x)].base() < 0x80 && (*row)[static_cast<size_t>(x)].c[1] == 0;
    if (plain) horizontal = std::min<size_t>(horizontal, static_cast<size_t>(dx));
  }
  if (dx < 0) horizontal = std::min<size_t>(horizontal, -dx <= 3 ? static_cast<size_t>(-dx) : 3 + static_cast<size_t>(digits(-dx)));
  best = std::min(best, vertical + horizontal);
  if (b.x > 0) best = std::min(best, 1 + vertical + 3 + static_cast<size_t>(digits(b.x)));
  return best;
}

// Sending every changed cell once, with the least motion between the
// changes, top to bottom, and to where the cursor ends.
size_t changes_bytes(const shown_screen& before, const shown_screen& after) {
  size_t bytes = 0;
  console::point at = before.cursor;
  for (int y = 0; y < bench_rows; ++y) {
    const std::vector<console::cell>& now = after.rows[static_cast<size_t>(y)];
    for (int x = 0; x < console::columns; ++x) {
      const console::cell& c = now[static_cast<size_t>(x)];
      if (c.base() == console::continuation || c == before.rows[static_cast<size_t>(y)][static_cast<size_t>(x)]) continue;
      bytes += least_motion(at, {x, y}, at.y == y ? &now : nullptr);
      std::string text;
      console::append_utf8(text, c);
      bytes += text.size();
      bool wide = x + 1 < console::columns && now[static_cast<size_t>(x) + 1].base() == console::continuation;
      at = {x + (wide ? 2 : 1), y};
    }
  }
  return bytes + least_motion(at, after.cursor, nullptr);
}

// An update's floor: its changes sent as they are, or a clear of the screen
// (home and erase, 7 bytes) and then everything the new screen shows.
size_t floor_bytes(const shown_screen& before, const shown_screen& after) {
  shown_screen cleared{std::vector<std::vector<console::cell>>(before.rows.size(),
                                                               std::vector<console::cell>(console::columns, console::blank_cell)),
                       {0, 0}};
  return std::min(changes_bytes(before, after), 7 + changes_bytes(cleared, after));
}

enum class goal { none, press, typed, screen_switch };

struct update {
  const char* what;
  std::string keys;
  goal kind;
};

// A working session through every screen, each update's bytes beside its floor.
void terminal_bytes(const store::site& site) {
  write_items(25);
  const std::string down(key_down), up(key_up);
  const std::vector<update> updates = {
      {"one Down press in the main menu", down, goal::press},
      {"one Up press, back to the first entry", up, goal::press},
      {"main menu to the bill's header", "\r", goal::screen_switch},
      {"one typed character at the code prompt", "0", goal::typed},
      {"a code, to the quantity prompt", "001\r", goal::none},
      {"a quantity, to the bill line", "3\r", goal::none},
      {"end, to the total", "end\r", goal::none},
      {"bill to the main menu", "x", goal::screen_switch},
      {"Down to Add Orders", down, goal::press},
      {"main menu to the add question", "\r", goal::screen_switch},
      {"yes, to the code entry frame", "y", goal::screen_switch},
      {"a new code, to the rate prompt", "Z1\r", goal::none},
      {"rate, quantity and name, to the question", "1\r1\rZed\r", goal::none},
      {"add to the main menu", "n", goal::screen_switch},
      {"Down to Edit Orders", down + down, goal::press},
      {"main menu to the edit frame", "\r", goal::screen_switch},
      {"a code, to the item shown", "0002\r", goal::none},
      {"no, to the last key wait", "n", goal::none},
      {"edit to the main menu", "x", goal::screen_switch},
      {"Down to Display Orders", down + down + down, goal::press},
      {"main menu to a listing's full first page", "\r", goal::screen_switch},
      {"first page to the short last page", "x", goal::screen_switch},
      {"the key after the listing", "x", goal::none},
      {"listing to the main menu", "x", goal::screen_switch},
      {"Down to Search", down + down + down + down, goal::press},
      {"main menu to the search menu", "\r", goal::screen_switch},
      {"search menu to the code search", "\r", goal::screen_switch},
      {"a code, to its line", "0001\r", goal::none},
      {"code search to the search menu", "x", goal::screen_switch},
      {"Up to Back to main menu", up, goal::press},
      {"search menu to the main menu", "\r", goal::screen_switch},
      {"Down to Delete Orders", down + down + down + down + down, goal::press},
      {"main menu to the delete frame", "\r", goal::screen_switch},
      {"a code, to the message", "Z1\r", goal::none},
      {"delete to the main menu", "x", goal::screen_switch},
  };
  std::vector<std::string> bursts;
  bursts.reserve(updates.size() + 1);
  for (const update& u : updates) bursts.push_back(u.keys);
  bursts.push_back(up + "\r");  // Exit
  bench::scripted_terminal term(bursts, true);
  console::attach(term);
  console::clear_screen();
  till::till bench_till(site, "bench");
  menus::run_menus(screens::counter{bench_till, {}, {}});
  console::detach();
  // An update runs from the last wait that took a key of its burst to the
  // first wait for the next burst: a press of several arrows is its last one.
  std::printf("Terminal bytes at %dx%d, each update beside its floor (the changed cells and the least motion,\n"
              "or a clear and the new screen's cells)\n",
              console::columns + 20, bench_rows);
  std::printf("  %-44s %6s %6s\n", "update", "bytes", "floor");
  bool all_met = true;
  for (size_t i = 0; i < updates.size(); ++i) {
    const update& u = updates[i];
    const bench::scripted_terminal::wait* last = nullptr;
    const bench::scripted_terminal::wait* next = nullptr;
    for (const auto& w : term.waits) {
      if (w.burst == i) last = &w;
      if (w.burst == i + 1 && !next) next = &w;
    }
    if (!last || !next) bench::fail("the session took the keys of an update otherwise than scripted");
    size_t bytes = next->written - last->written;
    size_t floor = floor_bytes(last->screen, next->screen);
    bool met = true;
    char goal_text[64] = "";
    if (u.kind == goal::press) {
      met = bytes <= press_goal_bytes;
      std::snprintf(goal_text, sizeof goal_text, "goal <= %zu B", press_goal_bytes);
    } else if (u.kind == goal::typed) {
      met = bytes <= typed_goal_bytes;
      std::snprintf(goal_text, sizeof goal_text, "goal <= %zu B", typed_goal_bytes);
    } else if (u.kind == goal::screen_switch) {
      met = static_cast<double>(bytes) <= switch_goal_ratio * static_cast<double>(floor);
      std::snprintf(goal_text, sizeof goal_text, "%.2fx, goal <= %.1fx", static_cast<double>(bytes) / static_cast<double>(floor),
                    switch_goal_ratio);
    }
    all_met = all_met && met;
    std::printf("  %-44s %6zu %6zu   %s%s\n", u.what, bytes, floor, goal_text,
                u.kind == goal::none ? "" : met ? "" : "  MISSED");
  }
  std::printf("  every update: %s\n", bench::verdict(all_met));
  fs::remove(store::data_name);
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
  times.reserve(static_cast<size_t>(runs));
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
  bench::start_process_helper();
  std::vector<int> sizes = {1'000'000, 10'000'000};
  int items = 1'000'000;
  int bills = 200'000;
  int lines = 200;
  int runs = 15;
  int push_bills = 100'000;
  int page_bills = 1'000'000;
  int load_seconds = 60;
  int cbms_invoices = 10'000;
  bench::binaries tools{CAFE_REPORT_BIN, CAFE_ITEMS_BIN};
  // One part alone (counters, bytes, store, lines, tools, pages, startup, sync, cbms), or all of them.
  std::string only;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--records") {
      items = number_after(i, argc, argv);
      sizes = {items};
    } else if (arg == "--bills") {
      bills = number_after(i, argc, argv);
    } else if (arg == "--lines") {
      // A counter's first line opens its journal and is left out: two at least.
      lines = std::max(2, number_after(i, argc, argv));
    } else if (arg == "--push-bills") {
      push_bills = number_after(i, argc, argv);
    } else if (arg == "--page-bills") {
      page_bills = number_after(i, argc, argv);
    } else if (arg == "--load-seconds") {
      load_seconds = number_after(i, argc, argv);
    } else if (arg == "--cbms-invoices") {
      cbms_invoices = number_after(i, argc, argv);
    } else if (arg == "--runs") {
      runs = number_after(i, argc, argv);
    } else if (arg == "--report-bin" && i + 1 < argc) {
      tools.report = argv[++i];
    } else if (arg == "--items-bin" && i + 1 < argc) {
      tools.items = argv[++i];
    } else if (arg == "--only" && i + 1 < argc) {
      only = argv[++i];
    } else {
      std::fprintf(stderr,
                   "usage: cafe_bench [--records N] [--bills N] [--lines N] [--push-bills N] [--runs N] "
                   "[--page-bills N] [--load-seconds N] [--cbms-invoices N] [--report-bin PATH] [--items-bin PATH] [--only PART]\n");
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
  // The programs take a login only their owner may change, whatever mode the checkout gave it.
  fs::permissions(dir / "cafe.conf", fs::perms::owner_read | fs::perms::owner_write);
  // The benchmark works in it as a counter works in its cafe's directory.
  fs::current_path(dir);
  const store::site site;
  tools.report = fs::absolute(tools.report).string();
  tools.items = fs::absolute(tools.items).string();

  auto part = [&](std::string_view name) { return only.empty() || only == name; };
  // First, while this process holds no journal connection its counters could inherit.
  if (part("counters")) bench::counter_times(site, bills, lines);
  if (part("bytes")) terminal_bytes(site);
  if (part("store"))
    for (int records : sizes) bench::store_times(site, records, runs);
  if (part("lines")) bench::line_times(site, {100, items}, {0, bills}, runs);
  // A command's run takes seconds where a line takes milliseconds: fewer runs.
  if (part("tools")) bench::tool_times(site, tools, items, bills, std::min(runs, 3));
  if (part("pages")) bench::page_times(site, tools.report, page_bills, runs, load_seconds);
  if (part("startup")) startup_time(CAFE_BIN, runs);
  if (part("sync"))
    bench::sync_times(fs::absolute(CAFE_SYNC_BIN).string(), CAFE_DEFAULT_CONF, push_bills, std::min(runs, 3));
  if (part("cbms")) bench::cbms_times(fs::absolute(CAFE_CBMS_BIN).string(), CAFE_DEFAULT_CONF, cbms_invoices, runs);

  fs::current_path(fs::temp_directory_path());
  fs::remove_all(dir);
  return 0;
}
