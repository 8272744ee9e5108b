#pragma once
// cafe-cbms's subcommands: each adds itself to the app and gives what it runs once parsed.
#include <CLI/CLI.hpp>

#include "tools/cbms/context.h"

namespace tools::cbms {

subcommand run_command(CLI::App& app);
subcommand status_command(CLI::App& app);
subcommand retry_command(CLI::App& app);

}  // namespace tools::cbms
