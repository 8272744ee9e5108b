#pragma once
// cafe-sync's subcommands: each adds itself to the app and gives what it runs once parsed.
#include <CLI/CLI.hpp>

#include <cstddef>

#include "sync/prices.h"
#include "sync/push.h"
#include "tools/sync/context.h"

namespace tools::sync {

subcommand init_command(CLI::App& app);
subcommand push_command(CLI::App& app);
// One push of up to batch rows a transaction, as push and run make it; what was sent in sent.
chain::result<> pushed(const context& c, std::size_t batch, chain::sent& sent);
subcommand prices_command(CLI::App& app);
// The head office's price list applied once, as prices and run apply it.
chain::result<> priced(const context& c, chain::prices_outcome& out);
subcommand run_command(CLI::App& app);
subcommand status_command(CLI::App& app);

}  // namespace tools::sync
