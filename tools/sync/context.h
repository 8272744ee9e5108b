#pragma once
// What cafe-sync's subcommands share: how they speak, how a chain result
// ends the command, and the outlet's link to the head office.
#include <cstddef>
#include <optional>
#include <string>

#include "store/site.h"
#include "sync/central.h"
#include "text/zone.h"
#include "tools/command_line.h"

namespace tools::sync {

inline constexpr int exit_done = 0;
inline constexpr int exit_refused = 1;  // a row refused, the server unreachable, a row waiting too long
inline constexpr int exit_usage = tools::exit_usage;  // and cafe.conf, sales.db or the central schema unusable

inline const std::string command = "cafe-sync";

void say(const std::string& message);
// r's message said unless done; the status it ends the command with.
int ended(const chain::result<>& r);

// What every subcommand may use.
struct context {
  store::site site;  // the working directory
  std::string central;
  std::string outlet;
  text::zone zone;  // the shop's, for every time shown
  text::calendar calendar = text::calendar::ad;
};

// The head office's database, opened into l.
chain::result<> connected(const context& c, std::optional<chain::link>& l);

// --batch, for each subcommand that sends.
void add_batch_option(CLI::App& sub, std::size_t& batch);

using subcommand = tools::subcommand<context>;

}  // namespace tools::sync
