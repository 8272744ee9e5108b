/*
 * Turns the bytes of a TZif file into a table of offset changes plus an optional rule for later
 * times, and converts between instants and wall-clock time with them. Loading checks the name,
 * reads the file whole and hands it to the parser, which refuses a file whose counts, order or
 * indices do not hold, so that the lookups can index without checking again. The lookup of an
 * instant's offset is the centre: the start of a day and the shown times are all worked out
 * through it. The small readers of the rule take what they read off the front of the view they are
 * given; on failure some have already moved it, so their callers give up at once.
 */
#include "text/zone.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "text/cells.h"

namespace text {
namespace {

// The largest zone file is a few kilobytes; anything far larger is no zone.
constexpr std::size_t max_zone_file = 1 << 20;
// RFC 8536's bounds of an offset: just under 25 hours west and 26 hours east.
constexpr int least_offset = -89999;
constexpr int most_offset = 93599;
// The magic, the version and the reserved bytes take 20, and six counts of four bytes the other
// 24.
constexpr std::size_t header_size = 44;

std::uint32_t big_endian32(std::string_view b, std::size_t at) {
  std::uint32_t v = 0;
  // Without the cast a byte above 127 would be sign-extended where char is signed and spoil the
  // bytes before it. The caller must have checked that four bytes are there.
  for (std::size_t i = 0; i < 4; ++i) v = v << 8 | static_cast<unsigned char>(b[at + i]);
  return v;
}

std::int64_t big_endian(std::string_view b, std::size_t at, std::size_t width) {
  // Through int32 first, so that a time before 1970 in a four-byte table stays negative when
  // widened.
  if (width == 4) return static_cast<std::int32_t>(big_endian32(b, at));
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(big_endian32(b, at)) << 32 | big_endian32(b, at + 4));
}

// A name under the zone directory: words joined by '/', none of them "." or "..".
bool sound_zone_name(std::string_view name) {
  if (name.empty() || name.size() > 255 || name.front() == '/' || name.back() == '/') return false;
  std::size_t start = 0;
  // Runs once more for the last word, where find gives npos and min turns it into the end; start
  // then passes the size and the loop stops.
  while (start <= name.size()) {
    std::size_t end = std::min(name.find('/', start), name.size());
    std::string_view part = name.substr(start, end - start);
    // An empty word means a doubled slash; ".." would lead out of the zone directory once the name
    // is joined to it.
    if (part.empty() || part == "." || part == "..") return false;
    for (char c : part)
      if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
            c == '+' || c == '.'))
        return false;
    start = end + 1;
  }
  return true;
}

// The counts of a TZif header, and how many bytes its data block takes.
struct tzif_counts {
  // In the order the header stores them, which counts_at relies on to fill them by position.
  std::size_t utc_flags, standard_flags, leaps, times, types, chars;
  std::size_t block(std::size_t width) const {
    // A transition is a time and a one-byte index, a type six bytes, a leap second a time and a
    // four-byte correction, and each flag one byte. With four-byte times, 2 transitions, 2 types
    // and 8 chars take 10 + 12 + 8 = 30 bytes.
    return times * (width + 1) + types * 6 + chars + leaps * (width + 4) + standard_flags + utc_flags;
  }
};

tzif_counts counts_at(std::string_view b, std::size_t at) {
  return {big_endian32(b, at + 20), big_endian32(b, at + 24), big_endian32(b, at + 28),
          big_endian32(b, at + 32), big_endian32(b, at + 36), big_endian32(b, at + 40)};
}

// The data block of times width bytes wide that starts at b[at]; a fault or empty.
std::string read_block(std::string_view b, std::size_t at, const tzif_counts& n, std::size_t width, zone& z) {
  // At least one type is needed because civil falls back on the first offset, and a one-byte index
  // cannot reach more than 256.
  if (n.types == 0 || n.types > 256 || n.chars == 0 || (n.utc_flags != 0 && n.utc_flags != n.types) ||
      (n.standard_flags != 0 && n.standard_flags != n.types))
    return "its counts do not agree";
  // The subtraction would wrap if at lay past the end; parse_tzif has made sure that the header
  // before it fits.
  if (n.times > max_zone_file || b.size() - at < n.block(width)) return "it is cut short";
  // Such a file's times count leap seconds, which the system's clock does not: every time would be off.
  if (n.leaps != 0) return "it counts leap seconds (a right/ zone); name the zone without right/";
  // From here a fault leaves z partly filled, so the caller must drop it.
  z.transitions.clear();
  z.kinds.clear();
  z.offsets.clear();
  for (std::size_t i = 0; i < n.times; ++i) {
    std::int64_t t = big_endian(b, at + i * width, width);
    // Strictly ascending, duplicates refused too, because civil finds its place by binary search.
    if (!z.transitions.empty() && t <= z.transitions.back()) return "its transitions are out of order";
    z.transitions.push_back(t);
  }
  at += n.times * width;
  for (std::size_t i = 0; i < n.times; ++i) {
    auto kind = static_cast<unsigned char>(b[at + i]);
    // Checked once here, so that civil can use the index into offsets as it is.
    if (kind >= n.types) return "a transition names no offset";
    z.kinds.push_back(kind);
  }
  at += n.times;
  for (std::size_t i = 0; i < n.types; ++i) {
    auto offset = static_cast<std::int32_t>(big_endian32(b, at + i * 6));
    // Of a type's six bytes the first four are the offset and the last an index into the
    // abbreviations, which is checked though the abbreviations are not kept.
    if (offset < least_offset || offset > most_offset || static_cast<unsigned char>(b[at + i * 6 + 5]) >= n.chars)
      return "an offset is out of bounds";
    z.offsets.push_back(offset);
  }
  return {};
}

// A signed [+-]hh[:mm[:ss]] taken off the front of s, in seconds; hours up to most.
std::optional<int> clock_time(std::string_view& s, int most) {
  int sign = 1;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    sign = s.front() == '-' ? -1 : 1;
    s.remove_prefix(1);
  }
  int parts[3] = {0, 0, 0};
  for (int i = 0; i < 3; ++i) {
    if (i > 0) {
      if (s.empty() || s.front() != ':') break;
      s.remove_prefix(1);
    }
    std::size_t digits = 0;
    int v = 0;
    while (digits < s.size() && digits < 3 && s[digits] >= '0' && s[digits] <= '9') v = v * 10 + (s[digits++] - '0');
    // Hours may have one to three digits, minutes and seconds exactly two. The loop stops at three
    // digits, so v cannot overflow.
    if (digits == 0 || (i > 0 && (digits != 2 || v > 59))) return std::nullopt;
    parts[i] = v;
    s.remove_prefix(digits);
  }
  // Only the hours are held to most: with 24, 24:59:59 still passes. As an example, "-5:45" gives
  // -(18000 + 2700) = -20700.
  if (parts[0] > most) return std::nullopt;
  return sign * (parts[0] * 3600 + parts[1] * 60 + parts[2]);
}

// A zone's abbreviation: three or more letters, or <...> of letters, digits and signs.
bool abbreviation(std::string_view& s) {
  std::size_t n = 0;
  if (!s.empty() && s.front() == '<') {
    n = s.find('>');
    // With '<' at 0, a '>' at 4 or later leaves at least three characters between them, as in
    // "<+0545>".
    if (n == s.npos || n < 4) return false;
    for (char c : s.substr(1, n - 1))
      if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '-'))
        return false;
    s.remove_prefix(n + 1);
    return true;
  }
  while (n < s.size() && ((s[n] >= 'A' && s[n] <= 'Z') || (s[n] >= 'a' && s[n] <= 'z'))) ++n;
  if (n < 3) return false;
  s.remove_prefix(n);
  return true;
}

std::optional<int> number(std::string_view& s, int least, int most) {
  std::size_t digits = 0;
  int v = 0;
  while (digits < s.size() && digits < 3 && s[digits] >= '0' && s[digits] <= '9') v = v * 10 + (s[digits++] - '0');
  // On failure s is left as it was; the digits come off only once the value is in range.
  if (digits == 0 || v < least || v > most) return std::nullopt;
  s.remove_prefix(digits);
  return v;
}

// Moves s only when c is there, so that the readers can chain it between fields as a test.
bool take(std::string_view& s, char c) {
  if (s.empty() || s.front() != c) return false;
  s.remove_prefix(1);
  return true;
}

std::optional<zone_rule::change> change_of(std::string_view& s) {
  zone_rule::change c;
  std::optional<int> a, b, d;
  if (take(s, 'J')) {
    c.form = 'J';
    if (!(a = number(s, 1, 365))) return std::nullopt;
    c.day = *a;
  } else if (take(s, 'M')) {
    c.form = 'M';
    if (!(a = number(s, 1, 12)) || !take(s, '.') || !(b = number(s, 1, 5)) || !take(s, '.') || !(d = number(s, 0, 6)))
      return std::nullopt;
    c.month = *a;
    c.week = *b;
    c.weekday = *d;
  } else {
    c.form = 'N';
    if (!(a = number(s, 0, 365))) return std::nullopt;
    c.day = *a;
  }
  // Without a time the change keeps its default of 7200, two in the morning. "M3.5.0/1" gives
  // month 3, week 5, weekday 0 and a time of 3600.
  if (take(s, '/')) {
    std::optional<int> t = clock_time(s, 167);
    if (!t) return std::nullopt;
    c.time = *t;
  }
  return c;
}

constexpr bool leap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// Days since 1970 of the day a change falls on in year.
std::int64_t change_day(const zone_rule::change& c, int year) {
  std::int64_t new_year = days_of({year, 1, 1});
  // Day 60 is 1 March in every year of this form, so from there on a leap year needs one day more
  // to step over 29 February.
  if (c.form == 'J') return new_year + c.day - 1 + (leap(year) && c.day >= 60 ? 1 : 0);
  // Counted from zero with 29 February included: day 59 is that day in a leap year and 1 March in
  // another.
  if (c.form == 'N') return new_year + c.day;
  std::int64_t first = days_of({year, c.month, 1});
  int first_weekday = static_cast<int>(((first + 4) % 7 + 7) % 7);  // 1970-01-01 was a Thursday
  // The first such weekday of the month, then whole weeks on. For M10.5.0 in 2026, 1 October is a
  // Thursday, so the first Sunday is the 4th and four weeks later is 1 November; the loop below
  // steps back to 25 October, the last Sunday.
  std::int64_t day = first + (c.weekday - first_weekday + 7) % 7 + std::int64_t{7} * (c.week - 1);
  std::int64_t next_month = c.month == 12 ? days_of({year + 1, 1, 1}) : days_of({year, c.month + 1, 1});
  while (day >= next_month) day -= 7;
  return day;
}

// Rounds down where the language rounds toward zero: one second before 1970 belongs to day -1, not
// day 0.
std::int64_t floor_div(std::int64_t a, std::int64_t b) { return a / b - (a % b != 0 && (a < 0) != (b < 0) ? 1 : 0); }

int rule_offset(const zone_rule& r, std::int64_t t) {
  if (!r.daylight) return r.standard;
  int year = ad_of_days(floor_div(t + r.standard, 86400)).year;
  // The start is given in standard time, the end in daylight time, both local.
  std::int64_t start = change_day(r.start, year) * 86400 + r.start.time - r.standard;
  // Each change is taken back to UTC by the offset in force just before it. An end at 02:00 in a
  // summer offset of 3600 is 01:00 UTC.
  std::int64_t end = change_day(r.end, year) * 86400 + r.end.time - r.summer;
  // When the start comes after the end, as in the southern hemisphere, daylight time runs over the
  // new year, and standard time is the stretch between end and start. The instant of a change
  // already has the new offset.
  bool summer = start < end ? (t >= start && t < end) : !(t >= end && t < start);
  return summer ? r.summer : r.standard;
}

civil_time civil_at(std::int64_t seconds, int offset) {
  std::int64_t local = seconds + offset;
  std::int64_t day = floor_div(local, 86400);
  // Since day was rounded down, this is 0 to 86399 before 1970 as well, and the fields below need
  // no correction.
  auto in_day = static_cast<int>(local - day * 86400);
  return {ad_of_days(day), in_day / 3600, in_day / 60 % 60, in_day % 60, offset};
}

}  // namespace

std::optional<zone_rule> parse_zone_rule(std::string_view s) {
  zone_rule r;
  std::optional<int> west;
  if (!abbreviation(s) || !(west = clock_time(s, 24))) return std::nullopt;
  // POSIX counts offsets west of UTC as positive, this program east. "<+0545>-5:45" gives a west
  // of -20700 and so a standard of 20700.
  r.standard = -*west;
  r.summer = r.standard;
  if (s.empty()) return r;
  if (!abbreviation(s)) return std::nullopt;
  r.daylight = true;
  // One hour ahead of standard unless the rule states an offset of its own before the comma.
  r.summer = r.standard + 3600;
  if (!s.empty() && s.front() != ',') {
    std::optional<int> summer_west = clock_time(s, 24);
    if (!summer_west) return std::nullopt;
    r.summer = -*summer_west;
  }
  // A daylight name without rules would mean the C library's default rules: not in any zone file.
  std::optional<zone_rule::change> start, end;
  // Read strictly from left to right, each call taking its part off s; text left over after the
  // second change refuses the rule.
  if (!take(s, ',') || !(start = change_of(s)) || !take(s, ',') || !(end = change_of(s)) || !s.empty())
    return std::nullopt;
  r.start = *start;
  r.end = *end;
  return r;
}

result<zone> parse_tzif(std::string_view name, std::string_view b) {
  auto refused = [&](const std::string& why) {
    return failure<>{cause::failed, quoted(name) + " is not a zone file: " + why};
  };
  if (b.size() < header_size || b.substr(0, 4) != "TZif") return refused("it does not start as one");
  char version = b[4];
  if (version != 0 && (version < '2' || version > '4')) return refused("a version this program does not know");
  zone z;
  z.name = name;
  tzif_counts first = counts_at(b, 0);
  // The first version has four-byte times and no footer, so without a rule the last transition's
  // offset holds on for later times.
  if (version == 0) {
    std::string fault = read_block(b, header_size, first, 4, z);
    if (!fault.empty()) return refused(fault);
    return z;
  }
  // Version 2 and later repeat the data with 64-bit times, then give the rule for what follows.
  if (first.times > max_zone_file || first.types > max_zone_file || first.chars > max_zone_file ||
      first.leaps > max_zone_file || b.size() - header_size < first.block(4) + header_size)
    return refused("it is cut short");
  // The first block is only skipped, not read, but its size with four-byte times decides where the
  // second header lies.
  std::size_t second = header_size + first.block(4);
  if (b.substr(second, 4) != "TZif") return refused("its second header is missing");
  tzif_counts n = counts_at(b, second);
  std::string fault = read_block(b, second + header_size, n, 8, z);
  if (!fault.empty()) return refused(fault);
  // read_block has confirmed that the block fits, so this start is never past the end, where
  // substr would throw.
  std::string_view footer = b.substr(second + header_size + n.block(8));
  // The footer is a newline, the rule and a newline, with nothing after it.
  if (footer.size() < 2 || footer.front() != '\n' || footer.find('\n', 1) != footer.size() - 1)
    return refused("its closing rule is missing");
  footer = footer.substr(1, footer.size() - 2);
  // An empty rule is accepted and leaves z.rule unset.
  if (!footer.empty()) {
    z.rule = parse_zone_rule(footer);
    if (!z.rule) return refused("its closing rule " + quoted(footer) + " cannot be read");
  }
  return z;
}

result<zone> load_zone(std::string_view name, const std::string& directory) {
  if (!sound_zone_name(name)) return failure<>{cause::failed, quoted(name) + " is not a zone name such as Asia/Kathmandu"};
  std::string path = directory + "/" + std::string(name);
  auto failed = [&](const std::string& why) {
    return failure<>{cause::failed, quoted(name) + " cannot be read from " + path + ": " + why};
  };
  int fd;
  // What the name leads to is known only after fstat, so the open must not wait on a pipe without
  // a writer nor take a terminal as the controlling one.
  do fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) return failed(errno == ENOENT ? "no such zone" : std::strerror(errno));
  std::string bytes;
  struct stat st{};
  // Faults are gathered here rather than returned, so that each path reaches the close; empty
  // means none so far.
  std::string why;
  if (::fstat(fd, &st) != 0) why = std::strerror(errno);
  else if (!S_ISREG(st.st_mode)) why = "not a regular file";
  else if (static_cast<std::uintmax_t>(st.st_size) > max_zone_file) why = "too large for a zone file";
  if (why.empty()) {
    bytes.resize(static_cast<std::size_t>(st.st_size));
    std::size_t got = 0;
    while (got < bytes.size()) {
      ssize_t r = ::read(fd, bytes.data() + got, bytes.size() - got);
      if (r < 0 && errno == EINTR) continue;
      // An error and an early end of file both stop the loop, and the count below turns either
      // into a fault.
      if (r <= 0) break;
      got += static_cast<std::size_t>(r);
    }
    if (got < bytes.size()) why = "it could not be read whole";
  }
  ::close(fd);
  if (!why.empty()) return failed(why);
  return parse_tzif(name, bytes);
}

civil_time civil(const zone& z, std::int64_t seconds) {
  if (z.name.empty()) {
    // The system's zone: the C library's reading of TZ or /etc/localtime, as before any zone was named.
    auto t = static_cast<std::time_t>(seconds);
    tm local{};
    localtime_r(&t, &local);
    return {{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday}, local.tm_hour, local.tm_min, local.tm_sec,
            static_cast<int>(local.tm_gmtoff)};
  }
  // The rule takes over at the last transition itself, or covers all instants when the table is
  // empty.
  if (z.rule && (z.transitions.empty() || seconds >= z.transitions.back()))
    return civil_at(seconds, rule_offset(*z.rule, seconds));
  if (z.transitions.empty() || seconds < z.transitions.front()) return civil_at(seconds, z.offsets.front());
  // The first transition later than seconds, so the one before it is in force, and an instant
  // equal to a transition has the new offset. The check above rules out begin, so the index less
  // one is not negative.
  auto after = std::upper_bound(z.transitions.begin(), z.transitions.end(), seconds);
  return civil_at(seconds, z.offsets[z.kinds[static_cast<std::size_t>(after - z.transitions.begin()) - 1]]);
}

std::int64_t day_start(const zone& z, date d) {
  const std::int64_t midnight = days_of(d) * 86400;
  std::optional<std::int64_t> first;
  // The offsets in force a day either side: midnight is at one of them, if at all.
  for (std::int64_t around : {midnight - 86400, midnight + 86400}) {
    // Midnight is so far the clock's reading taken as if it were UTC; less the offset it becomes a
    // candidate instant. At +05:45 that is 20700 seconds earlier. It counts only if the clock
    // really shows 00:00:00 of d there.
    std::int64_t t = midnight - civil(z, around).offset;
    civil_time c = civil(z, t);
    if (c.day == d && c.hour == 0 && c.minute == 0 && c.second == 0 && (!first || t < *first)) first = t;
  }
  if (first) return *first;
  // The clocks skipped midnight, so the first instant showing d or later is searched for. Two days
  // either side exceed the largest offset; high stays on instants that show d or later and low
  // moves past earlier ones until they meet.
  std::int64_t low = midnight - 2 * std::int64_t{86400};
  std::int64_t high = midnight + 2 * std::int64_t{86400};
  while (low < high) {
    std::int64_t middle = low + (high - low) / 2;
    if (days_of(civil(z, middle).day) >= days_of(d)) high = middle;
    else low = middle + 1;
  }
  return low;
}

std::string iso_text(const civil_time& t) {
  // The size is split into hours and minutes and the sign written apart, so that -12600 reads
  // -03:30. Odd seconds of an offset are not written.
  int east = t.offset < 0 ? -t.offset : t.offset;
  char text[48];
  std::snprintf(text, sizeof text, "%sT%02d:%02d:%02d%c%02d:%02d", iso_text(t.day).c_str(), t.hour, t.minute, t.second,
                t.offset < 0 ? '-' : '+', east / 3600, east / 60 % 60);
  return text;
}

std::optional<std::int64_t> instant_of(std::string_view iso) {
  // The length is tested first, since the fixed positions after it are read without further
  // checks.
  if (iso.size() != 25 || iso[10] != 'T' || iso[13] != ':' || iso[16] != ':' || (iso[19] != '+' && iso[19] != '-') ||
      iso[22] != ':')
    return std::nullopt;
  std::optional<date> day = parse_ad_date(iso.substr(0, 10));
  auto two = [&](std::size_t at) {
    char a = iso[at], b = iso[at + 1];
    // The -1 for anything but two digits fails the range checks below.
    return a >= '0' && a <= '9' && b >= '0' && b <= '9' ? (a - '0') * 10 + (b - '0') : -1;
  };
  int hour = two(11), minute = two(14), second = two(17), east_hours = two(20), east_minutes = two(23);
  // A second of 60 is accepted and comes out as the first second of the next minute.
  if (!day || hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 60 || east_hours < 0 ||
      east_minutes < 0 || east_minutes > 59)
    return std::nullopt;
  std::int64_t offset = (std::int64_t{east_hours} * 3600 + std::int64_t{east_minutes} * 60) * (iso[19] == '-' ? -1 : 1);
  // The offset is taken off to reach UTC: 10:47:48+05:45 is 38868 - 20700 = 18168 seconds into the
  // day, 05:02:48.
  return days_of(*day) * 86400 + std::int64_t{hour} * 3600 + std::int64_t{minute} * 60 + second - offset;
}

std::string time_in(const zone& z, std::string_view iso) {
  std::optional<std::int64_t> instant = instant_of(iso);
  return instant ? iso_text(civil(z, *instant)) : std::string(iso);
}

std::string time_shown(const zone& z, calendar c, std::string_view iso) {
  std::optional<std::int64_t> instant = instant_of(iso);
  if (!instant) return std::string(iso);
  civil_time t = civil(z, *instant);
  // A day for which bs_of gives nothing falls back to the AD text, as if AD had been asked for.
  std::optional<date> bs = c == calendar::bs ? bs_of(t.day) : std::nullopt;
  if (!bs) return iso_text(t);
  char clock[16];
  std::snprintf(clock, sizeof clock, "%02d:%02d:%02d", t.hour, t.minute, t.second);
  return iso_text(*bs) + " BS " + clock;
}

}  // namespace text
