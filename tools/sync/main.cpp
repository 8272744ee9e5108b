// cafe-sync: this outlet's journal sent to the head office's PostgreSQL, and
// its price list taken from there; the counters never wait for it.
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "config/settings.h"
#include "tools/sync/subcommands.h"

namespace tools::sync {
namespace {

// Every subcommand, in the order --help lists them, and whether it needs
// central in cafe.conf. A new subcommand is one more row.
struct entry {
  subcommand (*add)(CLI::App& app);
  bool needs_central;
};
const entry subcommand_table[] = {
    {init_command, true}, {push_command, true}, {prices_command, true}, {run_command, true}, {status_command, false},
};

int sync_main(int argc, char** argv) {
  CLI::App app{"cafe-sync: this outlet's journal to the head office's PostgreSQL"};
  tools::set_up(app, command);
  app.require_subcommand(1);
  struct added {
    subcommand sub;
    bool needs_central;
  };
  std::vector<added> subcommands;
  for (const entry& e : subcommand_table) subcommands.push_back({e.add(app), e.needs_central});
  if (std::optional<int> status = tools::parse(app, argc, argv)) return *status;

  store::site site = tools::working_site(command);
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
  for (const added& a : subcommands) {
    if (!a.sub.app->parsed()) continue;
    if (a.needs_central && c.central.empty()) {
      say(chain::central_unset());
      return exit_usage;
    }
    return a.sub.run(c);
  }
  return exit_usage;
}

}  // namespace
}  // namespace tools::sync

int main(int argc, char** argv) {
  try {
    return tools::sync::sync_main(argc, argv);
  } catch (const std::exception& e) {
    tools::sync::say(e.what());
    return tools::sync::exit_usage;
  }
}
