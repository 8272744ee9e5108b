#pragma once
// The owner's pages: HTML with the plots drawn as SVG, read from the journal
// (and record.txt for the low stock). Every figure comes from the journal's
// own reads, so it equals what cafe-report prints for the same period.
#include <cstdint>
#include <optional>
#include <string>

#include "journal/journal.h"
#include "store/result.h"
#include "store/site.h"
#include "text/calendar.h"
#include "text/zone.h"

namespace reports::owner {

// What every page knows besides the journal.
struct shop {
  store::site site;  // where record.txt is read for the low stock
  std::string name = "ZEM CAFE";
  std::int64_t low_stock = 5;
  std::int64_t now = 0;  // when the page is made: seconds since 1970 UTC
  text::zone zone;       // the shop's: its days and hours
  text::calendar calendar = text::calendar::ad;
};

// A day (YYYY-MM-DD, Gregorian) as the pages show it, in the shop's calendar;
// every date on a page is written by it.
std::string shown_day(const shop& s, const std::string& day);
// A journal time as the pages show it: its day so, then HH:MM.
std::string shown_time(const shop& s, const std::string& at);

// The longest period a page plots.
inline constexpr std::int64_t max_days = 731;

// The days a page shows: from and to as given (YYYY-MM-DD, Gregorian, either
// may be empty), by default the 30 days up to today; fault says why a
// query is no period.
struct period {
  std::string from, to, fault;
};
period period_of(const shop& s, const std::string& from, const std::string& to);

// A page, or why the journal could not be read.
store::result<std::string> today(journal::db& d, const shop& s);
store::result<std::string> days(journal::db& d, const shop& s, const std::string& from, const std::string& to);
store::result<std::string> items(journal::db& d, const shop& s, const std::string& from, const std::string& to);
store::result<std::string> item(journal::db& d, const shop& s, const std::string& code, const std::string& from,
                                const std::string& to);
store::result<std::string> closes(journal::db& d, const shop& s);
// Close n (the last when none is given) as printed; not_found when there is none.
store::result<std::string> z(journal::db& d, const shop& s, std::optional<std::int64_t> n);

// A page of one line, for a refusal or a failure.
std::string one_line(const std::string& title, const std::string& line);

// The one stylesheet every page uses.
const std::string& stylesheet();

}  // namespace reports::owner
