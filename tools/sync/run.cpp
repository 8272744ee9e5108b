// Push and prices again and again, until told to stop.
#include <signal.h>
#include <time.h>

#include <algorithm>
#include <memory>
#include <string>

#include "tools/sync/subcommands.h"

namespace tools::sync {
namespace {

// Once told to stop, a run ends after the pass it is in.
volatile sig_atomic_t stop_asked = 0;
void ask_stop(int) { stop_asked = 1; }

// Sleeps seconds, or less when told to stop.
void wait_seconds(int seconds) {
  for (int left = seconds * 10; left > 0 && !stop_asked; --left) {
    timespec tenth{0, 100'000'000};
    nanosleep(&tenth, nullptr);
  }
}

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
      backoff = std::min(longest_wait, backoff == 0 ? 1 : backoff * 2);
      say("not sent: " + pushing.message + "; next pass in " + std::to_string(backoff) + " s");
      wait_seconds(backoff);
      continue;
    }
    backoff = 0;
    chain::result<> pricing = priced(c, applied);
    say((pushing.done() ? "sent " + chain::summary(sent) : "not sent: " + pushing.message) + "; " +
        (pricing.done() ? chain::summary(applied) : "prices not applied: " + pricing.message));
    wait_seconds(every);
  }
  return exit_done;
}

}  // namespace

subcommand run_command(CLI::App& app) {
  auto* sub = app.add_subcommand("run", "Push and apply the prices again and again until SIGINT or SIGTERM");
  auto batch = std::make_shared<std::size_t>(chain::default_batch);
  auto every = std::make_shared<int>(60);
  add_batch_option(*sub, *batch);
  sub->add_option("--every", *every, "Seconds between passes (default 60)")->check(tools::whole_number(1, 86400));
  return {sub, [=](const context& c) { return run(c, *every, *batch); }};
}

}  // namespace tools::sync
