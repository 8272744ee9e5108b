/*
 * Checks dates and does arithmetic on them by turning a day into a serial number and back. parsed
 * is the one way in from text, and serial and from_serial undo each other. Both count years from
 * March, which puts the leap day at a year's end and lets one formula give the month starts.
 */
#include "text/days.h"

#include <array>
#include <charconv>
#include <cstdio>

namespace text {
namespace {

struct civil {
  std::int64_t year = 0;
  int month = 0;
  int day = 0;
};

std::optional<civil> parsed(std::string_view s) {
  if (s.size() != 10 || s[4] != '-' || s[7] != '-') return std::nullopt;
  // Digits are tested first because from_chars alone would take a minus sign, reading "-123" as a
  // year.
  auto number = [&](std::size_t at, std::size_t n, auto& out) {
    for (std::size_t i = at; i < at + n; ++i)
      if (s[i] < '0' || s[i] > '9') return false;
    return std::from_chars(s.data() + at, s.data() + at + n, out).ec == std::errc();
  };
  civil c;
  if (!number(0, 4, c.year) || !number(5, 2, c.month) || !number(8, 2, c.day)) return std::nullopt;
  bool leap = (c.year % 4 == 0 && c.year % 100 != 0) || c.year % 400 == 0;
  static constexpr std::array<int, 12> days = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (c.month < 1 || c.month > 12) return std::nullopt;
  if (c.day < 1 || c.day > days[static_cast<std::size_t>(c.month - 1)] + (c.month == 2 && leap ? 1 : 0))
    return std::nullopt;
  return c;
}

// Days since 1970-01-01, by whole 400-year eras so that no table is needed.
std::int64_t serial(const civil& c) {
  // January and February belong to the year before: 2024-02-29 is the last day of year 2023 here.
  std::int64_t y = c.year - (c.month <= 2 ? 1 : 0);
  // Rounds down for negative years too, so that yoe stays within 0 to 399.
  std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  std::int64_t yoe = y - era * 400;
  std::int64_t mp = (c.month + 9) % 12;
  // The first term is the days before the month, with March as 0: April gives 155 / 5 = 31, May
  // 308 / 5 = 61.
  std::int64_t doy = (153 * mp + 2) / 5 + c.day - 1;
  std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

civil from_serial(std::int64_t z) {
  z += 719468;
  std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  std::int64_t doe = z - era * 146097;
  // Takes the leap days out before dividing. On the era's last day, 146096, this is 145999 / 365 =
  // 399; without the last term it would be 400.
  std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  std::int64_t mp = (5 * doy + 2) / 153;
  civil c;
  c.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  c.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  c.year = yoe + era * 400 + (c.month <= 2 ? 1 : 0);
  return c;
}

}  // namespace

bool is_date(std::string_view s) { return parsed(s).has_value(); }

// Text that is no date counts as 1970-01-01 and gives 0, the same as that day itself.
std::int64_t day_number(std::string_view day) { return serial(parsed(day).value_or(civil{1970, 1, 1})); }

std::string day_after(std::string_view day, std::int64_t n) {
  civil c = from_serial(day_number(day) + n);
  char out[32];
  std::snprintf(out, sizeof out, "%04lld-%02d-%02d", static_cast<long long>(c.year), c.month, c.day);
  return out;
}

int weekday(std::string_view day) {
  // The remainder is negative before 1970, hence the + 7: day -1 gives (-1 + 7 + 4) % 7 = 3, a
  // Wednesday.
  std::int64_t z = day_number(day);
  // 1970-01-01 was a Thursday.
  return static_cast<int>(((z % 7) + 7 + 4) % 7);
}

std::string_view weekday_name(int weekday) {
  static constexpr std::array<std::string_view, 7> names = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                            "Thursday", "Friday", "Saturday"};
  // 7 wraps to Sunday; a negative number must not come here, as its remainder would index outside
  // the array.
  return names[static_cast<std::size_t>(weekday % 7)];
}

}  // namespace text
