#pragma once
// What the owner's pages read: the bills of a period with their totals, the
// items sold in it, one item's sales bill by bill, an item's level before a
// period, and the list of closes. A period is a range of instants (seconds
// since 1970 UTC) of a bill's opening, whatever offset its counter wrote, and
// a bill counts only its recorded lines, as list_bills hands it over, so every
// figure is the journal report's for the same days.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "journal/journal.h"

namespace journal {

// Each numbered bill opened at or after from and before to: when it was opened
// (an instant) and its total in cents, oldest first.
result<> bill_totals(db& d, std::int64_t from, std::int64_t to,
                     const std::function<void(std::int64_t opened, std::int64_t total)>& each);

// Each credit note made at or after from and before to, oldest first: when it
// was made (an instant) and what its recorded lines took back, in cents.
result<> credit_totals(db& d, std::int64_t from, std::int64_t to,
                       const std::function<void(std::int64_t made, std::int64_t amount)>& each);

// What the bills opened at or after from and before to were paid by: each
// method's payments and their sum (cash net of change), by method.
result<std::vector<method_total>> payments_by_method(db& d, std::int64_t from, std::int64_t to);

// The items sold in the bills opened at or after from and before to, largest
// amount first (then by code); each under the name it was billed with last.
result<std::vector<item_total>> items_sold(db& d, std::int64_t from, std::int64_t to);

// One item's quantity and amount in each bill of the period that sold it, oldest first.
result<> item_sales(db& d, const std::string& code, std::int64_t from, std::int64_t to,
                    const std::function<void(std::int64_t opened, std::int64_t quantity, std::int64_t amount)>& each);

// The stock of the item with this code after its last movement before the
// instant from; nothing when it had none.
result<std::optional<std::int64_t>> level_before(db& d, const std::string& code, std::int64_t from);

struct close_entry {
  std::int64_t number = 0;
  std::string at;
  std::string operator_name;
  std::int64_t bills = 0;
  std::int64_t total = 0;  // cents
};

// Every close, the latest first.
result<> list_closes(db& d, const std::function<void(const close_entry&)>& each);

}  // namespace journal
