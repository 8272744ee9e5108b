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
  if (!end) return end.fault();
  return low_stock(items, level);
}

std::string low_stock_csv(const std::vector<store::record>& items) {
  std::string out = text::csv_row({"code", "name", "quantity"});
  for (const store::record& r : items)
    out += text::csv_row({text::csv_cell(text::shown(store::code_of(r))), text::csv_cell(text::shown(store::name_of(r))),
                          std::to_string(r.quantity)});
  return out;
}

std::string low_stock_text(const std::vector<store::record>& items) {
  using text::left, text::right, text::shown;
  std::string out = left("CODE", 6) + left("NAME", 16) + right("QUANTITY", 12) + "\n";
  for (const store::record& r : items)
    out += left(shown(store::code_of(r)), 6) + left(shown(store::name_of(r)), 16) + right(std::to_string(r.quantity), 12) +
           "\n";
  return out;
}

}  // namespace reports
