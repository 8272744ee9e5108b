#pragma once
// What the owner's pages read: a period's sales per day, per hour and per
// item, one item's sales per day, and the list of closes. A bill belongs to
// the day it was opened and counts only its recorded lines, as
// list_bills hands it over, so every figure is the journal report's.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "journal/journal.h"

namespace journal {

struct day_sales {
  std::string day;  // YYYY-MM-DD, local
  std::int64_t bills = 0;
  std::int64_t total = 0;  // cents
};

// The days from from to to (YYYY-MM-DD, both included) that have a bill, oldest first.
result<std::vector<day_sales>> sales_by_day(db& d, const std::string& from, const std::string& to);

// One day's sales by the hour its bills were opened, counting only bills
// opened before the time of day until (HH:MM:SS; empty for the whole day).
result<std::array<std::int64_t, 24>> sales_by_hour(db& d, const std::string& day, const std::string& until);

// The items sold in the bills opened from from to to, largest amount first
// (then by code); each under the name it was billed with last.
result<std::vector<item_total>> items_sold(db& d, const std::string& from, const std::string& to);

struct day_item {
  std::string day;
  std::int64_t quantity = 0;
  std::int64_t amount = 0;  // cents
};

// One item's sales per day, from from to to, oldest first; days without it are left out.
result<std::vector<day_item>> item_by_day(db& d, const std::string& code, const std::string& from,
                                          const std::string& to);

// The stock of the item with this code after its last movement before day
// from (YYYY-MM-DD); nothing when it had none.
result<std::optional<std::int64_t>> level_before(db& d, const std::string& code, const std::string& from);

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
