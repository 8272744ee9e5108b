// cafe-report: the sales journal's reports, read from sales.db in the working directory.
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "config/settings.h"
#include "store/file.h"
#include "text/cells.h"
#include "tools/report/subcommands.h"

namespace tools::report {
namespace {

// Every subcommand, in the order --help lists them, and whether --central and
// --outlet may send it to the head office's database. A new subcommand is one more row.
struct entry {
  subcommand (*add)(CLI::App& app);
  bool reads_central;
};
const entry subcommand_table[] = {
    {journal_command, true},   {receipt_command, false}, {x_command, true},
    {close_command, false},    {z_command, true},        {closes_command, true},
    {moves_command, true},     {low_command, true},      {backup_command, false},
    {serve_command, true},     {prints_command, false},  {credit_note_command, false},
    {register_command, false}, {standard_view_command, false}, {cbms_command, false},
    {upgrade_command, false},  {restore_command, false},  {activity_command, false},
    {credit_command, false}, {tabs_command, false},   {kot_command, false},
    {kots_command, false},
};

int run(int argc, char** argv) {
  CLI::App app{"The cafe's sales journal: bills, receipts, the X and Z reports, the stock movements, low stock and backups."};
  tools::set_up(app, command);
  app.require_subcommand(1);
  context c;
  c.site = tools::working_site(command);
  app.add_flag("--central", c.from_central,
               "journal, x, z, closes, moves, low and serve read the head office's PostgreSQL (central in cafe.conf) for every "
               "outlet");
  app.add_option("--outlet", c.outlet, "With --central: this outlet only");
  // Given after the subcommand too: each subcommand passes them up.
  app.fallthrough();
  struct added {
    subcommand sub;
    bool reads_central;
  };
  std::vector<added> subcommands;
  for (const entry& e : subcommand_table) subcommands.push_back({e.add(app), e.reads_central});
  if (std::optional<int> status = tools::parse(app, argc, argv)) return *status;
  // The shop's name and the receipt's width; a missing cafe.conf leaves the defaults.
  if (store::file_exists(c.site.path(config::settings_name))) {
    store::result<config::settings> loaded = config::load_settings(c.site);
    if (!loaded) {
      say(loaded.message);
      return exit_usage;
    }
    const config::settings& s = *loaded;
    c.style = {s.shop_name, s.receipt_width};
    c.style.calendar = s.calendar;
    c.style.zone = s.time_zone;
    c.printer = {s.printer_width, s.printer_font, s.cash_drawer};
    c.low_stock = s.low_stock_level();
    c.backup_dir = s.backup_dir;
    c.zone = s.time_zone;
    c.calendar = s.calendar;
    if (s.tax_invoice) {
      c.style.tax = tax::tax_head{s.seller_pan, s.shop_address, s.calendar, s.time_zone, s.vat_refund};
      c.invoicing = journal::invoicing{s.outlet, s.time_zone, s.vat, s.calendar, s.vat_refund};
    }
    c.central = s.central;
    c.users = config::users(s);
    c.payments = s.payments;
    c.tables = s.tables.has_value();
    c.slips = {s.outlet, s.time_zone, s.calendar, s.tax_invoice};
    c.stations = s.stations;
    c.escpos_receipts = s.receipt_as == config::receipt_format::escpos;
    c.cash_float = s.cash_float;
  }
  for (const added& s : subcommands) {
    if (!s.sub.app->parsed()) continue;
    const std::string& name = s.sub.app->get_name();
    if ((c.from_central || c.outlet) && !s.reads_central) {
      say(name + " reads this outlet's own files only; --central and --outlet are for journal, x, z, closes, "
          "moves, low and serve");
      return exit_usage;
    }
    if (name == "serve" && c.outlet) {
      say("serve --central shows every outlet, each chosen on the pages; --outlet is for the other reports");
      return exit_usage;
    }
    if (c.outlet && !c.from_central) {
      say("--outlet needs --central");
      return exit_usage;
    }
    return s.sub.run(c);
  }
  return exit_usage;
}

}  // namespace
}  // namespace tools::report

int main(int argc, char** argv) {
  // Columns are counted in cells by wcwidth, which needs a UTF-8 locale; the output is UTF-8 whatever the locale.
  text::use_utf8_locale();
  try {
    return tools::report::run(argc, argv);
  } catch (const std::exception& e) {
    tools::report::say(e.what());
    return tools::exit_usage;
  }
}
