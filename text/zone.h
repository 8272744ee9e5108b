#pragma once
// The shop's time zone, read from the system's zone files (TZif) by the
// program itself, so that no process's TZ is ever changed to learn a time.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "text/calendar.h"
#include "text/result.h"

namespace text {

inline const std::string zoneinfo_directory = "/usr/share/zoneinfo";

// An instant as a clock on the wall shows it, with the zone's offset then.
struct civil_time {
  date day;
  int hour = 0;
  int minute = 0;
  int second = 0;
  int offset = 0;  // seconds east of UTC
};

// The rule of a zone's footer (POSIX TZ), for the times past its table.
struct zone_rule {
  // When daylight time starts or ends: the day by one of three forms and the
  // local time of day in seconds (negative or past midnight in newer files).
  struct change {
    char form = 'M';  // 'J': day 1-365 without 29 February, 'N': day 0-365, 'M': month.week.weekday
    int day = 0;
    int month = 0;
    int week = 0;     // 1 to 5, 5 being the last
    int weekday = 0;  // 0 is Sunday
    int time = 7200;
  };
  int standard = 0;  // seconds east of UTC
  bool daylight = false;
  int summer = 0;    // seconds east of UTC while daylight time is in force
  change start;
  change end;
};

struct zone {
  std::string name;  // empty: the system's zone, as the C library reads it
  std::vector<std::int64_t> transitions;  // ascending, seconds since 1970 UTC
  std::vector<unsigned char> kinds;      // the offset after each transition, an index to offsets
  std::vector<int> offsets;              // seconds east of UTC; the first also holds before the first transition
  std::optional<zone_rule> rule;         // after the last transition, when the file gives one
};

// The named zone from its file under directory, or why it cannot be had
// (the name quoted first, for a message to name what it is about).
result<zone> load_zone(std::string_view name, const std::string& directory = zoneinfo_directory);
// A zone from the bytes of a TZif file.
result<zone> parse_tzif(std::string_view name, std::string_view bytes);
// A POSIX TZ rule such as "GMT0BST,M3.5.0/1,M10.5.0", or nothing.
std::optional<zone_rule> parse_zone_rule(std::string_view rule);

// The wall-clock time in z of an instant given in seconds since 1970 UTC.
civil_time civil(const zone& z, std::int64_t seconds);
// The first instant of day d in z: its midnight, the earlier one when the
// clocks went back over it, the first time shown that day when they skipped it.
std::int64_t day_start(const zone& z, date d);
// "2026-12-25T10:47:48+05:45".
std::string iso_text(const civil_time& t);
// The instant such a text names, whatever its offset; nothing for another text.
std::optional<std::int64_t> instant_of(std::string_view iso);
// A stored time as the clocks of z showed that instant; any other text as it is.
std::string time_in(const zone& z, std::string_view iso);
// A stored time as a person reads it by the clocks of z: as time_in in AD,
// "2083-09-08 BS 08:15:02" in BS; a text that names no instant as it is.
std::string time_shown(const zone& z, calendar c, std::string_view iso);

}  // namespace text
