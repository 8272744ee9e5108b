// A fiscal year's invoices and credit notes: the sales register and the CBMS lines.
#include "tools/report/subcommands.h"

#include <memory>

#include "tax/register.h"
#include "text/calendar.h"
#include "text/cells.h"

namespace tools::report {
namespace {

// The fiscal year --fy names ("2083/84"), or the current one in the shop's zone; nothing once said why.
std::optional<int> fiscal_year_named(const context& c, const std::string& fy) {
  if (fy.empty()) {
    std::optional<text::date> bs = text::bs_of(text::civil(c.zone, c.site.now()).day);
    if (!bs) say("today: " + text::outside_bs_table());
    if (!bs) return std::nullopt;
    return text::fiscal_year(*bs);
  }
  for (int year = text::first_bs_year; year <= text::last_bs_year; ++year)
    if (text::fiscal_year_text(year) == fy) return year;
  say("--fy: not a fiscal year such as 2083/84 within the BS table: " + text::quoted(fy));
  return std::nullopt;
}

// The register's entries of a fiscal year at this outlet; nothing once said why.
std::optional<std::vector<journal::register_entry>> register_of(const context& c, int fy) {
  auto d = open_journal(c.site);
  if (!d) return std::nullopt;
  std::vector<journal::register_entry> entries;
  store::result<> listed = journal::list_register(*d, c.invoicing->outlet, fy,
                                                  [&](const journal::register_entry& e) { entries.push_back(e); });
  if (!listed) {
    say(listed.message);
    return std::nullopt;
  }
  return entries;
}

// A fiscal year's invoices and credit notes, for a shop whose receipts are tax invoices.
struct year_of_invoices {
  int year = 0;
  std::vector<journal::register_entry> entries;
};
std::optional<year_of_invoices> invoices_of_year(const context& c, const std::string& fy, const std::string& command) {
  if (!c.invoicing || !c.style.tax) {
    say(command + ": the receipts are no tax invoices (tax_invoice in cafe.conf)");
    return std::nullopt;
  }
  std::optional<int> year = fiscal_year_named(c, fy);
  if (!year) return std::nullopt;
  std::optional<std::vector<journal::register_entry>> entries = register_of(c, *year);
  if (!entries) return std::nullopt;
  return year_of_invoices{*year, std::move(*entries)};
}

}  // namespace

subcommand register_command(CLI::App& app) {
  auto* sub = app.add_subcommand("register", "The sales register: every invoice and credit note of a fiscal year");
  auto fy = std::make_shared<std::string>();
  auto month = std::make_shared<std::int64_t>(0);
  auto csv = std::make_shared<bool>(false);
  sub->add_option("--fy", *fy, "The fiscal year, such as 2083/84 (default: the current one)");
  sub->add_option("--month", *month, "One month of it: 1 (Shrawan) to 12 (Ashadh)")->transform(tools::whole_number(1, 12));
  sub->add_flag("--csv", *csv, "CSV with a header row");
  return {sub, [=](const context& c) {
            std::optional<year_of_invoices> year = invoices_of_year(c, *fy, "register");
            if (!year) return exit_usage;
            std::optional<int> only;
            if (*month > 0) only = static_cast<int>(*month);
            out(tax::sales_register(year->entries, *c.style.tax, year->year, only,
                                        *csv ? reports::table_form::csv : reports::table_form::text));
            return exit_done;
          }};
}

subcommand cbms_command(CLI::App& app) {
  auto* sub = app.add_subcommand("cbms", "Every invoice and credit note of a fiscal year for the department's CBMS");
  auto fy = std::make_shared<std::string>();
  auto json = std::make_shared<bool>(false);
  sub->add_option("--fy", *fy, "The fiscal year, such as 2083/84 (default: the current one)");
  sub->add_flag("--json", *json, "One JSON object a line (the one form there is)");
  return {sub, [=](const context& c) {
            std::optional<year_of_invoices> year = invoices_of_year(c, *fy, "cbms");
            if (!year) return exit_usage;
            out(tax::cbms_lines(year->entries, *c.style.tax));
            return exit_done;
          }};
}

}  // namespace tools::report
