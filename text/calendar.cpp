/*
 * Turns Gregorian (AD) and Bikram Sambat (BS) dates into each other, reads and prints them, and
 * works out the fiscal year a BS date falls in. The two calendars meet in a day number counted
 * from 1970-01-01: days_of and ad_of_days compute it for AD, while BS goes through a table of
 * month lengths and the year starts summed from it. BS dates therefore exist only inside the
 * table, and conversions outside it come back empty. The parsers check the shape of the text
 * first, then that the day exists, and hand back the AD date whichever calendar was typed.
 */
#include "text/calendar.h"

#include <array>
#include <cstdio>
#include <cstdlib>

namespace text {
namespace {

// Also the row count of month_days. A later last year needs its row in the same change: a surplus
// row does not compile, but a lacking one is filled with zeros and becomes a year of no days.
constexpr int bs_years = last_bs_year - first_bs_year + 1;

// The days of Baishakh to Chaitra of each BS year, as the published calendars
// give them: 2000 to 2083 from the calendars, the years after from their projections.
constexpr unsigned char month_days[bs_years][12] = {
    {30, 32, 31, 32, 31, 30, 30, 30, 29, 30, 29, 31},  // 2000
    {31, 31, 32, 31, 31, 31, 30, 29, 30, 29, 30, 30},  // 2001
    {31, 31, 32, 32, 31, 30, 30, 29, 30, 29, 30, 30},  // 2002
    {31, 32, 31, 32, 31, 30, 30, 30, 29, 29, 30, 31},  // 2003
    {30, 32, 31, 32, 31, 30, 30, 30, 29, 30, 29, 31},  // 2004
    {31, 31, 32, 31, 31, 31, 30, 29, 30, 29, 30, 30},  // 2005
    {31, 31, 32, 32, 31, 30, 30, 29, 30, 29, 30, 30},  // 2006
    {31, 32, 31, 32, 31, 30, 30, 30, 29, 29, 30, 31},  // 2007
    {31, 31, 31, 32, 31, 31, 29, 30, 30, 29, 29, 31},  // 2008
    {31, 31, 32, 31, 31, 31, 30, 29, 30, 29, 30, 30},  // 2009
    {31, 31, 32, 32, 31, 30, 30, 29, 30, 29, 30, 30},  // 2010
    {31, 32, 31, 32, 31, 30, 30, 30, 29, 29, 30, 31},  // 2011
    {31, 31, 31, 32, 31, 31, 29, 30, 30, 29, 30, 30},  // 2012
    {31, 31, 32, 31, 31, 31, 30, 29, 30, 29, 30, 30},  // 2013
    {31, 31, 32, 32, 31, 30, 30, 29, 30, 29, 30, 30},  // 2014
    {31, 32, 31, 32, 31, 30, 30, 30, 29, 29, 30, 31},  // 2015
    {31, 31, 31, 32, 31, 31, 29, 30, 30, 29, 30, 30},  // 2016
    {31, 31, 32, 31, 31, 31, 30, 29, 30, 29, 30, 30},  // 2017
    {31, 32, 31, 32, 31, 30, 30, 29, 30, 29, 30, 30},  // 2018
    {31, 32, 31, 32, 31, 30, 30, 30, 29, 30, 29, 31},  // 2019
    {31, 31, 31, 32, 31, 31, 30, 29, 30, 29, 30, 30},  // 2020
    {31, 31, 32, 31, 31, 31, 30, 29, 30, 29, 30, 30},  // 2021
    {31, 32, 31, 32, 31, 30, 30, 30, 29, 29, 30, 30},  // 2022
    {31, 32, 31, 32, 31, 30, 30, 30, 29, 30, 29, 31},  // 2023
    {31, 31, 31, 32, 31, 31, 30, 29, 30, 29, 30, 30},  // 2024
    {31, 31, 32, 31, 31, 31, 30, 29, 30, 29, 30, 30},  // 2025
    {31, 32, 31, 32, 31, 30, 30, 30, 29, 29, 30, 31},  // 2026
    {30, 32, 31, 32, 31, 30, 30, 30, 29, 30, 29, 31},  // 2027
    {31, 31, 32, 31, 31, 31, 30, 29, 30, 29, 30, 30},  // 2028
    {31, 31, 32, 31, 32, 30, 30, 29, 30, 29, 30, 30},  // 2029
    {31, 32, 31, 32, 31, 30, 30, 30, 29, 29, 30, 31},  // 2030
    {30, 32, 31, 32, 31, 30, 30, 30, 29, 30, 29, 31},  // 2031
    {31, 31, 32, 31, 31, 31, 30, 29, 30, 29, 30, 30},  // 2032
    {31, 31, 32, 32, 31, 30, 30, 29, 30, 29, 30, 30},  // 2033
    {31, 32, 31, 32, 31, 30, 30, 30, 29, 29, 30, 31},  // 2034
    {30, 32, 31, 32, 31, 31, 29, 30, 30, 29, 29, 31},  // 2035
    {31, 31, 32, 31, 31, 31, 30, 29, 30, 29, 30, 30},  // 2036
    {31, 31, 32, 32, 31, 30, 30, 29, 30, 29, 30, 30},  // 2037
    {31, 32, 31, 32, 31, 30, 30, 30, 29, 29, 30, 31},  // 2038
    {31, 31, 31, 32, 31, 31, 29, 30, 30, 29, 30, 30},  // 2039
    {31, 31, 32, 31, 31, 31, 30, 29, 30, 29, 30, 30},  // 2040
    {31, 31, 32, 32, 31, 30, 30, 29, 30, 29, 30, 30},  // 2041
    {31, 32, 31, 32, 31, 30, 30, 30, 29, 29, 30, 31},  // 2042
    {31, 31, 31, 32, 31, 31, 29, 30, 30, 29, 30, 30},  // 2043
    {31, 31, 32, 31, 31, 31, 30, 29, 30, 29, 30, 30},  // 2044
    {31, 32, 31, 32, 31, 30, 30, 29, 30, 29, 30, 30},  // 2045
    {31, 32, 31, 32, 31, 30, 30, 30, 29, 29, 30, 31},  // 2046
    {31, 31, 31, 32, 31, 31, 30, 29, 30, 29, 30, 30},  // 2047
    {31, 31, 32, 31, 31, 31, 30, 29, 30, 29, 30, 30},  // 2048
    {31, 32, 31, 32, 31, 30, 30, 30, 29, 29, 30, 30},  // 2049
    {31, 32, 31, 32, 31, 30, 30, 30, 29, 30, 29, 31},  // 2050
    {31, 31, 31, 32, 31, 31, 30, 29, 30, 29, 30, 30},  // 2051
    {31, 31, 32, 31, 31, 31, 30, 29, 30, 29, 30, 30},  // 2052
    {31, 32, 31, 32, 31, 30, 30, 30, 29, 29, 30, 30},  // 2053
    {31, 32, 31, 32, 31, 30, 30, 30, 29, 30, 29, 31},  // 2054
    {31, 31, 32, 31, 31, 31, 30, 29, 30, 29, 30, 30},  // 2055
    {31, 31, 32, 31, 32, 30, 30, 29, 30, 29, 30, 30},  // 2056
    {31, 32, 31, 32, 31, 30, 30, 30, 29, 29, 30, 31},  // 2057
    {30, 32, 31, 32, 31, 30, 30, 30, 29, 30, 29, 31},  // 2058
    {31, 31, 32, 31, 31, 31, 30, 29, 30, 29, 30, 30},  // 2059
    {31, 31, 32, 32, 31, 30, 30, 29, 30, 29, 30, 30},  // 2060
    {31, 32, 31, 32, 31, 30, 30, 30, 29, 29, 30, 31},  // 2061
    {30, 32, 31, 32, 31, 31, 29, 30, 29, 30, 29, 31},  // 2062
    {31, 31, 32, 31, 31, 31, 30, 29, 30, 29, 30, 30},  // 2063
    {31, 31, 32, 32, 31, 30, 30, 29, 30, 29, 30, 30},  // 2064
    {31, 32, 31, 32, 31, 30, 30, 30, 29, 29, 30, 31},  // 2065
    {31, 31, 31, 32, 31, 31, 29, 30, 30, 29, 29, 31},  // 2066
    {31, 31, 32, 31, 31, 31, 30, 29, 30, 29, 30, 30},  // 2067
    {31, 31, 32, 32, 31, 30, 30, 29, 30, 29, 30, 30},  // 2068
    {31, 32, 31, 32, 31, 30, 30, 30, 29, 29, 30, 31},  // 2069
    {31, 31, 31, 32, 31, 31, 29, 30, 30, 29, 30, 30},  // 2070
    {31, 31, 32, 31, 31, 31, 30, 29, 30, 29, 30, 30},  // 2071
    {31, 32, 31, 32, 31, 30, 30, 29, 30, 29, 30, 30},  // 2072
    {31, 32, 31, 32, 31, 30, 30, 30, 29, 29, 30, 31},  // 2073
    {31, 31, 31, 32, 31, 31, 30, 29, 30, 29, 30, 30},  // 2074
    {31, 31, 32, 31, 31, 31, 30, 29, 30, 29, 30, 30},  // 2075
    {31, 32, 31, 32, 31, 30, 30, 30, 29, 29, 30, 30},  // 2076
    {31, 32, 31, 32, 31, 30, 30, 30, 29, 30, 29, 31},  // 2077
    {31, 31, 31, 32, 31, 31, 30, 29, 30, 29, 30, 30},  // 2078
    {31, 31, 32, 31, 31, 31, 30, 29, 30, 29, 30, 30},  // 2079
    {31, 32, 31, 32, 31, 30, 30, 30, 29, 29, 30, 30},  // 2080
    {31, 32, 31, 32, 31, 30, 30, 30, 29, 30, 29, 31},  // 2081
    {31, 31, 32, 31, 31, 31, 30, 29, 30, 29, 30, 30},  // 2082
    {31, 31, 32, 31, 31, 31, 30, 29, 30, 29, 30, 30},  // 2083
    {31, 31, 32, 31, 31, 30, 30, 30, 29, 30, 30, 30},  // 2084
    {31, 32, 31, 32, 30, 31, 30, 30, 29, 30, 30, 30},  // 2085
    {30, 32, 31, 32, 31, 30, 30, 30, 29, 30, 30, 30},  // 2086
    {31, 31, 32, 31, 31, 31, 30, 30, 29, 30, 30, 30},  // 2087
    {30, 31, 32, 32, 30, 31, 30, 30, 29, 30, 30, 30},  // 2088
    {30, 32, 31, 32, 31, 30, 30, 30, 29, 30, 30, 30},  // 2089
    {30, 32, 31, 32, 31, 30, 30, 30, 29, 30, 30, 30},  // 2090
};

// 1 Baishakh 2000 BS was 14 April 1943 AD.
constexpr std::int64_t first_bs_day = -9759;

// Day number of 1 Baishakh for each BS year, summed at compile time. The extra entry at the end is
// the first day past the table, so a year's end is the next entry and bs_of has an upper bound to
// test against.
constexpr std::array<std::int64_t, bs_years + 1> year_starts = [] {
  std::array<std::int64_t, bs_years + 1> starts{};
  starts[0] = first_bs_day;
  for (int y = 0; y < bs_years; ++y) {
    std::int64_t length = 0;
    for (unsigned char d : month_days[y]) length += d;
    // Year 2000 has 365 days, so 2001 starts at -9759 + 365 = -9394.
    starts[static_cast<std::size_t>(y) + 1] = starts[static_cast<std::size_t>(y)] + length;
  }
  return starts;
}();

constexpr bool leap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// The month must be 1 to 12, since it indexes the array unchecked; is_ad_date tests that first.
int ad_month_days(int year, int month) {
  static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return days[month - 1] + (month == 2 && leap(year) ? 1 : 0);
}

// Four digits, a dash, two, a dash, two: nothing else.
std::optional<date> date_shape(std::string_view text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  auto digits = [&](std::size_t from, std::size_t count) -> std::optional<int> {
    int n = 0;
    for (std::size_t i = from; i < from + count; ++i) {
      if (text[i] < '0' || text[i] > '9') return std::nullopt;
      n = n * 10 + (text[i] - '0');
    }
    return n;
  };
  // Only digits are checked here: 2026-02-30 and a month of 00 pass, and the callers refuse them
  // by their own calendar.
  auto y = digits(0, 4), m = digits(5, 2), d = digits(8, 2);
  if (!y || !m || !d) return std::nullopt;
  return date{*y, *m, *d};
}

}  // namespace

// Days from the civil calendar by eras of 400 years (Howard Hinnant's algorithm).
std::int64_t days_of(date ad) {
  // The year is counted from March, which puts the leap day at its end; January and February
  // belong to the year before. The date is not checked: 2026-02-30 gets the number of 2 March.
  std::int64_t y = ad.year - (ad.month <= 2 ? 1 : 0);
  // Division truncates toward zero, so negative years are shifted first to round down: year -1
  // belongs to era -1, not 0.
  std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  std::int64_t year_of_era = y - era * 400;
  // March is month 0 here, and (153 * m + 2) / 5 gives the days before month m: 0 for March, 31
  // for April, 306 for January.
  std::int64_t day_of_year = (153 * (ad.month + (ad.month > 2 ? -3 : 9)) + 2) / 5 + ad.day - 1;
  std::int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  // An era has 146097 days, and 719468 moves day 0 to 1970-01-01. For that date the era is 4 and
  // the day of era 135080: 584388 + 135080 - 719468 = 0.
  return era * 146097 + day_of_era - 719468;
}

date ad_of_days(std::int64_t days) {
  days += 719468;
  // Rounds down for days before the first era, as days_of does for years.
  std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  std::int64_t day_of_era = days - era * 146097;
  // Takes out the leap days before dividing by 365, so that the last day of a leap year stays in
  // its year: day 1460 gives 1459 / 365 = 3, where 1460 / 365 would give 4.
  std::int64_t year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  std::int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  // Undoes the month formula of days_of: day 306 gives (1530 + 2) / 153 = 10, which is January,
  // and the year below gains one for January and February.
  std::int64_t mp = (5 * day_of_year + 2) / 153;
  int day = static_cast<int>(day_of_year - (153 * mp + 2) / 5 + 1);
  int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  int year = static_cast<int>(year_of_era + era * 400 + (month <= 2 ? 1 : 0));
  return {year, month, day};
}

bool is_ad_date(date ad) {
  // The order matters: the month is known to be in range before ad_month_days indexes with it.
  return ad.month >= 1 && ad.month <= 12 && ad.day >= 1 && ad.day <= ad_month_days(ad.year, ad.month);
}

int bs_month_days(int year, int month) {
  // A length of 0 for a month outside the table lets ad_of refuse any day in it with a single
  // comparison.
  if (year < first_bs_year || year > last_bs_year || month < 1 || month > 12) return 0;
  return month_days[year - first_bs_year][month - 1];
}

std::optional<date> bs_of(date ad) {
  std::int64_t day = days_of(ad);
  // This bound is also what stops the two loops below: the day lies before the last entry, so a
  // year is found, and then a month within it.
  if (day < year_starts.front() || day >= year_starts.back()) return std::nullopt;
  int y = 0;
  while (year_starts[static_cast<std::size_t>(y) + 1] <= day) ++y;
  // Days since the year began, from 0. For 1943-05-14, day -9729, that is 30; Baishakh 2000 has 30
  // days, so the month loop takes them off and leaves 2000-02-01.
  std::int64_t left = day - year_starts[static_cast<std::size_t>(y)];
  int month = 0;
  while (left >= month_days[y][month]) left -= month_days[y][month++];
  return date{first_bs_year + y, month + 1, static_cast<int>(left) + 1};
}

std::optional<date> ad_of(date bs) {
  // Must come before the table lookups: it also turns away years and months that would index
  // outside them.
  if (bs.day < 1 || bs.day > bs_month_days(bs.year, bs.month)) return std::nullopt;
  // The day counts from 1, hence the - 1: 2000-02-01 is -9759 + 0, plus the 30 days of Baishakh,
  // which is -9729 or 1943-05-14.
  std::int64_t day = year_starts[static_cast<std::size_t>(bs.year - first_bs_year)] + bs.day - 1;
  for (int m = 0; m < bs.month - 1; ++m) day += month_days[bs.year - first_bs_year][m];
  return ad_of_days(day);
}

std::string outside_bs_table() {
  // The last entry of year_starts is already past the table, so one day less is the last date
  // covered.
  return "outside the Bikram Sambat calendar this program knows (" + std::to_string(first_bs_year) + " to " +
         std::to_string(last_bs_year) + " BS, " + iso_text(ad_of_days(year_starts.front())) + " to " +
         iso_text(ad_of_days(year_starts.back() - 1)) + ")";
}

// A fiscal year is named by the BS year it starts in: 2083-03-31 is still in 2082, and 2083-04-01
// opens 2083.
int fiscal_year(date bs) { return bs.month >= shrawan ? bs.year : bs.year - 1; }

// Shrawan is 1 and the month before it 12. Adding 12 keeps the remainder from going negative:
// Baishakh gives (1 - 4 + 12) % 12 + 1 = 10.
int fiscal_month(int bs_month) { return (bs_month - shrawan + 12) % 12 + 1; }

// 2083 gives 2083/84, and 2099 gives 2099/00.
std::string fiscal_year_text(int fy) {
  char text[16];
  std::snprintf(text, sizeof text, "%d/%02d", fy, (fy + 1) % 100);
  return text;
}

// 2083 gives 2083.084: a dot, and three digits for the closing year.
std::string cbms_fiscal_year(int fy) {
  char text[16];
  std::snprintf(text, sizeof text, "%d.%03d", fy, (fy + 1) % 1000);
  return text;
}

// Prints the numbers as they are, so it serves both calendars; the caller has to say which one is
// meant.
std::string iso_text(date d) {
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", d.year, d.month, d.day);
  return text;
}

// Takes a date already in BS and converts nothing.
std::string cbms_date(date bs) {
  char text[32];
  std::snprintf(text, sizeof text, "%04d.%02d.%02d", bs.year, bs.month, bs.day);
  return text;
}

// 2026-12-23 gives 2083-09-08 BS (2026-12-23); a day outside the table is shown in AD alone.
std::string bs_with_ad(date ad) {
  std::optional<date> bs = bs_of(ad);
  if (!bs) return iso_text(ad);
  return iso_text(*bs) + " BS (" + iso_text(ad) + ")";
}

std::optional<date> parse_ad_date(std::string_view text) {
  std::optional<date> d = date_shape(text);
  if (!d || !is_ad_date(*d)) return std::nullopt;
  return d;
}

bs_parse parse_bs_date(std::string_view text) {
  std::optional<date> d = date_shape(text);
  if (!d) return {std::nullopt, "not a date (YYYY-MM-DD)"};
  // Tested before ad_of, which returns the same empty answer for a year outside the table and for
  // a day that does not exist; after this line only the second is left.
  if (d->year < first_bs_year || d->year > last_bs_year) return {std::nullopt, outside_bs_table()};
  std::optional<date> ad = ad_of(*d);
  if (!ad) return {std::nullopt, "no such day in the Bikram Sambat calendar"};
  return {ad, {}};
}

// The calendars run 56 or 57 years apart, so a date typed in the wrong one can look well formed.
// The year's distance from today in each calendar decides. With today 2026-12-25, or 2083-09-10
// BS, a typed 2026 is 0 from AD and 57 from BS, and a BS shop refuses it; the line falls between
// 2054 and 2055.
bs_parse parse_shop_date(calendar shop, std::string_view text, date today) {
  std::optional<date> d = date_shape(text);
  if (!d) return {std::nullopt, "not a date (YYYY-MM-DD)"};
  std::optional<date> today_bs = bs_of(today);
  // When today itself is outside the table there is nothing to compare with, and the text is read
  // in the shop's calendar.
  if (today_bs) {
    const int ad_gap = std::abs(d->year - today.year), bs_gap = std::abs(d->year - today_bs->year);
    // Strictly nearer, so a year halfway between the two is left to the shop's calendar.
    if (shop == calendar::bs && ad_gap < bs_gap)
      return {std::nullopt, "an AD date, but the shop's calendar is BS (today is " + iso_text(*today_bs) + ")"};
    if (shop == calendar::ad && bs_gap < ad_gap)
      return {std::nullopt, "a BS date, but the shop's calendar is AD (today is " + iso_text(today) + ")"};
  }
  if (shop == calendar::bs) return parse_bs_date(text);
  if (!is_ad_date(*d)) return {std::nullopt, "no such day in the Gregorian calendar"};
  return {d, {}};
}

}  // namespace text
