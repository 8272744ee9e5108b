// The central schema made, or brought up to this version.
#include <cstdio>
#include <optional>

#include "tools/sync/subcommands.h"

namespace tools::sync {
namespace {

int init(const context& c) {
  std::optional<chain::link> l;
  chain::result<> r = connected(c, l);
  if (r.done()) r = chain::init(*l);
  if (r.done()) std::printf("the central schema is at version %lld\n", static_cast<long long>(chain::central_version));
  return ended(r);
}

}  // namespace

subcommand init_command(CLI::App& app) {
  auto* sub = app.add_subcommand("init", "Make the central schema, or bring it up to this version");
  return {sub, init};
}

}  // namespace tools::sync
