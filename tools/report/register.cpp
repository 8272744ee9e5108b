// A fiscal year's invoices and credit notes: the sales register and the CBMS lines.
#include "tools/report/subcommands.h"

#include <memory>

#include "exchange/spreadsheet.h"
#include "tax/register.h"
#include "text/calendar.h"
#include "text/cells.h"

namespace tools::report {
namespace {

// The fiscal year --fy names ("2083/84"), or the current one in the shop's zone; nothing once said why.
std::optional<int> fiscal_year_named(const context& c, const std::string& fy) {
  // Today is taken in the shop's zone before it is turned into a BS date, because around midnight
  // the machine's own zone could give another day, and on the last day of a fiscal year another
  // year. A date beyond the BS table has no fiscal year, so it is reported, not guessed.
  if (fy.empty()) {
    std::optional<text::date> bs = text::bs_of(text::civil(c.zone, c.site.now()).day);
    if (!bs) say("today: " + text::outside_bs_table());
    if (!bs) return std::nullopt;
    return text::fiscal_year(*bs);
  }
  // Searched by the written form, so what is accepted is exactly what fiscal_year_text writes:
  // "2083/84" can match, "2083" cannot.
  for (int year = text::first_bs_year; year <= text::last_bs_year; ++year)
    if (text::fiscal_year_text(year) == fy) return year;
  say("--fy: not a fiscal year such as 2083/84 within the BS table: " + text::quoted(fy));
  return std::nullopt;
}

// The register's entries of a fiscal year at this outlet; nothing once said why.
std::optional<std::vector<journal::register_entry>> register_of(const context& c, int fy) {
  // Needs c.invoicing to be set, as it is dereferenced unchecked below; invoices_of_year tests it
  // first. The entries are copied into a vector because the register is built from the whole year
  // and the journal is closed on return.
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
  // The year is kept beside its entries because --fy may have been empty: callers need the year
  // that was settled on, not the text that was typed.
  int year = 0;
  std::vector<journal::register_entry> entries;
};
std::optional<year_of_invoices> invoices_of_year(const context& c, const std::string& fy, const std::string& command) {
  // Both are tested here so that callers may dereference c.style.tax and c.invoicing once they
  // hold a result. A setting that makes no invoices is refused before the year is even looked at.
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

// The reverse entries of a fiscal year at this outlet; nothing once said why.
std::optional<std::vector<journal::reverse_entry>> reverse_entries_of(const context& c, int fy) {
  // Has the same precondition as register_of: c.invoicing must be set. In the register command
  // invoices_of_year has already made sure of it.
  auto d = open_journal(c.site);
  if (!d) return std::nullopt;
  std::vector<journal::reverse_entry> entries;
  store::result<> listed = journal::list_reverse_entries(*d, c.invoicing->outlet, fy,
                                                         [&](const journal::reverse_entry& e) { entries.push_back(e); });
  if (!listed) {
    say(listed.message);
    return std::nullopt;
  }
  return entries;
}

// A sheet written to path, as --xlsx asks; false once said why.
bool spreadsheet_written(const std::string& path, const text::sheet& s) {
  store::result<> written = exchange::write_xlsx(path, s);
  if (!written) say(written.message);
  // The cast is needed because the result's conversion to bool is explicit in a return statement.
  return static_cast<bool>(written);
}

}  // namespace

// One fiscal year goes to one of three books: sales, returns or reverse entries. Each can be
// written as text, CSV or a spreadsheet. A year that cannot be read ends with exit_usage, a
// spreadsheet that cannot be written with exit_refused.
subcommand register_command(CLI::App& app) {
  auto* sub = app.add_subcommand("register", "The sales register: every invoice and credit note of a fiscal year");
  auto fy = std::make_shared<std::string>();
  auto month = std::make_shared<std::int64_t>(0);
  auto csv = std::make_shared<bool>(false);
  auto returns = std::make_shared<bool>(false);
  auto reverse = std::make_shared<bool>(false);
  auto xlsx = std::make_shared<std::string>();
  sub->add_option("--fy", *fy, "The fiscal year, such as 2083/84 (default: the current one)");
  sub->add_option("--month", *month, "One month of it: 1 (Shrawan) to 12 (Ashadh)")->transform(tools::whole_number(1, 12));
  auto* as_csv = sub->add_flag("--csv", *csv, "CSV with a header row");
  auto* as_returns = sub->add_flag("--returns", *returns, "The sales return register: the credit notes alone");
  sub->add_flag("--reverse", *reverse, "The reverse entries: corrections made before a bill ended")->excludes(as_returns);
  // --xlsx and --csv exclude each other as two forms of the same output; --reverse or --returns
  // may be joined with either.
  sub->add_option("--xlsx", *xlsx, "Write it to FILE as a spreadsheet instead")->type_name("FILE")->excludes(as_csv);
  return {sub, [=](const context& c) {
            std::optional<year_of_invoices> year = invoices_of_year(c, *fy, "register");
            if (!year) return exit_usage;
            std::optional<int> only;
            // Parsing accepts 1 to 12 only, so the default 0 can mean no month: --month 4 sets
            // only to 4, and without the option the whole year is shown.
            if (*month > 0) only = static_cast<int>(*month);
            const reports::table_form form = *csv ? reports::table_form::csv : reports::table_form::text;
            if (*reverse) {
              // Takes the year already settled above rather than --fy again, so both lookups stay
              // on one fiscal year even if the date changes in between.
              std::optional<std::vector<journal::reverse_entry>> entries = reverse_entries_of(c, year->year);
              if (!entries) return exit_usage;
              if (!xlsx->empty())
                return spreadsheet_written(*xlsx, tax::reverse_sheet(*entries, *c.style.tax, only)) ? exit_done
                                                                                                     : exit_refused;
              out(tax::reverse_register(*entries, *c.style.tax, year->year, only, form));
              return exit_done;
            }
            // The same entries serve both books; which tells the tax functions whether to build
            // the sales register or the returns.
            const tax::book which = *returns ? tax::book::returns : tax::book::sales;
            if (!xlsx->empty())
              return spreadsheet_written(*xlsx, tax::register_sheet(year->entries, *c.style.tax, only, which))
                         ? exit_done
                         : exit_refused;
            out(tax::sales_register(year->entries, *c.style.tax, year->year, only, form, which));
            return exit_done;
          }};
}

// Unlike the register, this covers all years when --fy is empty, and so it does not go through
// invoices_of_year, which would settle on the current one. That is why it repeats the tax invoice
// test itself.
subcommand standard_view_command(CLI::App& app) {
  auto* sub = app.add_subcommand("standard-view", "The standard view of every invoice and credit note, as auditors read it");
  auto fy = std::make_shared<std::string>();
  auto csv = std::make_shared<bool>(false);
  auto xlsx = std::make_shared<std::string>();
  sub->add_option("--fy", *fy, "The fiscal year, such as 2083/84 (default: every year)");
  auto* as_csv = sub->add_flag("--csv", *csv, "CSV with a header row");
  sub->add_option("--xlsx", *xlsx, "Write it to FILE as a spreadsheet instead")->type_name("FILE")->excludes(as_csv);
  return {sub, [=](const context& c) {
            if (!c.invoicing || !c.style.tax) {
              say("standard-view: the receipts are no tax invoices (tax_invoice in cafe.conf)");
              return exit_usage;
            }
            std::optional<std::string> year;
            // fiscal_year_named must not see an empty text here: it would answer with the current
            // year and quietly narrow the listing.
            if (!fy->empty()) {
              std::optional<int> named = fiscal_year_named(c, *fy);
              if (!named) return exit_usage;
              // The listing is narrowed by the year's text, so the number is written back:
              // "2083/84" is checked against the table and comes out as "2083/84" again.
              year = text::fiscal_year_text(*named);
            }
            auto d = open_journal(c.site);
            if (!d) return exit_usage;
            // All rows are held before output starts, because the sheet and the table are built
            // from the full set; a failed listing therefore writes nothing to standard output.
            std::vector<std::vector<std::string>> rows;
            store::result<> listed =
                journal::list_standard_view(*d, year, [&](const std::vector<std::string>& row) { rows.push_back(row); });
            if (!listed) {
              say(listed.message);
              return exit_usage;
            }
            if (!xlsx->empty()) return spreadsheet_written(*xlsx, tax::standard_sheet(rows)) ? exit_done : exit_refused;
            // The CSV is made from the same sheet as the spreadsheet, so those two keep the same
            // columns; the text table is laid out on its own.
            out(*csv ? text::sheet_csv(tax::standard_sheet(rows)) : tax::standard_table(rows));
            return exit_done;
          }};
}

// Uses the same year and entries as the register, so the default year and the refusals are the
// same, and the lines are written only once the whole year has been read.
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
