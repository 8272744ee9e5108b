#pragma once
// The items to reorder: those whose stock is at or below a level.
#include <cstdint>
#include <string>
#include <vector>

#include "store/record.h"

namespace reports {

// The items whose quantity is at or below level, lowest quantity first, then by code.
std::vector<store::record> low_stock(const std::vector<store::record>& items, std::int64_t level);

inline constexpr std::string_view low_stock_header = "code,name,quantity";
// The items as CSV: the header, then a line per item, formulas guarded as in an export.
std::string low_stock_csv(const std::vector<store::record>& items);

// The items for a terminal: a header, then the code, the quantity and the
// name on a line each, every byte that could act on the terminal escaped.
std::string low_stock_table(const std::vector<store::record>& items);

}  // namespace reports
