// The shop's time zone read from the zone files: known instants on both sides
// of a change, the closing rule against the table it continues, and the
// names and files refused.
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "text/zone.h"

namespace {

using text::date;

// Gives the instant as seconds since 1970-01-01 UTC, the scale the zone functions take. Nothing
// checks the parts, so a case must name a real date and time; {1970, 1, 1} at 0:00:00 gives 0.
std::int64_t utc(date d, int hour, int minute, int second) {
  return text::days_of(d) * 86400 + hour * 3600 + minute * 60 + second;
}

text::zone zone_named(const std::string& name) {
  text::result<text::zone> z = text::load_zone(name);
  if (!z) ADD_FAILURE() << z.message;
  return z.value_or(text::zone{});
}

// Binary mode keeps each byte as stored. A file that cannot be opened gives an empty string, so a
// caller has to check that the result parses.
std::string file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Pairs one second apart pin the change itself. At 18:29:59 UTC Kathmandu adds 5:30 and shows
// 23:59:59; a second later it adds 5:45 and shows 00:15:00. In October London shows the hour from
// 01:00 twice, and only the offset in the text tells the two apart.
TEST(zone, known_instants_on_both_sides_of_a_change) {
  struct instant {
    std::string zone;
    std::int64_t at;
    std::string shown;
  };
  const std::vector<instant> instants = {
      // Kathmandu moved from +05:30 to +05:45 at the start of 1986.
      {"Asia/Kathmandu", utc({1985, 12, 31}, 18, 29, 59), "1985-12-31T23:59:59+05:30"},
      {"Asia/Kathmandu", utc({1985, 12, 31}, 18, 30, 0), "1986-01-01T00:15:00+05:45"},
      {"Asia/Kathmandu", utc({1970, 1, 1}, 0, 0, 0), "1970-01-01T05:30:00+05:30"},
      // Past the last transition the closing rule answers.
      {"Asia/Kathmandu", utc({2026, 12, 25}, 5, 2, 48), "2026-12-25T10:47:48+05:45"},
      {"Asia/Kathmandu", utc({2026, 12, 25}, 18, 15, 0), "2026-12-26T00:00:00+05:45"},
      {"Asia/Kathmandu", utc({2150, 7, 1}, 0, 0, 0), "2150-07-01T05:45:00+05:45"},
      {"Europe/London", utc({2026, 3, 29}, 0, 59, 59), "2026-03-29T00:59:59+00:00"},
      {"Europe/London", utc({2026, 3, 29}, 1, 0, 0), "2026-03-29T02:00:00+01:00"},
      {"Europe/London", utc({2026, 10, 25}, 0, 59, 59), "2026-10-25T01:59:59+01:00"},
      {"Europe/London", utc({2026, 10, 25}, 1, 0, 0), "2026-10-25T01:00:00+00:00"},
      {"Europe/London", utc({2040, 3, 25}, 0, 59, 59), "2040-03-25T00:59:59+00:00"},
      {"Europe/London", utc({2040, 3, 25}, 1, 0, 0), "2040-03-25T02:00:00+01:00"},
      {"Europe/London", utc({1968, 11, 1}, 12, 0, 0), "1968-11-01T13:00:00+01:00"},  // British Standard Time
      {"America/New_York", utc({2026, 12, 25}, 4, 0, 0), "2026-12-24T23:00:00-05:00"},
      {"Australia/Sydney", utc({2026, 12, 25}, 4, 0, 0), "2026-12-25T15:00:00+11:00"},
      {"Australia/Sydney", utc({2050, 7, 1}, 0, 0, 0), "2050-07-01T10:00:00+10:00"},
  };
  for (const instant& i : instants) {
    text::zone z = zone_named(i.zone);
    EXPECT_EQ(text::iso_text(text::civil(z, i.at)), i.shown) << i.zone << " at " << i.at;
  }
}

// Emptying the transitions and kinds of a copy leaves civil nothing but the rule to answer from,
// while the full zone still has its table. Offsets are compared, not whole texts.
TEST(zone, the_closing_rule_agrees_with_the_table_it_continues) {
  // zic wrote each table's last years from the same rule: hour by hour, the rule alone must say the same.
  for (const char* name : {"Europe/London", "America/New_York", "Australia/Sydney", "America/Santiago",
                           "America/Nuuk"}) {
    text::zone table = zone_named(name);
    // Without a rule the stripped copy would hold nothing to compare. Being fatal, this ends the
    // whole test, so the zones after it in the list are not tried.
    ASSERT_TRUE(table.rule) << name;
    text::zone rule_only = table;
    rule_only.transitions.clear();
    rule_only.kinds.clear();
    // Starts six years of 366 days before the last transition, but not before 2027. A table that
    // ends earlier than that gives an empty range, which the count below catches.
    std::int64_t from = std::max(table.transitions.back() - std::int64_t{6} * 366 * 86400, utc({2027, 1, 1}, 0, 0, 0));
    int compared = 0;
    // The step is 1800 seconds, so each change is met within half an hour. The last transition
    // itself is left out.
    for (std::int64_t t = from; t < table.transitions.back(); t += 1800, ++compared)
      ASSERT_EQ(text::civil(table, t).offset, text::civil(rule_only, t).offset) << name << " at " << t;
    // A loop that never ran would otherwise pass without having compared anything.
    EXPECT_GT(compared, 0) << name;
  }
}

// A day need not start at 00:00, nor have only one midnight. Kathmandu's 1986-01-01 starts at
// 00:15 local time, which is 18:30 UTC the day before. Havana's first midnight at -04:00 is 04:00
// UTC, and the second comes an hour later, so 04:00 is expected.
TEST(zone, the_first_instant_of_a_day) {
  struct start {
    std::string zone;
    date day;
    std::int64_t at;
  };
  const std::vector<start> starts = {
      {"Asia/Kathmandu", {2026, 12, 25}, utc({2026, 12, 24}, 18, 15, 0)},
      {"Asia/Kathmandu", {1986, 1, 1}, utc({1985, 12, 31}, 18, 30, 0)},  // 00:00 to 00:15 never was
      {"Europe/London", {2026, 3, 29}, utc({2026, 3, 29}, 0, 0, 0)},
      {"Europe/London", {2026, 7, 1}, utc({2026, 6, 30}, 23, 0, 0)},
      {"America/Santiago", {2026, 9, 6}, utc({2026, 9, 6}, 4, 0, 0)},  // clocks skip from 24:00 to 01:00
      {"America/Santiago", {2026, 4, 5}, utc({2026, 4, 5}, 4, 0, 0)},  // back from 24:00 to 23:00 the day before
      {"America/Havana", {2026, 11, 1}, utc({2026, 11, 1}, 4, 0, 0)},    // midnight came twice: the first
  };
  for (const start& s : starts) {
    text::zone z = zone_named(s.zone);
    EXPECT_EQ(text::day_start(z, s.day), s.at) << s.zone << " " << text::iso_text(s.day);
  }
}

// The offsets in these texts count west of UTC as positive, while standard and summer are seconds
// east of it. So -5:45 becomes 5 * 3600 + 45 * 60 = 20700, and EST5 becomes -18000.
TEST(zone, rules) {
  struct rule_case {
    std::string text;
    bool taken;
    int standard;
    int summer;
  };
  // Daylight time with no offset of its own is one hour ahead of standard, as in IST-2IDT: 7200
  // and 10800. A rule with no daylight time gives the same offset twice. Hours of a change may be
  // negative or pass 24, but 168 is refused.
  const std::vector<rule_case> cases = {
      {"<+0545>-5:45", true, 20700, 20700},
      {"UTC0", true, 0, 0},
      {"GMT0BST,M3.5.0/1,M10.5.0", true, 0, 3600},
      {"<-02>2<-01>,M3.5.0/-1,M10.5.0/0", true, -7200, -3600},
      {"IST-2IDT,M3.4.4/26,M10.5.0", true, 7200, 10800},
      {"<+1030>-10:30<+11>-11,M10.1.0,M4.1.0", true, 37800, 39600},
      {"EST5EDT4,J60/2,300", true, -18000, -14400},
      {"", false, 0, 0},
      {"UT0", false, 0, 0},           // a name of two letters
      {"GMT", false, 0, 0},           // no offset
      {"GMT25", false, 0, 0},
      {"GMT0BST", false, 0, 0},       // daylight time with no rule
      {"GMT0BST,M13.5.0,M10.5.0", false, 0, 0},
      {"GMT0BST,M3.6.0,M10.5.0", false, 0, 0},
      {"GMT0BST,M3.5.7,M10.5.0", false, 0, 0},
      {"GMT0BST,J0,J100", false, 0, 0},
      {"GMT0BST,M3.5.0/168,M10.5.0", false, 0, 0},
      {"GMT0BST,M3.5.0,M10.5.0x", false, 0, 0},
      {"<+05", false, 0, 0},
      {"<+0\x1b>-5", false, 0, 0},
      {"GMT0:5", false, 0, 0},
  };
  for (const rule_case& c : cases) {
    std::optional<text::zone_rule> r = text::parse_zone_rule(c.text);
    EXPECT_EQ(r.has_value(), c.taken) << c.text;
    // Offsets are read only when a rule was both expected and returned, so an empty result is
    // never dereferenced.
    if (r && c.taken) {
      EXPECT_EQ(r->standard, c.standard) << c.text;
      EXPECT_EQ(r->summer, c.summer) << c.text;
    }
  }
}

TEST(zone, names_and_files_refused) {
  struct refusal {
    std::string name;
    std::string why;
  };
  for (const refusal& r : std::vector<refusal>{{"", "is not a zone name"},
                                               {"/etc/passwd", "is not a zone name"},
                                               {"../../etc/passwd", "is not a zone name"},
                                               {"Asia/../Asia/Kathmandu", "is not a zone name"},
                                               {"Asia//Kathmandu", "is not a zone name"},
                                               {"Asia/Kathmandu ", "is not a zone name"},
                                               {"Asia/Kath\x1b[2Jmandu", "\"Asia/Kath\\x1b[2Jmandu\" is not a zone name"},
                                               {"Asia/Nowhere", "no such zone"},
                                               {"Asia", "not a regular file"},
                                               {"zone.tab", "is not a zone file"}}) {
    text::result<text::zone> z = text::load_zone(r.name);
    EXPECT_FALSE(z) << r.name;
    EXPECT_NE(z.message.find(r.why), std::string::npos) << r.name << ": " << z.message;
  }
  // Every cut of a real file, and a bad index or magic in it, is refused: never a wrong offset.
  const std::string whole = file_bytes(text::zoneinfo_directory + "/Asia/Kathmandu");
  ASSERT_TRUE(text::parse_tzif("Asia/Kathmandu", whole).done());
  for (std::size_t n = 0; n < whole.size(); ++n)
    EXPECT_FALSE(text::parse_tzif("Asia/Kathmandu", whole.substr(0, n)).done()) << n << " bytes";
  std::string bad_magic = whole;
  bad_magic[0] = 'X';
  EXPECT_FALSE(text::parse_tzif("Asia/Kathmandu", bad_magic).done());
  // A first-version file of one offset, written byte by byte; with a leap second its times would be off.
  auto first_version = [](std::uint32_t leaps) {
    std::string b = "TZif" + std::string(16, '\0');
    for (std::uint32_t count : {0u, 0u, leaps, 0u, 1u, 4u}) {
      for (int shift = 24; shift >= 0; shift -= 8) b += static_cast<char>(count >> shift & 0xFF);
    }
    b += std::string("\x00\x00\x50\xDC\x00\x00", 6) + std::string("NPT\0", 4);  // +05:45, no daylight
    b += std::string(8 * leaps, '\x01');
    return b;
  };
  text::result<text::zone> plain = text::parse_tzif("Test/Plain", first_version(0));
  ASSERT_TRUE(plain) << plain.message;
  EXPECT_EQ(text::iso_text(text::civil(*plain, 0)), "1970-01-01T05:45:00+05:45");
  text::result<text::zone> leaping = text::parse_tzif("Test/Leaping", first_version(1));
  EXPECT_FALSE(leaping);
  EXPECT_NE(leaping.message.find("counts leap seconds"), std::string::npos) << leaping.message;
  std::string bad_version = whole;
  bad_version[4] = '9';
  EXPECT_FALSE(text::parse_tzif("Asia/Kathmandu", bad_version).done());
}

}  // namespace

TEST(zone, a_stored_time_names_one_instant_whatever_its_offset) {
  struct one_case {
    const char* iso;
    std::optional<std::int64_t> instant;
  };
  // 2026-12-25 04:45:00 UTC, written at three offsets, and texts that are no such time.
  const std::vector<one_case> cases = {
      {"2026-12-25T10:30:00+05:45", 1798173900},
      {"2026-12-25T04:45:00+00:00", 1798173900},
      {"2026-12-24T23:45:00-05:00", 1798173900},
      {"2026-02-30T10:30:00+05:45", std::nullopt},
      {"2026-12-25T24:00:00+05:45", std::nullopt},
      {"2026-12-25 10:30:00+05:45", std::nullopt},
      {"2026-12-25T10:30:00+0545", std::nullopt},
      {"2026-12-25T10:30:00+05:45x", std::nullopt},
      {"", std::nullopt},
  };
  // An empty optional equals only another empty one, so a refused text that gave any instant would
  // fail here.
  for (const one_case& c : cases) EXPECT_EQ(text::instant_of(c.iso), c.instant) << c.iso;
}

TEST(zone, a_stored_time_is_shown_as_the_instant_by_the_shops_clock_in_its_calendar) {
  const text::zone shop = zone_named("Asia/Kathmandu");
  struct time_case {
    const char* stored;
    const char* in_ad;
    const char* in_bs;
  };
  const time_case cases[] = {
      {"2026-12-23T08:15:02+05:45", "2026-12-23T08:15:02+05:45", "2083-09-08 BS 08:15:02"},
      {"2026-12-23T02:30:02+00:00", "2026-12-23T08:15:02+05:45", "2083-09-08 BS 08:15:02"},
      // Past the shop's midnight although the writer's clock said the morning.
      {"2026-12-24T08:15:02+14:00", "2026-12-24T00:00:02+05:45", "2083-09-09 BS 00:00:02"},
      {"2026-12-23T18:14:58+00:00", "2026-12-23T23:59:58+05:45", "2083-09-08 BS 23:59:58"},
      // The first day of a fiscal year, from a counter a day ahead.
      {"2026-07-18T00:10:00+14:00", "2026-07-17T15:55:00+05:45", "2083-04-01 BS 15:55:00"},
      // Past the BS table: the Gregorian time rather than a guess.
      {"2040-01-01T00:00:00+00:00", "2040-01-01T05:45:00+05:45", "2040-01-01T05:45:00+05:45"},
      // What names no instant stays as it was written.
      {"", "", ""},
      {"2026-12-23 08:15:02", "2026-12-23 08:15:02", "2026-12-23 08:15:02"},
  };
  for (const time_case& t : cases) {
    EXPECT_EQ(text::time_shown(shop, text::calendar::ad, t.stored), t.in_ad) << t.stored;
    EXPECT_EQ(text::time_shown(shop, text::calendar::bs, t.stored), t.in_bs) << t.stored;
  }
}
