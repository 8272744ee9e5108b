#pragma once
// The sales register of a fiscal year and its lines for the tax department's
// CBMS interface, from the journal's invoices and credit notes.
#include <optional>
#include <string>
#include <vector>

#include "journal/journal.h"
#include "tax/head.h"
#include "reports/tables.h"
#include "text/sheet.h"

namespace tax {

// BS month names, Baishakh first.
std::string bs_month_name(int bs_month);

// Which register: every invoice and credit note, or the sales returns (the credit notes) alone.
enum class book { sales, returns };

// Per invoice and credit note (negative), grouped by month of the fiscal year
// (Shrawan 1) in number order, with each month's totals and the period's; with
// month, that month's alone. CSV keeps the ISO times and adds bs_date.
std::string sales_register(const std::vector<journal::register_entry>& entries, const tax_head& tax, int fy,
                           std::optional<int> month, reports::table_form form, book which = book::sales);
// The same rows as the CSV's, for a spreadsheet.
text::sheet register_sheet(const std::vector<journal::register_entry>& entries, const tax_head& tax,
                           std::optional<int> month, book which);

// The reverse entries (corrections before a bill ended), by invoice number,
// with the period's total; never a credit note among them.
std::string reverse_register(const std::vector<journal::reverse_entry>& entries, const tax_head& tax, int fy,
                             std::optional<int> month, reports::table_form form);
text::sheet reverse_sheet(const std::vector<journal::reverse_entry>& entries, const tax_head& tax,
                          std::optional<int> month);

// The standard view's rows as a table for people, each column as wide as its widest cell.
std::string standard_table(const std::vector<std::vector<std::string>>& rows);
// And for a spreadsheet or CSV, the amounts as numbers.
text::sheet standard_sheet(const std::vector<std::vector<std::string>>& rows);

// An invoice's or credit note's fields for CBMS in the published order, between
// no braces and without the taxpayer's credentials; realtime is its isrealtime.
std::string cbms_record(const journal::register_entry& e, const tax_head& tax, bool realtime);
// One JSON object a line per invoice and credit note, in the field names of CBMS.
std::string cbms_lines(const std::vector<journal::register_entry>& entries, const tax_head& tax);
// A JSON string of bytes as they are shown.
std::string json_string(std::string_view bytes);

}  // namespace tax
