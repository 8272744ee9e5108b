// The journal's tables: its bills, its closes and the prints of its invoices.
#include "tools/report/subcommands.h"

#include <memory>

namespace tools::report {
// CLI11 keeps references to the option values and fills them when main parses, after this function
// has returned, so they live in shared_ptrs. The returned lambda captures copies of those
// pointers, which keeps the values alive until it runs. A plain local in their place would leave
// the parser writing to a dead variable.
subcommand journal_command(CLI::App& app) {
  auto* sub = app.add_subcommand("journal", "One line per bill, oldest first");
  auto from = std::make_shared<std::string>();
  auto to = std::make_shared<std::string>();
  auto csv = std::make_shared<bool>(false);
  sub->add_option("--from", *from, "First day opened: YYYY-MM-DD (in BS with calendar = bs), today or yesterday");
  sub->add_option("--to", *to, "Last day opened, as --from");
  sub->add_flag("--csv", *csv, "CSV with a header row");
  return {sub, [=](const context& c) {
            std::optional<std::int64_t> first, end;
            // Both bounds start empty and are settled before anything is opened or written, so a
            // day that cannot be used ends with exit_usage and no table on standard output.
            if (!day_bounds(c, *from, *to, first, end)) return exit_usage;
            reports::table_form form = *csv ? reports::table_form::csv : reports::table_form::text;
            if (c.from_central) {
              const reports::table_view view = table_view_of(c);
              // The lambda refers to form, view and the bounds in this frame, so it must not be
              // kept beyond this call.
              auto rows = [&](chain::link& l, const std::string& o, const row_out& row) {
                return chain::list_bills(l, o, first, end, [&](const journal::bill_record& b) {
                  row(reports::bill_row(form, b, view));
                });
              };
              return central_table(c, form, reports::bills_head(form, view), rows);
            }
            // Opened before the heading goes out, so a journal that does not open leaves no empty
            // table behind.
            auto d = open_journal(c.site);
            if (!d) return exit_usage;
            const reports::table_view view = table_view_of(c);
            out(reports::bills_head(form, view));
            auto row = [&](const journal::bill_record& b) { out(reports::bill_row(form, b, view)); };
            // Rows go out as they are read, so a failure halfway leaves the heading and the
            // earlier rows on standard output; the status returned here marks the table as cut
            // short.
            if (store::result<> listed = journal::list_bills(*d, first, end, row); !listed) return failed(listed.fault());
            return exit_done;
          }};
}

// Takes the same two paths as the bills, but with no day range to check: here only a failed open
// ends the local path before the heading.
subcommand closes_command(CLI::App& app) {
  auto* sub = app.add_subcommand("closes", "Every close (Z) with its time, operator, bills and total");
  auto csv = std::make_shared<bool>(false);
  sub->add_flag("--csv", *csv, "CSV with a header row");
  return {sub, [=](const context& c) {
            reports::table_form form = *csv ? reports::table_form::csv : reports::table_form::text;
            if (c.from_central) {
              const reports::table_view view = table_view_of(c);
              auto rows = [&](chain::link& l, const std::string& o, const row_out& row) {
                return chain::list_closes(l, o, [&](const journal::close_record& z) {
                  row(reports::close_row(form, z, view));
                });
              };
              return central_table(c, form, reports::closes_head(form, view), rows);
            }
            auto d = open_journal(c.site);
            if (!d) return exit_usage;
            const reports::table_view view = table_view_of(c);
            out(reports::closes_head(form, view));
            auto row = [&](const journal::close_record& z) { out(reports::close_row(form, z, view)); };
            if (store::result<> listed = journal::list_closes(*d, row); !listed) return failed(listed.fault());
            return exit_done;
          }};
}

subcommand prints_command(CLI::App& app) {
  auto* sub = app.add_subcommand("prints", "Every print of an invoice (or of invoice N): its time, user and copy number");
  auto number = std::make_shared<std::int64_t>(0);
  auto csv = std::make_shared<bool>(false);
  sub->add_option("N", *number, "Bill number")->transform(numbered);
  sub->add_flag("--csv", *csv, "CSV with a header row");
  return {sub, [=](const context& c) {
            auto d = open_journal(c.site);
            if (!d) return exit_usage;
            std::optional<std::int64_t> which;
            // The default 0 stands for no N. "prints 12" sets which to 12 and lists that invoice's
            // prints; "prints" alone leaves which empty, and the listing is not narrowed.
            if (*number > 0) which = *number;
            reports::table_form form = *csv ? reports::table_form::csv : reports::table_form::text;
            const reports::table_view view = table_view_of(c);
            out(reports::prints_head(form, view));
            auto row = [&](const journal::print_record& p) { out(reports::print_row(form, p, view)); };
            if (store::result<> listed = journal::list_prints(*d, which, row); !listed) return failed(listed.fault());
            return exit_done;
          }};
}

}  // namespace tools::report
