#pragma once
// What every subcommand of cafe-report shares: the shop's settings, how it
// speaks, and where it reads (this outlet's journal or the central database).
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "config/settings.h"
#include "journal/journal.h"
#include "printer/escpos.h"
#include "receipt/receipt.h"
#include "reports/tables.h"
#include "store/result.h"
#include "store/site.h"
#include "sync/central_reads.h"
#include "text/calendar.h"
#include "text/zone.h"
#include "tools/acting_user.h"
#include "tools/command_line.h"

namespace tools::report {

inline constexpr int exit_done = 0;
inline constexpr int exit_refused = 1;  // no such bill, nothing to close
inline constexpr int exit_usage = tools::exit_usage;  // and a journal that cannot be read

inline const std::string command = "cafe-report";

void say(const std::string& message);
// A journal that could not be read or written: said, with the status of a damaged file.
int failed(const store::failure& why);
void out(const std::string& text);

// What every subcommand may use.
struct context {
  store::site site;  // the working directory
  receipt::receipt_style style;
  printer::printer printer;
  int low_stock = config::default_low_stock;
  std::string backup_dir;  // where each close leaves its backup, when set
  text::zone zone;          // the shop's, for every day named
  text::calendar calendar = text::calendar::ad;
  std::string central;     // the head office's PostgreSQL, when cafe.conf names it
  bool from_central = false;
  std::optional<std::string> outlet;  // the one outlet the central reports are narrowed to
  std::optional<journal::invoicing> invoicing;  // with tax_invoice: the invoices' and credit notes' series
  std::vector<config::user> users;  // cafe.conf's; none without one
  std::vector<std::string> payments;  // the counter's payment methods; empty: bills are not paid by method
  std::int64_t cash_float = 0;        // paisa in the drawer at the opening
  bool tables = false;                // table service: X and Z tell the open tabs
  journal::kot_series slips;          // how the order slips are numbered
  std::vector<config::station> stations;  // their commands
  bool escpos_receipts = false;       // receipt_format = escpos: the stations' printers take ESC/POS too
};

// The central database and the outlets a report covers there; nullopt once said why.
std::optional<chain::link> central_outlets(const context& c, std::vector<std::string>& outlets);
int central_failed(const chain::result<>& r);

// Hands one row of an outlet's table to its place in the central table.
using row_out = std::function<void(const std::string& text)>;
// A central table of every chosen outlet: in text each outlet's rows under its
// code, in CSV with the outlet as the first column. rows reads one outlet's
// rows; false when the central database could not be read.
int central_table(const context& c, reports::table_form form, const std::string& head,
                  const std::function<chain::result<>(chain::link& l, const std::string& outlet, const row_out& row)>& rows);

// The journal for reading, as the next change will settle it; a missing
// sales.db is an empty one. An import left half way is not in the reports
// until then, so that is said.
store::result<journal::db> open_journal(const store::site& site);

// A tax-invoice shop shows its Corrections line always; every shop its times
// by its own clock; a shop that takes payments by method, a table of them.
reports::period_view period_view_of(const context& c);
// Every table's times by the shop's clock, its dates in the shop's calendar.
reports::table_view table_view_of(const context& c);

// Gives sub the --user NAME of the cafe's user it acts as.
void add_user_option(CLI::App* sub, std::optional<std::string>& user);
// The name of the user the subcommand acts as (see tools/acting_user.h);
// nothing once said why, status then the one to end with.
std::optional<std::string> acting_as(const context& c, const std::optional<std::string>& user, tools::needs need,
                                     std::string_view task, int& status);

// The instants --from and --to DAY bound (today, yesterday or a date in the
// shop's calendar): from the first instant of the first day to the first of
// the day after the last; false once said why.
bool day_bounds(const context& c, const std::string& from, const std::string& to, std::optional<std::int64_t>& first,
                std::optional<std::int64_t>& end);

// A bill or close number.
inline const CLI::Validator numbered = tools::whole_number(1);

}  // namespace tools::report
