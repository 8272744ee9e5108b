// Per kind of row: the last sent, how many wait, and whether any waits too long.
#include <cstdio>
#include <string>
#include <vector>

#include "journal/journal.h"
#include "store/file.h"
#include "tools/sync/subcommands.h"

namespace tools::sync {
namespace {

// Prints one line for each kind and gives the exit code: exit_usage when the journal cannot be
// opened, exit_refused when a kind is late.
int status(const context& c) {
  // Looked at first, so that a shop with no journal yet gets a plain line and exit_done instead of
  // a failed opening.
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
    // One late kind is enough to turn the exit code, yet the loop goes on so that the others are
    // printed too.
    late = late || chain::late(k);
    std::fputs(chain::status_line(k, c.zone, c.calendar).c_str(), stdout);
  }
  return late ? exit_refused : exit_done;
}

}  // namespace

subcommand status_command(CLI::App& app) {
  auto* sub = app.add_subcommand("status", "Per kind: the last row sent and how many wait");
  return {sub, status};
}

}  // namespace tools::sync
