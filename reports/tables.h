#pragma once
// The journal's reports: the bills, a period's figures (X and Z) and the
// stock movements, as text for people and as CSV for spreadsheets.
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

// A table is its head, then one row per record, each a whole line, so that
// rows are written as the journal hands them over.
std::string bills_head(table_form form);
std::string bill_row(table_form form, const journal::bill_record& b);

// How a period is shown: a tax-invoice shop's corrections apart from its
// returns, and its times by the shop's clock whatever offset wrote them.
struct period_view {
  bool corrections_apart = false;
  text::zone zone{};  // unnamed: the system's
};
// The figures under a title ("X" for the open period, "Z 3" for a close).
std::string period_text(std::string_view shop_name, std::string_view title, const journal::figures& f,
                        const period_view& view = {});
// The items sold in the period.
std::string period_csv(const journal::figures& f);
// A close as printed again later: its stored text under a line saying so.
std::string reprint(const journal::close_record& z);

// Every close: its number, time, operator, bills and total.
std::string closes_head(table_form form);
std::string close_row(table_form form, const journal::close_record& z);

// Every print of an invoice: the bill, when, who, and which copy (0: the original).
std::string prints_head(table_form form);
std::string print_row(table_form form, const journal::print_record& p);

std::string moves_head(table_form form);
std::string move_row(table_form form, const journal::move_record& m);

}  // namespace reports
