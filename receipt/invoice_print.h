#pragma once
// A bill's receipt made and handed over, where a tax invoice's print is
// counted and stored first, so that only the first is the original.
#include <cstdint>
#include <functional>
#include <string_view>

#include "journal/journal.h"
#include "receipt/receipt.h"
#include "store/result.h"

namespace receipt {

// Hands a receipt over (to a printer, to standard output); false when it did not get there.
using hand_over = std::function<bool(const journal::bill_record& b, const receipt_style& style)>;

// Bill number's receipt in d by style, handed to give. With style.tax, an invoiced
// bill's print is stored with its copy number before it is handed over, and
// marked printed or failed after; a failed one counts as no copy, and a view
// (style.view) is none. not_found when there is no such bill; not_saved when
// give failed.
store::result<> print_bill(journal::db& d, std::int64_t number, receipt_style style,
                           std::string_view operator_name, const hand_over& give);

}  // namespace receipt
