#pragma once
// The journal's reports: the bills, a period's figures (X and Z) and the
// stock movements, as text for people and as CSV for spreadsheets.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "journal/journal.h"
#include "text/zone.h"
#include "store/record.h"

namespace reports {

// A record as the journal keeps it in a movement: its 28 bytes (the journal checks the size).
store::record record_of(const std::string& bytes);

// How a table is written: for people, or as CSV.
enum class table_form { text, csv };

// How a table tells its times: by the shop's clock and in the shop's calendar.
struct table_view {
  text::calendar calendar = text::calendar::ad;
  text::zone zone{};  // unnamed: the system's
};
// A table is its head, then one row per record, each a whole line, so that
// rows are written as the journal hands them over. CSV gives each time by
// the shop's clock with its offset and, in BS, adds a last column bs_date.
std::string bills_head(table_form form, const table_view& view = {});
std::string bill_row(table_form form, const journal::bill_record& b, const table_view& view = {});

// How a period is shown: its corrections apart from its returns (a
// tax-invoice shop's line even when there are none), and its times by the
// shop's clock whatever offset wrote them.
struct period_view {
  bool corrections_always = false;
  text::zone zone{};  // unnamed: the system's
  std::string closed_by{};  // shown on a Z when given
  text::calendar calendar = text::calendar::ad;
  // A cafe with more than one user: what each sold, in a table of its own.
  bool by_user = false;
  // The shop's payment methods: when given, a table per method and the cash the drawer should hold.
  std::vector<std::string> payments{};
  std::int64_t cash_float = 0;                 // paisa in the drawer at the opening
  std::optional<std::int64_t> counted_cash{};  // paisa found at a close, set on a Z that counted them
  // A tax-invoice shop: the period's taxable amount and VAT under its total.
  bool tax_lines = false;
  // Table service: the tabs still open, which are no sale yet, are told under the total.
  bool tables = false;
};
// The figures under a title ("X" for the open period, "Z 3" for a close).
std::string period_text(std::string_view shop_name, std::string_view title, const journal::figures& f,
                        const period_view& view = {});
// The items sold in the period.
std::string period_csv(const journal::figures& f);
// A close as printed again later: its stored text under a line saying so.
std::string reprint(const journal::close_record& z);

// Every close: its number, time, operator, bills and total.
std::string closes_head(table_form form, const table_view& view = {});
std::string close_row(table_form form, const journal::close_record& z, const table_view& view = {});

// Every print of an invoice: the bill, when, who, and which copy (0: the original).
std::string prints_head(table_form form, const table_view& view = {});
std::string print_row(table_form form, const journal::print_record& p, const table_view& view = {});

// The activity log: when, who, what, the bill it concerns, the approver and the detail.
std::string activity_head(table_form form, const table_view& view = {});
std::string activity_row(table_form form, const journal::activity& a, const table_view& view = {});

// Every credit customer who owes: their name, what they owe and the day of
// their oldest credit not yet paid off, by the shop's clock and calendar.
std::string accounts_head(table_form form);
std::string account_row(table_form form, const journal::account& a, const table_view& view = {});

// Every open tab: its table, when it was opened and by whom, its lines and what they come to.
std::string tabs_head(table_form form, const table_view& view = {});
std::string tab_row(table_form form, const journal::tab_record& t, const table_view& view = {});

// Every order slip: its number and year in the series (a BS fiscal year as
// 2083/84 where bs_years, an AD year as it is), station, kind (order or void),
// table, bill (once ended), time, user and its lines as "2 Tea [no sugar], 1 Momo".
std::string kots_head(table_form form, const table_view& view = {});
std::string kot_row(table_form form, const journal::kot& k, bool bs_years, const table_view& view = {});

std::string moves_head(table_form form, const table_view& view = {});
std::string move_row(table_form form, const journal::move_record& m, const table_view& view = {});

}  // namespace reports
