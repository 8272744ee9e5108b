#include "reports/low_stock.h"

#include <algorithm>
#include <cstdio>

#include "reports/items_csv.h"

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

std::string low_stock_csv(const std::vector<store::record>& items) {
  std::string out(low_stock_header);
  out += '\n';
  for (const store::record& r : items) {
    out += csv_field(guard(store::code_of(r))) + ',' + csv_field(guard(store::name_of(r))) + ',' +
           std::to_string(r.quantity) + '\n';
  }
  return out;
}

std::string low_stock_table(const std::vector<store::record>& items) {
  // The name last, so that a name of any script or width cannot push a column out of line.
  std::string out = "CODE    QUANTITY  NAME\n";
  for (const store::record& r : items) {
    std::string code = escaped(store::code_of(r));
    char quantity[16];
    std::snprintf(quantity, sizeof quantity, "%11d", r.quantity);
    out += code + std::string(code.size() < 5 ? 5 - code.size() : 1, ' ') + quantity + "  " + escaped(store::name_of(r)) +
           '\n';
  }
  return out;
}

}  // namespace reports
