// The head office's price list applied to this outlet.
#include <cstdio>
#include <optional>

#include "config/settings.h"
#include "journal/journal.h"
#include "tools/sync/subcommands.h"

namespace tools::sync {

// The outcome is emptied first, so a failure before the prices are applied leaves nothing from an
// earlier call in it. The journal is opened before the link, so a journal that cannot be opened
// ends this without the central database being contacted.
chain::result<> priced(const context& c, chain::prices_outcome& out) {
  out = {};
  store::result<journal::db> d = journal::open_for_write(c.site);
  if (!d) return chain::fault(chain::cause::journal, d.message);
  std::optional<chain::link> l;
  if (chain::result<> r = connected(c, l); !r.done()) return r;
  return chain::apply_prices(*d, *l, c.outlet, config::running_user(), out);
}

namespace {

int prices(const context& c) {
  chain::prices_outcome applied;
  chain::result<> r = priced(c, applied);
  // Printed only on success; otherwise ended says the message and picks the status.
  if (r.done()) std::printf("%s\n", chain::summary(applied).c_str());
  return ended(r);
}

}  // namespace

subcommand prices_command(CLI::App& app) {
  auto* sub = app.add_subcommand("prices", "Apply the head office's price list to this outlet");
  return {sub, prices};
}

}  // namespace tools::sync
