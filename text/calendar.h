#pragma once
// The two calendars the shop's dates are shown in: the Gregorian (AD) and
// Bikram Sambat (BS), with the fiscal year that runs from 1 Shrawan to the
// end of Ashadh.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace text {

// A day as year, month (1 to 12) and day of the month, in either calendar.
struct date {
  int year = 0;
  int month = 0;
  int day = 0;
  friend bool operator==(const date&, const date&) = default;
};

// Which calendar the shop's dates are shown in.
enum class calendar { ad, bs };

// The BS years whose month lengths are known; every other BS date is refused.
inline constexpr int first_bs_year = 2000;
inline constexpr int last_bs_year = 2090;
// BS month numbers: Shrawan opens the fiscal year.
inline constexpr int shrawan = 4;

// Days since 1970-01-01 of a Gregorian date, and back.
std::int64_t days_of(date ad);
date ad_of_days(std::int64_t days);
bool is_ad_date(date ad);

// The days in BS month of year, or 0 when the table has no such month.
int bs_month_days(int year, int month);
// The BS date of a Gregorian one, or nothing when it is outside the table.
std::optional<date> bs_of(date ad);
// The Gregorian date of a BS one, or nothing when the table has no such day.
std::optional<date> ad_of(date bs);
// Why a date cannot be shown in BS, for a message.
std::string outside_bs_table();

// The BS year a fiscal year begins in (2083 for 2083/84), for a BS date.
int fiscal_year(date bs);
// A BS month's place in its fiscal year: Shrawan 1, Ashadh 12.
int fiscal_month(int bs_month);
// "2083/84", as invoice numbers and reports name a fiscal year.
std::string fiscal_year_text(int fy);
// "2083.084", as the department's interface names it.
std::string cbms_fiscal_year(int fy);

// "2026-12-25" or "2083-09-10".
std::string iso_text(date d);
// "2083.09.10", the department's form of a BS date.
std::string cbms_date(date bs);
// "2083-09-10 BS (2026-12-25)"; the Gregorian date alone when outside the table.
std::string bs_with_ad(date ad);

// A date typed as YYYY-MM-DD that is a day of the Gregorian calendar.
std::optional<date> parse_ad_date(std::string_view text);
// A BS date typed as YYYY-MM-DD: its Gregorian date, or why it is not one.
struct bs_parse {
  std::optional<date> ad;
  std::string fault;
};
bs_parse parse_bs_date(std::string_view text);
// A day typed as YYYY-MM-DD in the shop's calendar: its Gregorian date, or
// why it is not one. Both calendars' years overlap, so a year nearer today's
// year in the other calendar than in the shop's names a day of the other one
// (2027-01-04 typed in a BS shop of 2083), which is refused as such.
bs_parse parse_shop_date(calendar shop, std::string_view text, date today);

}  // namespace text
