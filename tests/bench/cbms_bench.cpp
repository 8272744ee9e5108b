// cafe-cbms posting a backlog of invoices to a stand-in for the department's
// API on loopback, and what a counter's bill line costs while it does.
#include <httplib.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "journal/internal.h"
#include "journal/journal.h"
#include "store/items.h"
#include "tests/bench/bench.h"

extern char** environ;

namespace bench {
namespace {

namespace fs = std::filesystem;

// A post of the backlog may take this long at most, each: 10,000 invoices in a minute.
constexpr double post_goal_seconds = 0.006;
// The poster reads and records in short transactions of its own: a counter's line barely notices.
constexpr double line_goal_ratio = 1.5;

// Every closed bill of the journal made an invoice, each waiting in the outbox.
void invoice_every_bill(const store::site& site) {
  store::result<journal::db> d = journal::open_for_write(site);
  if (!d || !journal::detail::connection_of(*d).exec(
                "BEGIN; INSERT INTO invoices (bill, outlet, fiscal_year, serial, vat) "
                "SELECT id, 'MAIN', 2083, id, 1300 FROM bills; "
                "INSERT INTO cbms_outbox (bill, issued) SELECT id, closed FROM bills ORDER BY id; COMMIT;"))
    fail("cannot fill the outbox");
}

void write_conf(const std::string& base, const std::string& url) {
  std::ifstream in(base);
  std::stringstream text;
  text << in.rdbuf() << "tax_invoice = nepal\nseller_pan = 123456789\ntime_zone = Asia/Kathmandu\n"
       << "cbms_user = bench\ncbms_url = " << url << "\n";
  std::ofstream("cafe.conf", std::ios::trunc) << text.str();
  fs::permissions("cafe.conf", fs::perms::owner_read | fs::perms::owner_write);
  std::ofstream("cbms.secret", std::ios::trunc) << "bench-password\n";
  fs::permissions("cbms.secret", fs::perms::owner_read | fs::perms::owner_write);
}

std::int64_t done_in_outbox(const store::site& site) {
  store::result<journal::db> d = journal::open_for_read(site);
  if (!d) fail("cannot read sales.db");
  journal::sql::statement st(journal::detail::connection_of(*d), "SELECT count(*) FROM cbms_outbox WHERE state = 'done'");
  return st.row() ? st.integer(0) : -1;
}

}  // namespace

void cbms_times(const std::string& cbms_bin, const std::string& conf, int invoices, int runs) {
  fs::path home = fs::current_path();
  fs::path dir = home / "cbms";
  fs::create_directory(dir);
  fs::current_path(dir);
  {
    const store::site site;
    std::atomic<int> posts{0};
    httplib::Server api;
    api.Post("/api/bill", [&](const httplib::Request&, httplib::Response& res) {
      ++posts;
      res.set_content("200", "text/plain");
    });
    // Headers and body in one segment, as a real server's front sends them.
    api.set_tcp_nodelay(true);
    int port = api.bind_to_any_port("127.0.0.1");
    std::thread serving([&] { api.listen_after_bind(); });
    write_conf(conf, "http://127.0.0.1:" + std::to_string(port));
    write_records(store::data_name, 100);
    make_journal(site, invoices);
    invoice_every_bill(site);
    auto [alone, floor] = one_bill_line(site, code_for(99), runs);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // One line a post: the report has no room for them.
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> fields = {cbms_bin, "run", "--once"};
    std::vector<char*> argv;
    argv.reserve(fields.size() + 1);
    for (std::string& f : fields) argv.push_back(f.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    auto started = std::chrono::steady_clock::now();
    if (posix_spawn(&pid, cbms_bin.c_str(), &actions, nullptr, argv.data(), environ) != 0) fail("cannot start cafe-cbms");
    posix_spawn_file_actions_destroy(&actions);
    // Measured once posting is under way, and only if it still is at the end.
    while (posts.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    auto [posting, floor_posting] = one_bill_line(site, code_for(99), runs);
    const bool overlapped = posts.load() < invoices;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) fail("cafe-cbms run --once failed");
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    api.stop();
    serving.join();
    if (posts.load() != invoices || done_in_outbox(site) != invoices) fail("cafe-cbms did not post every invoice once");

    double each = seconds / invoices;
    std::printf("\ncafe-cbms run --once posting %d pending invoices to a stand-in API on loopback,\n"
                "and a bill line through the bill screen while it posts against one with nothing posting (median of %d)\n",
                invoices, runs);
    std::printf("  %-40s %9.2f s   %9.2f ms each  goal <= %.0f ms each  %s\n", "the backlog posted", seconds, each * 1e3,
                post_goal_seconds * 1e3, verdict(each <= post_goal_seconds));
    if (overlapped) figure("a bill line while it posts", posting, "alone", alone, line_goal_ratio);
    else std::printf("  a bill line while it posts: the backlog was posted first, not measured\n");
    std::printf("  %-40s %9.2f ms  and %9.2f ms while it posts\n", "the line's floor of two syncs", floor * 1e3,
                floor_posting * 1e3);
    remove_journal(site);
  }
  fs::current_path(home);
  fs::remove_all(dir);
}

}  // namespace bench
