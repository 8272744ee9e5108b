/*
 * Selects the items at or below a stock level, sorts them and writes them as CSV or as an aligned
 * table. read_low_stock filters while it scans the store, then passes what it kept to low_stock
 * for the order. Both table forms share one head writer and one row writer, which choose by form.
 */
#include "reports/low_stock.h"

#include <algorithm>
#include <iterator>
#include <limits>

#include "store/items.h"
#include "text/cells.h"
#include "text/csv.h"

namespace reports {

std::vector<store::record> low_stock(const std::vector<store::record>& items, std::int64_t level) {
  std::vector<store::record> low;
  std::copy_if(items.begin(), items.end(), std::back_inserter(low),
               [level](const store::record& r) { return r.quantity <= level; });
  // Quantities of 3 for B, 0 for C and 3 for A come out as C, A, B.
  std::stable_sort(low.begin(), low.end(), [](const store::record& a, const store::record& b) {
    if (a.quantity != b.quantity) return a.quantity < b.quantity;
    return store::code_of(a) < store::code_of(b);
  });
  return low;
}

store::result<std::vector<store::record>> read_low_stock(const store::site& site, std::int64_t level) {
  std::vector<store::record> items;
  store::result<store::scan_end> end = store::scan(
      site, 0,
      [&](const store::record& r) {
        items.push_back(r);
        return true;
      },
      store::match::quantity_between(std::numeric_limits<std::int32_t>::min(), static_cast<std::int32_t>(level)));
  // A failed scan returns its fault alone; the items gathered so far are dropped, so a partial
  // list cannot pass for a full one.
  if (!end) return end.fault();
  return low_stock(items, level);
}

std::string low_stock_head(table_form form) {
  if (form == table_form::csv) return text::csv_row({"code", "name", "quantity"});
  // The widths 6, 16 and 12 must match those in low_stock_row, or the headings no longer stand
  // over their columns.
  return text::left_column("CODE", 6) + text::left_column("NAME", 16) + text::right_column("QUANTITY", 12) + "\n";
}

std::string low_stock_row(table_form form, const store::record& r) {
  using text::shown;
  // shown() runs before csv_cell, so the quoting fits the text as written; a whole number needs
  // neither.
  if (form == table_form::csv)
    return text::csv_row({text::csv_cell(shown(store::code_of(r))), text::csv_cell(shown(store::name_of(r))),
                          std::to_string(r.quantity)});
  return text::left_column(shown(store::code_of(r)), 6) + text::left_column(shown(store::name_of(r)), 16) +
         text::right_column(std::to_string(r.quantity), 12) + "\n";
}

namespace {

std::string low_stock_table(table_form form, const std::vector<store::record>& items) {
  std::string out = low_stock_head(form);
  for (const store::record& r : items) out += low_stock_row(form, r);
  return out;
}

}  // namespace

std::string low_stock_csv(const std::vector<store::record>& items) { return low_stock_table(table_form::csv, items); }

std::string low_stock_text(const std::vector<store::record>& items) { return low_stock_table(table_form::text, items); }

}  // namespace reports
