#pragma once
// The journal's reports: the bills, a period's figures (X and Z) and the
// stock movements, as text for people and as CSV for spreadsheets.
#include <string>
#include <string_view>
#include <vector>

#include "journal/journal.h"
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

// The figures under a title ("X" for the open period, "Z 3" for a close).
std::string period_text(std::string_view shop_name, std::string_view title, const journal::figures& f);
// The items sold in the period.
std::string period_csv(const journal::figures& f);
// A close as printed again later: its stored text under a line saying so.
std::string reprint(const journal::close_record& z);

// Every close: its number, time, operator, bills and total.
std::string closes_head(table_form form);
std::string close_row(table_form form, const journal::close_record& z);

std::string moves_head(table_form form);
std::string move_row(table_form form, const journal::move_record& m);

}  // namespace reports
