#pragma once
// The journal's reports: the bills, a period's figures (X and Z) and the
// stock movements, as text for people and as CSV for spreadsheets.
#include <string>
#include <string_view>
#include <vector>

#include "journal/journal.h"

namespace reports {

std::string bills_text(const std::vector<journal::bill_record>& bills);
std::string bills_csv(const std::vector<journal::bill_record>& bills);

// The figures under a title ("X" for the open period, "Z 3" for a close).
std::string period_text(std::string_view shop_name, std::string_view title, const journal::figures& f);
// The items sold in the period.
std::string period_csv(const journal::figures& f);
// A close as printed again later: its stored text under a line saying so.
std::string reprint(const journal::close_record& z);

std::string moves_text(const std::vector<journal::move_record>& moves);
std::string moves_csv(const std::vector<journal::move_record>& moves);

}  // namespace reports
