#pragma once
// The owner's pages: HTML with the plots drawn as SVG, read from the journal
// (and record.txt for the low stock). Every figure comes from the journal's
// own reads, so it equals what cafe-report prints for the same period.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "journal/journal.h"
#include "journal/outbox.h"
#include "journal/owner.h"
#include "store/record.h"
#include "store/result.h"
#include "store/site.h"
#include "text/calendar.h"
#include "text/zone.h"

namespace web::owner {

// What every page knows besides the journal.
struct shop {
  store::site site;  // where record.txt is read for the low stock
  std::string name = "ZEM CAFE";
  std::int64_t low_stock = 5;
  std::int64_t now = 0;  // when the page is made: seconds since 1970 UTC
  text::zone zone;       // the shop's: its days and hours
  text::calendar calendar = text::calendar::ad;
  bool corrections_always = false;  // as X shows them: in a tax-invoice shop, even when there are none
  // The chain's outlets when the pages read the central database (none for
  // this outlet's own), and the one chosen (empty for all of them).
  std::vector<std::string> outlets;
  std::string outlet;
};

// An item at or below the low-stock level, and the outlet it is low at (empty for this one).
struct low_item {
  std::string outlet;
  store::record item;
};

// What the pages read, as the journal's owner reads give it: from this
// outlet's sales.db and record.txt, or from the chain's central database.
struct source {
  source() = default;
  // This outlet's journal, and record.txt beside it for the low stock.
  source(journal::db& d);  // not explicit: a journal is the pages' usual source
  std::function<store::result<>(std::int64_t from, std::int64_t to,
                                const std::function<void(std::int64_t opened, std::int64_t total)>& each)>
      bill_totals;
  // What credit notes took back, as bill_totals; none where the source keeps no credit notes.
  std::function<store::result<>(std::int64_t from, std::int64_t to,
                                const std::function<void(std::int64_t made, std::int64_t amount)>& each)>
      credit_totals;
  std::function<store::result<std::vector<journal::item_total>>(std::int64_t from, std::int64_t to)> items_sold;
  std::function<store::result<>(const std::string& code, std::int64_t from, std::int64_t to,
                                const std::function<void(std::int64_t, std::int64_t, std::int64_t)>& each)>
      item_sales;
  // An item's movements and level are one outlet's; none when the pages show several.
  std::function<store::result<>(const std::string& code, const std::function<void(const journal::move_record&)>& each,
                                std::int64_t from, std::int64_t to)>
      item_moves;
  std::function<store::result<std::optional<std::int64_t>>(const std::string& code, std::int64_t from)> level_before;
  // Every close, the latest first, with its outlet (empty for this one).
  std::function<store::result<>(const std::function<void(const std::string& outlet, const journal::close_entry&)>& each)>
      closes;
  // Close n, the last when none is given; not_found when there is none.
  std::function<store::result<journal::close_record>(std::optional<std::int64_t> n)> close;
  std::function<store::result<journal::figures>()> open_period;
  std::function<store::result<std::vector<low_item>>(std::int64_t level)> low_stock;
  // The activity log between two instants; none where the source keeps none (the chain's).
  std::function<store::result<>(std::int64_t from, std::int64_t to, const std::function<void(const journal::activity&)>& each)>
      activity{};
  // What the bills opened in a period were paid by, by method.
  std::function<store::result<std::vector<journal::method_total>>(std::int64_t from, std::int64_t to)> payments{};
  // What each credit customer owes; none where the source keeps no accounts (the chain's).
  std::function<store::result<std::vector<journal::account>>()> accounts{};
  // The invoices and credit notes the tax department's CBMS refused and that wait for the owner;
  // none where the source keeps no outbox (the chain's).
  std::function<store::result<std::vector<journal::outbox_entry>>()> cbms_held{};
};

// A day (YYYY-MM-DD, Gregorian) as the pages show it, in the shop's calendar;
// every date on a page is written by it.
std::string shown_day(const shop& s, const std::string& day);
// A journal time as the pages show it: its day so, then HH:MM, by the shop's clock.
std::string shown_time(const shop& s, const std::string& at);

// The longest period a page plots.
inline constexpr std::int64_t max_days = 731;

// The days a page shows: from and to as given (YYYY-MM-DD in the shop's
// calendar, either may be empty), by default the 30 days up to today, as
// Gregorian days; fault says why a query is no period.
struct period {
  std::string from, to, fault;
};
period period_of(const shop& s, const std::string& from, const std::string& to);

// A page, or why the journal could not be read.
store::result<std::string> today(const source& d, const shop& s);
store::result<std::string> days(const source& d, const shop& s, const std::string& from, const std::string& to);
store::result<std::string> items(const source& d, const shop& s, const std::string& from, const std::string& to);
store::result<std::string> item(const source& d, const shop& s, const std::string& code, const std::string& from,
                                const std::string& to);
store::result<std::string> closes(const source& d, const shop& s);
// Today's activity log, oldest first; not_found where the source keeps none.
store::result<std::string> activity(const source& d, const shop& s);
// Close n (the last when none is given) as printed; not_found when there is none.
store::result<std::string> z(const source& d, const shop& s, std::optional<std::int64_t> n);

// A page of one line, for a refusal or a failure.
std::string one_line(const std::string& title, const std::string& line);

// The one stylesheet every page uses.
const std::string& stylesheet();

}  // namespace web::owner
