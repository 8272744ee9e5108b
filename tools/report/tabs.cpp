// The tables' open tabs.
#include <memory>

#include "tools/report/subcommands.h"

namespace tools::report {

subcommand tabs_command(CLI::App& app) {
  auto* sub = app.add_subcommand("tabs", "The tables' open tabs: table, opened, user, lines and amount");
  // Shared with the lambda below, since the flag is set at parsing, after this function has
  // returned.
  auto csv = std::make_shared<bool>(false);
  sub->add_flag("--csv", *csv, "CSV with a header row");
  return {sub, [=](const context& c) {
            auto d = open_journal(c.site);
            if (!d) return exit_usage;
            // All tabs are read before the head is put out, so a failed read prints no part of a
            // table.
            store::result<std::vector<journal::tab_record>> tabs = journal::open_tabs(*d);
            if (!tabs) return failed(tabs.fault());
            const reports::table_form form = *csv ? reports::table_form::csv : reports::table_form::text;
            const reports::table_view view = table_view_of(c);
            out(reports::tabs_head(form, view));
            // With no open tabs the loop prints nothing and the command still ends as done.
            for (const journal::tab_record& t : *tabs) out(reports::tab_row(form, t, view));
            return exit_done;
          }};
}

}  // namespace tools::report
