#pragma once
// The items to reorder: those whose stock is at or below a level.
#include <cstdint>
#include <string>
#include <vector>

#include "store/record.h"
#include "store/result.h"
#include "store/site.h"
#include "reports/tables.h"

namespace reports {

// The items whose quantity is at or below level, lowest quantity first, then by code.
std::vector<store::record> low_stock(const std::vector<store::record>& items, std::int64_t level);

// The items of record.txt at or below level, lowest first; only the low
// items are kept, however many the file holds.
store::result<std::vector<store::record>> read_low_stock(const store::site& site, std::int64_t level);

// The table's head and one item's row, for a table of several outlets' items.
std::string low_stock_head(table_form form);
std::string low_stock_row(table_form form, const store::record& r);

// As CSV with the header code,name,quantity; a code or name a spreadsheet
// would run as a formula is guarded as in the item export.
std::string low_stock_csv(const std::vector<store::record>& items);
// As a table for people.
std::string low_stock_text(const std::vector<store::record>& items);

}  // namespace reports
