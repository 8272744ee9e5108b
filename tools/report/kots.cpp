// The order slips: one printed again, marked COPY, and the list of them all.
#include <memory>
#include <optional>
#include <string>

#include "config/settings.h"
#include "printer/escpos.h"
#include "receipt/print.h"
#include "text/calendar.h"
#include "text/cells.h"
#include "tools/report/subcommands.h"

namespace tools::report {
namespace {

// The year --fy names in the slips' series: "2083/84" for BS fiscal years, "2026" for AD ones; nothing once said why.
std::optional<int> slip_year_named(const context& c, const std::string& fy) {
  // The shop's series decides how the year is read. With AD years a whole number from 1 to 9999 is
  // taken as it stands, so "2026" gives 2026, while "2083/84" is refused here.
  if (!journal::bs_years(c.slips)) {
    text::number year = text::whole_number(fy, 1, 9999);
    if (year.value) return static_cast<int>(*year.value);
    say("--fy: not a year such as 2026: " + text::quoted(fy));
    return std::nullopt;
  }
  // With BS years the name is found by writing out each year of the table and comparing texts, so
  // only the exact spelling of fiscal_year_text matches and no second parser has to agree with it.
  for (int year = text::first_bs_year; year <= text::last_bs_year; ++year)
    if (text::fiscal_year_text(year) == fy) return year;
  say("--fy: not a fiscal year such as 2083/84 within the BS table: " + text::quoted(fy));
  return std::nullopt;
}

}  // namespace

// Finds the slip in the journal, renders it once to bytes, then either writes those bytes out or
// hands them to the station. Refusals that concern the slip or its printing say why and give
// exit_refused; other journal faults go through failed.
subcommand kot_command(CLI::App& app) {
  auto* sub = app.add_subcommand("kot", "Order slip N printed again, marked COPY: on standard output, or to its station");
  auto number = std::make_shared<std::int64_t>(0);
  auto fy = std::make_shared<std::string>();
  auto escpos = std::make_shared<bool>(false);
  auto to_station = std::make_shared<bool>(false);
  sub->add_option("N", *number, "Slip number")->required()->transform(numbered);
  sub->add_option("--fy", *fy, "Its year in the series, such as 2083/84 (default: the latest with that number)");
  auto* as_escpos = sub->add_flag("--escpos", *escpos, "ESC/POS for the printer of cafe.conf (printer_width, printer_font)");
  // The two flags exclude each other because a slip sent to its station takes its form from the
  // shop's settings, not from --escpos.
  sub->add_flag("--print", *to_station, "Hands it to its station's command (station_NAME), as the counter does")
      ->excludes(as_escpos);
  return {sub, [=](const context& c) {
            std::optional<int> year;
            // The assignment inside the condition is meant: year is set only when --fy was given,
            // and a name that matches no year ends the command. Without --fy it stays empty and
            // find_kot picks the slip by number alone.
            if (!fy->empty() && !(year = slip_year_named(c, *fy))) return exit_usage;
            auto d = open_journal(c.site);
            if (!d) return exit_usage;
            store::result<journal::kot> k = journal::find_kot(*d, c.slips.outlet, *number, year);
            // A number with no slip is an ordinary answer, so it is told apart from a journal that
            // fails to read and must be tested before the general check below.
            if (k == store::cause::not_found) {
              say(k.message);
              return exit_refused;
            }
            if (!k) return failed(k.fault());
            // The context is const, so the copy mark is set on a copy of its style.
            receipt::receipt_style style = c.style;
            style.copy = 1;
            std::optional<printer::printer> p;
            // An empty p tells slip_bytes that no printer's form is wanted. --escpos always fills
            // it; --print fills it only when the shop's receipts are ESC/POS; with neither flag it
            // stays empty.
            if (*escpos || (*to_station && c.escpos_receipts)) p = c.printer;
            store::result<std::string> bytes = printer::slip_bytes(*k, style, p);
            if (!bytes) {
              say(bytes.message);
              return exit_refused;
            }
            if (!*to_station) {
              out(*bytes);
              return exit_done;
            }
            // The station comes from the slip itself, but its command is looked up in the settings
            // as they are now, so a reprint follows a station whose command has since changed.
            store::result<> printed =
                receipt::print_slip(c.site, k->station, config::station_command(c.stations, k->station), *bytes);
            if (printed) return exit_done;
            say(printed.message);
            return exit_refused;
          }};
}

subcommand kots_command(CLI::App& app) {
  auto* sub = app.add_subcommand("kots", "Every order slip: number, year, station, kind, table, bill, time, user and lines");
  auto fy = std::make_shared<std::string>();
  auto csv = std::make_shared<bool>(false);
  sub->add_option("--fy", *fy, "Only this year of the series, such as 2083/84 (default: every year)");
  sub->add_flag("--csv", *csv, "CSV with a header row");
  return {sub, [=](const context& c) {
            std::optional<int> year;
            // Checked before the journal is opened and the heading written, so a mistyped year
            // yields a message and no table.
            if (!fy->empty() && !(year = slip_year_named(c, *fy))) return exit_usage;
            auto d = open_journal(c.site);
            if (!d) return exit_usage;
            const reports::table_form form = *csv ? reports::table_form::csv : reports::table_form::text;
            const reports::table_view view = table_view_of(c);
            // Passed to each row because the slips' series, not the table's form, decides whether
            // their years are BS or AD.
            const bool bs = journal::bs_years(c.slips);
            out(reports::kots_head(form, view));
            store::result<> listed = journal::list_kots(*d, c.slips.outlet, year, [&](const journal::kot& k) {
              out(reports::kot_row(form, k, bs, view));
            });
            return listed ? exit_done : failed(listed.fault());
          }};
}

}  // namespace tools::report
