// The outbox posted in number order, once or until told to stop.
#include <signal.h>
#include <time.h>

#include <memory>
#include <optional>
#include <string>

#include "ird/poster.h"
#include "ird/schedule.h"
#include "tools/cbms/subcommands.h"

namespace tools::cbms {
namespace {

// Once told to stop, a run ends after the post it is in.
volatile sig_atomic_t stop_asked = 0;
void ask_stop(int) { stop_asked = 1; }

void wait_a_second() {
  for (int left = 10; left > 0 && !stop_asked; --left) {
    timespec tenth{0, 100'000'000};
    nanosleep(&tenth, nullptr);
  }
}

std::string said(const ird::posted& p) {
  std::string number = journal::entry_number(p.entry.entry);
  switch (p.meaning.what) {
    case ird::verdict::done: return number + ": done, " + p.meaning.why;
    case ird::verdict::hold: return number + ": held, " + p.meaning.why;
    case ird::verdict::retry: return number + ": to be tried again, " + p.meaning.why;
  }
  return number;
}

// How a pass over the outbox ended.
enum class pass_end { all_taken, some_not_taken, unreached, journal_failed };

// One pass over the outbox from its start; with due_by, only the entries due
// then. It stops at a post that got no reply at all: the ones after it would
// fare alike, and stay pending for the next pass.
pass_end pass(context& c, journal::db& d, ird::client& http, std::optional<std::int64_t> due_by, bool& posted_any) {
  pass_end end = pass_end::all_taken;
  std::int64_t after = 0;
  while (!stop_asked) {
    journal::result<std::optional<ird::posted>> p = ird::post_next(c.site, d, http, c.to, after, due_by);
    if (!p) {
      say(p.message);
      return pass_end::journal_failed;
    }
    if (!*p) break;
    posted_any = true;
    after = (*p)->entry.id;
    say(said(**p));
    if (!(*p)->meaning.reached) return pass_end::unreached;
    if ((*p)->meaning.what != ird::verdict::done) end = pass_end::some_not_taken;
  }
  return end;
}

int run(context& c, bool once) {
  if (!with_password(c)) return exit_usage;
  struct sigaction stop{};
  stop.sa_handler = ask_stop;
  sigaction(SIGINT, &stop, nullptr);
  sigaction(SIGTERM, &stop, nullptr);
  journal::result<journal::db> d = journal::open_for_write(c.site);
  if (!d) {
    say(d.message);
    return exit_usage;
  }
  ird::client http;
  if (once) {
    bool posted_any = false;
    pass_end end = pass(c, *d, http, std::nullopt, posted_any);
    if (end == pass_end::journal_failed) return exit_usage;
    return end == pass_end::all_taken ? exit_done : exit_attention;
  }
  std::int64_t unreached = 0;  // passes in a row that found the department's server gone
  while (!stop_asked) {
    bool posted_any = false;
    pass_end end = pass(c, *d, http, c.site.now(), posted_any);
    if (end == pass_end::journal_failed) return exit_usage;
    unreached = end == pass_end::unreached ? unreached + 1 : 0;
    // A server gone is asked ever less often; otherwise new invoices are looked for every second.
    std::int64_t wait = unreached > 0 ? ird::retry_wait(unreached) : posted_any ? 0 : 1;
    for (std::int64_t s = 0; s < wait && !stop_asked; ++s) wait_a_second();
  }
  return exit_done;
}

}  // namespace

subcommand run_command(CLI::App& app) {
  auto* sub = app.add_subcommand("run", "Post the outbox until SIGINT or SIGTERM, each invoice when its try is due");
  auto once = std::make_shared<bool>(false);
  sub->add_flag("--once", *once, "Post every pending invoice once, due or not, and exit");
  return {sub, [=](const context& shared) {
            context c = shared;
            return run(c, *once);
          }};
}

}  // namespace tools::cbms
