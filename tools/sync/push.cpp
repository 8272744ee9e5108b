// What the central database does not have yet, sent.
#include <cstdio>
#include <memory>
#include <optional>

#include "journal/journal.h"
#include "store/file.h"
#include "tools/sync/subcommands.h"

namespace tools::sync {

chain::result<> pushed(const context& c, std::size_t batch, chain::sent& sent) {
  sent = {};
  // No journal yet: nothing sold, nothing to send, and none is made here.
  if (!store::file_exists(c.site.path(journal::journal_name))) return {};
  store::result<journal::db> d = journal::open_for_write(c.site);
  if (!d) return chain::fault(chain::cause::journal, d.message);
  std::optional<chain::link> l;
  if (chain::result<> r = connected(c, l); !r.done()) return r;
  return chain::push(*d, *l, c.outlet, batch, sent);
}

namespace {

int push(const context& c, std::size_t batch) {
  chain::sent sent;
  chain::result<> r = pushed(c, batch, sent);
  // What went before a refusal was sent all the same.
  std::printf("sent %s\n", chain::summary(sent).c_str());
  return ended(r);
}

}  // namespace

subcommand push_command(CLI::App& app) {
  auto* sub = app.add_subcommand("push", "Send what the central database does not have yet");
  auto batch = std::make_shared<std::size_t>(chain::default_batch);
  add_batch_option(*sub, *batch);
  return {sub, [=](const context& c) { return push(c, *batch); }};
}

}  // namespace tools::sync
