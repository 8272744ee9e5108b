#pragma once
// The sales register of a fiscal year and its lines for the tax department's
// CBMS interface, from the journal's invoices and credit notes.
#include <optional>
#include <string>
#include <vector>

#include "journal/journal.h"
#include "tax/head.h"
#include "reports/tables.h"

namespace tax {

// BS month names, Baishakh first.
std::string bs_month_name(int bs_month);

// Per invoice and credit note (negative), grouped by month of the fiscal year
// (Shrawan 1) in number order, with each month's totals and the period's; with
// month, that month's alone. CSV keeps the ISO times and adds bs_date.
std::string sales_register(const std::vector<journal::register_entry>& entries, const tax_head& tax, int fy,
                           std::optional<int> month, reports::table_form form);

// An invoice's or credit note's fields for CBMS in the published order, between
// no braces and without the taxpayer's credentials; realtime is its isrealtime.
std::string cbms_record(const journal::register_entry& e, const tax_head& tax, bool realtime);
// One JSON object a line per invoice and credit note, in the field names of CBMS.
std::string cbms_lines(const std::vector<journal::register_entry>& entries, const tax_head& tax);
// A JSON string of bytes as they are shown.
std::string json_string(std::string_view bytes);

}  // namespace tax
