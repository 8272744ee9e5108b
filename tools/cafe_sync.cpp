// cafe-sync: this outlet's journal sent to the head office's PostgreSQL, and
// its price list taken from there; the counters never wait for it.
#include <signal.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "config/settings.h"
#include "journal/journal.h"
#include "posix/progress.h"
#include "store/file.h"
#include "sync/central.h"
#include "sync/prices.h"
#include "sync/push.h"
#include "tools/command_line.h"

namespace {

constexpr int exit_done = 0;
constexpr int exit_refused = 1;  // a row refused, the server unreachable, a row waiting too long
constexpr int exit_usage = tools::exit_usage;  // and cafe.conf, sales.db or the central schema unusable

void say(const std::string& message) { std::fprintf(stderr, "cafe-sync: %s\n", message.c_str()); }

// The causes fall into two groups: those met at the server end with 1, while a newer schema,
// journal trouble or a bad central setting ends with 2. The switch has no default, so a compiler
// that warns about unhandled enumerators can point at a new cause; the return after it covers a
// value outside the enum.
int status_of(const chain::result<>& r) {
  switch (r.what) {
    case chain::cause::done: return exit_done;
    case chain::cause::unreachable:
    case chain::cause::busy:
    case chain::cause::refused:
    case chain::cause::no_schema: return exit_refused;
    case chain::cause::newer:
    case chain::cause::journal:
    case chain::cause::bad_central: return exit_usage;
  }
  return exit_usage;
}

int ended(const chain::result<>& r) {
  if (!r.done()) say(r.message);
  return status_of(r);
}

// central may be empty here: sync_main lets only status go on without it.
struct context {
  store::site site;  // the working directory
  std::string central;
  std::string outlet;
  text::zone zone;  // the shop's, for every time shown
  text::calendar calendar = text::calendar::ad;
};

// Once told to stop, a run ends after the pass it is in.
volatile sig_atomic_t stop_asked = 0;
// Only a sig_atomic_t is stored, since little else may be done inside a signal handler; the loops
// below look at the flag.
void ask_stop(int) { stop_asked = 1; }

// Sleeps seconds, or less when told to stop.
void wait_seconds(int seconds) {
  // Sleeping in tenths lets a stop be noticed soon even when the signal falls between the test and
  // the sleep: 60 seconds are 600 naps, and the flag is read before each.
  for (int left = seconds * 10; left > 0 && !stop_asked; --left) {
    timespec tenth{0, 100'000'000};
    nanosleep(&tenth, nullptr);
  }
}

// Fills l only on success; a failure is handed back with its cause kept, so run can tell an
// unreachable server from other trouble.
chain::result<> connected(const context& c, std::optional<chain::link>& l) {
  chain::result<chain::link> opened = chain::link::open(c.central);
  if (!opened) return opened.fault();
  l = std::move(*opened);
  return {};
}

// The journal and the link are opened afresh on each call and closed on return, so run holds
// neither while it sleeps. sent is cleared first, so an early return leaves no counts from before.
chain::result<> pushed(const context& c, std::size_t batch, chain::sent& sent) {
  sent = {};
  // No journal yet: nothing sold, nothing to send, and none is made here.
  if (!store::file_exists(c.site.path(journal::journal_name))) return {};
  store::result<journal::db> d = journal::open_for_write(c.site);
  // A store error carries no chain cause; naming it journal makes status_of end with 2.
  if (!d) return chain::fault(chain::cause::journal, d.message);
  std::optional<chain::link> l;
  if (chain::result<> r = connected(c, l); !r.done()) return r;
  return chain::push(*d, *l, c.outlet, batch, sent);
}

// Unlike pushed, this goes on to open the journal without looking for its file first, so prices
// can be applied before the first sale.
chain::result<> priced(const context& c, chain::prices_outcome& out) {
  out = {};
  store::result<journal::db> d = journal::open_for_write(c.site);
  if (!d) return chain::fault(chain::cause::journal, d.message);
  std::optional<chain::link> l;
  if (chain::result<> r = connected(c, l); !r.done()) return r;
  return chain::apply_prices(*d, *l, c.outlet, config::running_user(), out);
}

int init(const context& c) {
  std::optional<chain::link> l;
  chain::result<> r = connected(c, l);
  if (r.done()) r = chain::init(*l);
  if (r.done()) std::printf("the central schema is at version %lld\n", static_cast<long long>(chain::central_version));
  return ended(r);
}

// When the journal or the link cannot be opened, the summary still prints, from a freshly cleared
// sent.
int push(const context& c, std::size_t batch) {
  chain::sent sent;
  chain::result<> r = pushed(c, batch, sent);
  // What went before a refusal was sent all the same.
  std::printf("sent %s\n", chain::summary(sent).c_str());
  return ended(r);
}

int prices(const context& c) {
  chain::prices_outcome applied;
  chain::result<> r = priced(c, applied);
  if (r.done()) std::printf("%s\n", chain::summary(applied).c_str());
  return ended(r);
}

// A failed pass is reported and the loop goes on, whatever the cause; only a signal ends it, and
// then the status is 0.
int run(const context& c, int every, std::size_t batch) {
  struct sigaction stop{};
  stop.sa_handler = ask_stop;
  sigaction(SIGINT, &stop, nullptr);
  sigaction(SIGTERM, &stop, nullptr);
  constexpr int longest_wait = 300;
  int backoff = 0;  // seconds; 0 while the server answers
  while (!stop_asked) {
    chain::sent sent;
    chain::prices_outcome applied;
    chain::result<> pushing = pushed(c, batch, sent);
    // An unreachable server is asked ever less often; anything else waits for the owner.
    if (pushing.what == chain::cause::unreachable) {
      // The waits go 1, 2, 4 and so on to 256, then min(300, 512) holds them at 300 until a push
      // ends some other way.
      backoff = std::min(longest_wait, backoff == 0 ? 1 : backoff * 2);
      say("not sent: " + pushing.message + "; next pass in " + std::to_string(backoff) + " s");
      wait_seconds(backoff);
      // Prices are skipped in this pass, since they come from the same server.
      continue;
    }
    // Any other outcome resets the wait, a refusal included, so the next unreachable server starts
    // again at 1 second. Prices are tried even when the push was refused.
    backoff = 0;
    chain::result<> pricing = priced(c, applied);
    say((pushing.done() ? "sent " + chain::summary(sent) : "not sent: " + pushing.message) + "; " +
        (pricing.done() ? chain::summary(applied) : "prices not applied: " + pricing.message));
    wait_seconds(every);
  }
  return exit_done;
}

// Works from the local journal alone, so it answers with the server down or central not set.
int status(const context& c) {
  if (!store::file_exists(c.site.path(journal::journal_name))) {
    std::printf("nothing sold yet: sales.db is not made\n");
    return exit_done;
  }
  store::result<journal::db> d = journal::open_for_read(c.site);
  if (!d) {
    say(d.message);
    return exit_usage;
  }
  std::vector<chain::kind_status> kinds;
  if (chain::result<> r = chain::status_of(*d, kinds); !r.done()) return ended(r);
  bool late = false;
  for (const chain::kind_status& k : kinds) {
    // One late kind is enough for status 1, and the loop still prints the kinds after it.
    late = late || chain::late(k);
    std::fputs(chain::status_line(k, c.zone, c.calendar).c_str(), stdout);
  }
  return late ? exit_refused : exit_done;
}

int sync_main(int argc, char** argv) {
  CLI::App app{"cafe-sync: this outlet's journal to the head office's PostgreSQL"};
  tools::set_up(app, "cafe-sync");
  app.require_subcommand(1);
  std::size_t batch = chain::default_batch;
  int every = 60;
  CLI::App* init_app = app.add_subcommand("init", "Make the central schema, or bring it up to this version");
  CLI::App* push_app = app.add_subcommand("push", "Send what the central database does not have yet");
  CLI::App* prices_app = app.add_subcommand("prices", "Apply the head office's price list to this outlet");
  CLI::App* run_app = app.add_subcommand("run", "Push and apply the prices again and again until SIGINT or SIGTERM");
  CLI::App* status_app = app.add_subcommand("status", "Per kind: the last row sent and how many wait");
  // Both subcommands write to the same batch, which is harmless as only one subcommand can be
  // parsed; without the option it stays at default_batch.
  for (CLI::App* sub : {push_app, run_app})
    sub->add_option("--batch", batch, "Rows per transaction (default 5000)")->check(tools::whole_number(1, 100000));
  run_app->add_option("--every", every, "Seconds between passes (default 60)")->check(tools::whole_number(1, 86400));
  if (std::optional<int> status = tools::parse(app, argc, argv)) return *status;

  store::site site;
  site.progress = [](const std::string& what, int percent) { posix::progress_on_stderr("cafe-sync", what, percent); };
  store::result<config::settings> loaded = config::load_settings(site);
  if (!loaded) {
    say(loaded.message);
    return exit_usage;
  }
  const config::settings& s = *loaded;
  context c{site, s.central, s.outlet, s.time_zone, s.calendar};
  // Refused for every command, status too, as a wrong setting is.
  if (!c.central.empty())
    if (chain::result<> checked = chain::check_central(c.central); !checked.done()) return ended(checked);
  // Has to come before the test for an empty central, which would otherwise turn status away.
  if (status_app->parsed()) return status(c);
  if (c.central.empty()) {
    say(config::settings_name + ": central is not set: name the head office's PostgreSQL there");
    return exit_usage;
  }
  if (init_app->parsed()) return init(c);
  if (push_app->parsed()) return push(c, batch);
  if (prices_app->parsed()) return prices(c);
  if (run_app->parsed()) return run(c, every, batch);
  // Not reached in practice: require_subcommand(1) makes the parser fail unless a subcommand is
  // given.
  return exit_usage;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return sync_main(argc, argv);
  } catch (const std::exception& e) {
    // What the libraries throw ends as one message and status 2 instead of a call to
    // std::terminate.
    say(e.what());
    return exit_usage;
  }
}
