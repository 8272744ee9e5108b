// The Gregorian and Bikram Sambat calendars: the table against known days,
// its shape, the refusals outside it, the fiscal year and the written forms.
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "text/calendar.h"

namespace {

using text::date;

// Both directions are held against dates written by hand, so a mistake shared by the two
// conversions can't cancel itself out as it would in a round trip.
TEST(calendar, known_days_in_both_directions) {
  struct pair {
    date ad;
    date bs;
  };
  // Several pairs sit on either side of a boundary: 16 and 17 July 2025 are 2082-03-32 and
  // 2082-04-01, a month of 32 days and the day after it, and 13 and 14 April 2026 cross a new
  // year.
  const std::vector<pair> pairs = {
      {{1943, 4, 14}, {2000, 1, 1}},    // the first day of the table
      {{1944, 1, 1}, {2000, 9, 17}},
      {{1951, 2, 18}, {2007, 11, 7}},   // Democracy Day
      {{1990, 11, 9}, {2047, 7, 23}},   // the constitution of 2047
      {{2000, 1, 1}, {2056, 9, 17}},
      {{2001, 6, 1}, {2058, 2, 19}},
      {{2006, 4, 24}, {2063, 1, 11}},
      {{2008, 5, 28}, {2065, 2, 15}},   // Republic Day
      {{2015, 4, 25}, {2072, 1, 12}},   // the earthquake
      {{2015, 9, 20}, {2072, 6, 3}},    // the constitution of 2072
      {{2020, 4, 13}, {2077, 1, 1}},
      {{2023, 7, 17}, {2080, 4, 1}},
      {{2024, 4, 13}, {2081, 1, 1}},
      {{2024, 7, 16}, {2081, 4, 1}},
      {{2025, 4, 14}, {2082, 1, 1}},
      {{2025, 7, 16}, {2082, 3, 32}},
      {{2025, 7, 17}, {2082, 4, 1}},
      {{2026, 4, 13}, {2082, 12, 30}},
      {{2026, 4, 14}, {2083, 1, 1}},
      {{2026, 7, 17}, {2083, 4, 1}},
      {{2026, 12, 25}, {2083, 9, 10}},
      {{2030, 1, 1}, {2086, 9, 17}},
  };
  for (const pair& p : pairs) {
    EXPECT_EQ(text::bs_of(p.ad), p.bs) << text::iso_text(p.ad);
    EXPECT_EQ(text::ad_of(p.bs), p.ad) << text::iso_text(p.bs);
  }
}

TEST(calendar, every_year_is_a_solar_year_opening_in_mid_april) {
  for (int year = text::first_bs_year; year <= text::last_bs_year; ++year) {
    std::optional<date> first = text::ad_of({year, 1, 1});
    std::optional<date> last = text::ad_of({year, 12, text::bs_month_days(year, 12)});
    // Both dates are dereferenced below, so a year that fails to convert must stop the test here.
    ASSERT_TRUE(first && last) << year;
    // A month length written wrong moves every new year after it off 13 or 14 April.
    EXPECT_EQ(first->month, 4) << year;
    EXPECT_TRUE(first->day >= 13 && first->day <= 15) << year << ": " << text::iso_text(*first);
    // Both ends count, hence the 1. For 2082 the days run from 2025-04-14 to 2026-04-13, which are
    // 364 apart, so the year has 365.
    std::int64_t length = text::days_of(*last) - text::days_of(*first) + 1;
    EXPECT_TRUE(length == 365 || length == 366) << year << ": " << length << " days";
    for (int month = 1; month <= 12; ++month) {
      int days = text::bs_month_days(year, month);
      EXPECT_TRUE(days >= 29 && days <= 32) << year << "-" << month;
    }
    EXPECT_EQ(text::bs_of(*first), (date{year, 1, 1}));
    EXPECT_EQ(text::bs_of(*last), (date{year, 12, text::bs_month_days(year, 12)}));
  }
}

// Walks the table one Gregorian day at a time, so a skipped or repeated BS day shows at the very
// day it happens, where the checks on whole years would miss it.
TEST(calendar, each_day_of_the_table_follows_the_one_before) {
  std::int64_t first = text::days_of(*text::ad_of({text::first_bs_year, 1, 1}));
  // Day 0 stands just before the first day, so that 1 Baishakh of the first year passes as an
  // ordinary next day.
  date before{text::first_bs_year, 1, 0};
  // The loop has no bound of its own: it ends when bs_of refuses a day. The checks after it make
  // sure that this happened in the last month of the last year and not at a gap earlier on.
  for (std::int64_t day = first;; ++day) {
    std::optional<date> bs = text::bs_of(text::ad_of_days(day));
    if (!bs) break;
    bool next_day = bs->year == before.year && bs->month == before.month && bs->day == before.day + 1;
    // A new month may open only when the one before has run its full length: 2082-04-01 is
    // accepted after 2082-03-32, but would not be after 2082-03-31. The year changes only from
    // month 12 to month 1.
    bool next_month = bs->day == 1 && before.day == text::bs_month_days(before.year, before.month) &&
                      ((bs->year == before.year && bs->month == before.month + 1) ||
                       (bs->year == before.year + 1 && bs->month == 1 && before.month == 12));
    ASSERT_TRUE(next_day || next_month) << text::iso_text(*bs) << " after " << text::iso_text(before);
    ASSERT_EQ(text::ad_of(*bs), text::ad_of_days(day));
    before = *bs;
  }
  EXPECT_EQ(before.year, text::last_bs_year);
  EXPECT_EQ(before.month, 12);
}

// The refusals start right at the edges: 1943-04-13 is the day before the first of the table, and
// 2034-04-14 the day after the last.
TEST(calendar, outside_the_table_is_refused) {
  for (date ad : {date{1943, 4, 13}, date{1900, 1, 1}, date{2034, 4, 14}, date{2100, 1, 1}})
    EXPECT_EQ(text::bs_of(ad), std::nullopt) << text::iso_text(ad);
  EXPECT_TRUE(text::bs_of({2034, 4, 13}));  // the last day, 30 Chaitra 2090
  // Month lengths are the table's own for each year and month: day 32 exists in month 3 of 2083,
  // but not in month 1 of 2082, and month 8 of 2083 has no day 30.
  for (date bs : {date{1999, 12, 30}, date{2091, 1, 1}, date{2083, 13, 1}, date{2083, 0, 1}, date{2083, 1, 0},
                  date{2083, 3, 33}, date{2083, 8, 30}, date{2082, 1, 32}})
    EXPECT_EQ(text::ad_of(bs), std::nullopt) << text::iso_text(bs);
  // A day the table can't convert is still written, as the AD date alone.
  EXPECT_EQ(text::bs_with_ad({2040, 1, 1}), "2040-01-01");
  EXPECT_NE(text::outside_bs_table().find("2000 to 2090 BS, 1943-04-14 to 2034-04-13"), std::string::npos);
}

TEST(calendar, gregorian_days) {
  struct day {
    date ad;
    std::int64_t days;
  };
  // Days count from 1970-01-01 as 0 and go negative before it. 1900-01-01 is -25567, and 31 + 28
  // days later 1 March is -25508, so 1900 has no leap day; in 2000, 29 February has a number of
  // its own.
  for (day d : {day{{1970, 1, 1}, 0}, day{{1969, 12, 31}, -1}, day{{2000, 2, 29}, 11016}, day{{2000, 3, 1}, 11017},
                day{{1900, 3, 1}, -25508}, day{{2026, 12, 25}, 20812}}) {
    EXPECT_EQ(text::days_of(d.ad), d.days) << text::iso_text(d.ad);
    EXPECT_EQ(text::ad_of_days(d.days), d.ad) << d.days;
  }
  EXPECT_TRUE(text::is_ad_date({2024, 2, 29}));
  EXPECT_FALSE(text::is_ad_date({1900, 2, 29}));
  EXPECT_FALSE(text::is_ad_date({2026, 4, 31}));
}

// The fiscal year opens on the first of month 4 and is named by the BS year it opens in, so months
// 1 to 3 belong to the year before: 2084-01-01 is still in 2083.
TEST(calendar, fiscal_year) {
  EXPECT_EQ(text::fiscal_year({2083, 3, 32}), 2082);
  EXPECT_EQ(text::fiscal_year({2083, 4, 1}), 2083);
  EXPECT_EQ(text::fiscal_year({2084, 1, 1}), 2083);
  EXPECT_EQ(text::fiscal_year(*text::bs_of({2026, 12, 25})), 2083);
  const int months[] = {10, 11, 12, 1, 2, 3, 4, 5, 6, 7, 8, 9};  // Baishakh to Chaitra
  for (int m = 1; m <= 12; ++m) EXPECT_EQ(text::fiscal_month(m), months[m - 1]) << m;
  EXPECT_EQ(text::fiscal_year_text(2083), "2083/84");
  // The closing year is cut to two digits, so 2099 + 1 = 2100 gives 00. The CBMS form keeps three,
  // 084 for 2084 and 100 for 2100.
  EXPECT_EQ(text::fiscal_year_text(2099), "2099/00");
  EXPECT_EQ(text::fiscal_year_text(2009), "2009/10");
  EXPECT_EQ(text::cbms_fiscal_year(2083), "2083.084");
  EXPECT_EQ(text::cbms_fiscal_year(2099), "2099.100");
}

TEST(calendar, written_and_read) {
  EXPECT_EQ(text::bs_with_ad({2026, 12, 25}), "2083-09-10 BS (2026-12-25)");
  EXPECT_EQ(text::cbms_date({2083, 9, 10}), "2083.09.10");
  EXPECT_EQ(text::parse_bs_date("2083-09-10").ad, (date{2026, 12, 25}));
  EXPECT_EQ(text::parse_bs_date("2083-03-32").ad, (date{2026, 7, 16}));
  struct refusal {
    std::string text;
    std::string why;
  };
  // Three kinds of refusal are told apart: text of the wrong shape, a day or month that doesn't
  // exist, and a year the table doesn't cover. "+083-09-10" has the right length and hyphens, but
  // a number reader that takes a sign would let it through.
  for (const refusal& r : std::vector<refusal>{{"2083-9-10", "not a date"},
                                               {"2083-09-10 ", "not a date"},
                                               {"+083-09-10", "not a date"},
                                               {"2083/09/10", "not a date"},
                                               {"", "not a date"},
                                               {"2083-03-33", "no such day"},
                                               {"2083-13-01", "no such day"},
                                               {"2083-00-10", "no such day"},
                                               {"2091-01-01", "outside"},
                                               {"1999-12-30", "outside"}}) {
    text::bs_parse p = text::parse_bs_date(r.text);
    EXPECT_FALSE(p.ad) << r.text;
    EXPECT_NE(p.fault.find(r.why), std::string::npos) << r.text << ": " << p.fault;
  }
  EXPECT_EQ(text::parse_ad_date("2024-02-29"), (date{2024, 2, 29}));
  for (const char* wrong : {"2023-02-29", "2026-1-01", "2026-01-01T", "20260101"})
    EXPECT_EQ(text::parse_ad_date(wrong), std::nullopt) << wrong;
}

// A typed year is placed by its distance from today's year in each calendar, here 2027 and 2083.
// 2054 is 27 from the one and 29 from the other, so it is taken for AD; 2055 is 28 from both and
// is read in the shop's calendar, BS.
TEST(calendar, a_day_typed_in_the_other_calendar_is_refused_as_such) {
  const date today{2027, 1, 4};  // 2083-09-20 BS
  struct typed {
    text::calendar shop;
    std::string text;
    std::optional<date> ad;
    std::string why;
  };
  const text::calendar ad = text::calendar::ad, bs = text::calendar::bs;
  for (const typed& t : std::vector<typed>{
           {bs, "2083-09-20", date{2027, 1, 4}, ""},
           {bs, "2027-01-04", std::nullopt, "an AD date, but the shop's calendar is BS (today is 2083-09-20)"},
           {bs, "2055-01-01", date{1998, 4, 14}, ""},  // nearer 2083 than 2027: a BS year long past
           {bs, "2054-01-01", std::nullopt, "an AD date"},
           {bs, "2083-03-33", std::nullopt, "no such day"},
           {bs, "2091-01-01", std::nullopt, "outside"},
           {ad, "2027-01-04", date{2027, 1, 4}, ""},
           {ad, "2083-09-20", std::nullopt, "a BS date, but the shop's calendar is AD (today is 2027-01-04)"},
           {ad, "2026-02-30", std::nullopt, "no such day"},
           {ad, "4 Jan", std::nullopt, "not a date"},
       }) {
    text::bs_parse p = text::parse_shop_date(t.shop, t.text, today);
    EXPECT_EQ(p.ad, t.ad) << t.text;
    // Searching for an empty string always succeeds, so for the accepted rows the date check above
    // is the one that counts.
    EXPECT_NE(p.fault.find(t.why), std::string::npos) << t.text << ": " << p.fault;
  }
  // Past the BS table's end no year can be told apart: the shop's calendar decides.
  EXPECT_EQ(text::parse_shop_date(ad, "2083-09-20", {2100, 1, 1}).ad, (date{2083, 9, 20}));
}

}  // namespace
