#pragma once
// Days of the Gregorian calendar as the journal writes them (YYYY-MM-DD), and
// the arithmetic the reports do on them.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace text {

// Whether s is a real day written YYYY-MM-DD (2026-02-29 is not).
bool is_date(std::string_view s);
// Days since 1970-01-01 (negative before it); day must be a date.
std::int64_t day_number(std::string_view day);
// The day n days after day (before it when n is negative); day must be a date.
std::string day_after(std::string_view day, std::int64_t n);
// 0 for Sunday to 6 for Saturday.
int weekday(std::string_view day);
// "Monday" ... "Sunday".
std::string_view weekday_name(int weekday);

}  // namespace text
