#pragma once
// The head office's price list applied to this outlet's data file, as one
// change with its stock movements (reason prices).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "till/till.h"

namespace till {

struct price {
  std::string code;
  std::string name;
  std::int64_t rate = 0;  // cents
};

struct prices_applied {
  std::int64_t changed = 0;
  std::int64_t added = 0;
};

// Each code's name and rate as the list gives them, its stock untouched; a
// code new here is added with quantity 0; codes the list does not name stay
// as they are. The list names each code once, each a valid code, name and rate.
// The movements go into d, the journal of the site whose data file changes;
// the activity log names the list's version, so it says which list changed them.
store::result<prices_applied> apply_prices(journal::db& d, std::string_view operator_name,
                                           const std::vector<price>& list, std::int64_t version);

}  // namespace till
