#pragma once
// cafe-items' subcommands: each adds itself to the app and gives what it runs once parsed.
#include <CLI/CLI.hpp>

#include "tools/items/context.h"

namespace tools::items {

subcommand export_command(CLI::App& app);
subcommand import_command(CLI::App& app);

}  // namespace tools::items
