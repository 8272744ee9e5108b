#pragma once
// cafe-report's subcommands: each adds itself to the app and gives what it runs once parsed.
#include <CLI/CLI.hpp>

#include "tools/report/context.h"

namespace tools::report {

using subcommand = tools::subcommand<context>;

subcommand journal_command(CLI::App& app);
subcommand closes_command(CLI::App& app);
subcommand prints_command(CLI::App& app);
subcommand receipt_command(CLI::App& app);
subcommand credit_note_command(CLI::App& app);
subcommand register_command(CLI::App& app);
subcommand standard_view_command(CLI::App& app);
subcommand cbms_command(CLI::App& app);
subcommand x_command(CLI::App& app);
subcommand close_command(CLI::App& app);
subcommand z_command(CLI::App& app);
subcommand backup_command(CLI::App& app);
// A backup of the working directory's files into dir, as backup and close make it, logged as
// user's; false once said why.
bool backed_up(const store::site& site, const std::string& dir, const std::string& user);
subcommand activity_command(CLI::App& app);
subcommand credit_command(CLI::App& app);
subcommand tabs_command(CLI::App& app);
subcommand kot_command(CLI::App& app);
subcommand kots_command(CLI::App& app);
subcommand upgrade_command(CLI::App& app);
subcommand restore_command(CLI::App& app);
subcommand moves_command(CLI::App& app);
subcommand low_command(CLI::App& app);
subcommand serve_command(CLI::App& app);

}  // namespace tools::report
