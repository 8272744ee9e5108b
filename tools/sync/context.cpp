/*
 * Turns the outcome of work on the central database into a message and an exit status, and opens
 * the link that work needs. A subcommand passes its last result to ended, which speaks only on
 * failure.
 */
#include "tools/sync/context.h"

#include <utility>

namespace tools::sync {
namespace {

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
  // Reached only by a value outside the cases above, which name their causes without a default.
  return exit_usage;
}

}  // namespace

void say(const std::string& message) { tools::say(command, message); }

int ended(const chain::result<>& r) {
  if (!r.done()) say(r.message);
  return status_of(r);
}

chain::result<> connected(const context& c, std::optional<chain::link>& l) {
  chain::result<chain::link> opened = chain::link::open(c.central);
  if (!opened) return opened.fault();
  l = std::move(*opened);
  return {};
}

void add_batch_option(CLI::App& sub, std::size_t& batch) {
  sub.add_option("--batch", batch, "Rows per transaction (default 5000)")->check(tools::whole_number(1, 100000));
}

}  // namespace tools::sync
