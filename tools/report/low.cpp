// The items at or below the low-stock level.
#include "tools/report/subcommands.h"

#include <memory>

#include "reports/low_stock.h"
#include "store/items.h"
#include "store/record.h"

namespace tools::report {

subcommand low_command(CLI::App& app) {
  auto* sub = app.add_subcommand("low", "The items at or below the low-stock level, lowest first");
  // An optional rather than a number with a default, so that "not given" stays distinct from every
  // level, 0 included. The choice between it and the shop's level is left to the run, since
  // cafe.conf is loaded only after parsing.
  auto below = std::make_shared<std::optional<std::int64_t>>();
  auto csv = std::make_shared<bool>(false);
  sub->add_option("--below", *below, "The level (default: low_stock in cafe.conf, else 5)")
      ->transform(tools::whole_number(store::min_quantity, store::max_quantity));
  sub->add_flag("--csv", *csv, "CSV with a header row");
  return {sub, [=](const context& c) {
            std::int64_t level = below->value_or(c.low_stock);
            if (c.from_central) {
              reports::table_form form = *csv ? reports::table_form::csv : reports::table_form::text;
              auto rows = [&](chain::link& l, const std::string& o, const row_out& row) {
                // Gathered whole before a row is passed on, so a read that fails hands over none.
                // The result is returned either way, which lets central_table learn of the
                // failure.
                std::vector<store::record> low;
                chain::result<> read = chain::low_items(l, o, level, low);
                if (read) {
                  for (const store::record& r : low) row(reports::low_stock_row(form, r));
                }
                return read;
              };
              return central_table(c, form, reports::low_stock_head(form), rows);
            }
            // The local path reads the items rather than the journal, so there is no open_journal
            // here. The list is complete before anything is written, and a failed read therefore
            // leaves standard output empty.
            store::result<std::vector<store::record>> low = reports::read_low_stock(c.site, level);
            if (!low) {
              say(store::data_name + " cannot be read");
              return exit_usage;
            }
            out(*csv ? reports::low_stock_csv(*low) : reports::low_stock_text(*low));
            return exit_done;
          }};
}

}  // namespace tools::report
