// The stock movements, this outlet's or every outlet's at the head office.
#include "tools/report/subcommands.h"

#include <memory>

namespace tools::report {

// Lists from the head office or from the local journal, both through the same move_row and the
// same view, so a change to the columns belongs in the reports functions and not in one of the two
// paths.
subcommand moves_command(CLI::App& app) {
  auto* sub = app.add_subcommand("moves", "The stock movements, oldest first");
  auto code = std::make_shared<std::string>();
  auto csv = std::make_shared<bool>(false);
  // An empty code would list every item's movements, as if none were given.
  auto code_given = CLI::Validator([](std::string& s) { return s.empty() ? "an empty code" : ""; }, "CODE");
  // This check runs during parsing and only when CODE is given, so moves "" is refused there and
  // never reaches the lambda.
  sub->add_option("CODE", *code, "Only this item code")->check(code_given);
  sub->add_flag("--csv", *csv, "CSV with a header row");
  return {sub, [=](const context& c) {
            std::optional<std::string> only;
            // After that check an empty string can only mean that CODE was left out; only then
            // stays empty and the listing covers all items.
            if (!code->empty()) only = *code;
            reports::table_form form = *csv ? reports::table_form::csv : reports::table_form::text;
            if (c.from_central) {
              const reports::table_view view = table_view_of(c);
              auto rows = [&](chain::link& l, const std::string& o, const row_out& row) {
                return chain::list_moves(l, o, only, [&](const journal::move_record& m) {
                  row(reports::move_row(form, m, view));
                });
              };
              return central_table(c, form, reports::moves_head(form, view), rows);
            }
            // As with the other tables, the open comes before the heading, so a failure here
            // prints no columns without rows.
            auto d = open_journal(c.site);
            if (!d) return exit_usage;
            const reports::table_view view = table_view_of(c);
            out(reports::moves_head(form, view));
            auto row = [&](const journal::move_record& m) { out(reports::move_row(form, m, view)); };
            if (store::result<> listed = journal::list_moves(*d, only, row); !listed) return failed(listed.fault());
            return exit_done;
          }};
}

}  // namespace tools::report
