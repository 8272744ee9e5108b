#pragma once
// The head office's price list, applied to this outlet through the till.
#include <cstdint>
#include <string>
#include <string_view>

#include "journal/journal.h"
#include "sync/central.h"
#include "till/prices.h"

namespace chain {

struct prices_outcome {
  std::int64_t version = 0;  // of the list; 0 when the head office has none
  bool applied_before = false;
  till::prices_applied applied;
};
// "price list version 4: 2 changed, 1 added"
std::string summary(const prices_outcome& p);

// The list for this outlet (its own rows over those of every outlet), applied
// when its version is newer than the one sales.db says was applied, as one
// change made by operator_name; the version is kept once it is. A row that is
// no item refuses the whole list, nothing changed.
result<> apply_prices(journal::db& d, link& l, std::string_view outlet, std::string_view operator_name,
                    prices_outcome& out);

}  // namespace chain
