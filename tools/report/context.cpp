/*
 * Gives the subcommands their common steps: opening the journal or the central database, settling
 * the acting user, turning day options into instants, and writing text. Failures are said here as
 * they are found, and the caller gets a nullopt, a false or an exit status that it only has to
 * pass on. Messages go through say, while report text goes through out to standard output. For a
 * central report, central_table calls central_outlets for the connection and the outlets, then
 * lets its rows callback read one outlet at a time.
 */
#include "tools/report/context.h"

#include <cstdio>

#include "store/file.h"
#include "text/calendar.h"
#include "text/cells.h"
#include "till/till.h"

namespace tools::report {

void say(const std::string& message) { tools::say(command, message); }

int failed(const store::failure& why) {
  say(why.message);
  return exit_usage;
}

void out(const std::string& text) { std::fwrite(text.data(), 1, text.size(), stdout); }

std::optional<chain::link> central_outlets(const context& c, std::vector<std::string>& outlets) {
  if (c.central.empty()) {
    say(chain::central_unset());
    return std::nullopt;
  }
  chain::result<chain::link> opened = chain::link::open(c.central);
  if (!opened) {
    say(opened.message);
    return std::nullopt;
  }
  std::optional<chain::link> l = std::move(*opened);
  // The schema is checked before the outlets are read, so a database of another shape is refused
  // with its own message.
  if (chain::result<> r = chain::check_schema(*l); !r.done()) {
    say(r.message);
    return std::nullopt;
  }
  if (chain::result<> listed = chain::outlets(*l, c.outlet, outlets); !listed) {
    say("the central database cannot be read: " + listed.message);
    return std::nullopt;
  }
  // An empty list is a fault only when one outlet was asked for. Otherwise central_table has
  // nothing to loop over and ends with exit_done.
  if (c.outlet && outlets.empty()) {
    say("the central database holds no outlet " + *c.outlet);
    return std::nullopt;
  }
  return l;
}

int central_failed(const chain::result<>& r) {
  say("the central database cannot be read: " + r.message);
  return exit_usage;
}

int central_table(const context& c, reports::table_form form, const std::string& head,
                  const std::function<chain::result<>(chain::link& l, const std::string& outlet, const row_out& row)>& rows) {
  std::vector<std::string> outlets;
  std::optional<chain::link> l = central_outlets(c, outlets);
  if (!l) return exit_usage;
  const bool csv = form == reports::table_form::csv;
  // Text repeats the head under each outlet's name, with a blank line between outlets. CSV has it
  // once, so a row "a,b" of outlet X comes out as "X,a,b" under "outlet,...".
  auto start = [&](const std::string& o, bool first) {
    if (!csv) out((first ? "" : "\n") + std::string("Outlet ") + o + "\n" + head);
    else if (first) out("outlet," + head);
  };
  auto row_of = [&](const std::string& o, const std::string& text) { out(csv ? o + "," + text : text); };
  for (const std::string& o : outlets) {
    start(o, o == outlets.front());
    if (chain::result<> r = rows(*l, o, [&](const std::string& text) { row_of(o, text); }); !r) return central_failed(r);
  }
  return exit_done;
}

store::result<journal::db> open_journal(const store::site& site) {
  store::result<journal::db> d = till::read_journal(site);
  if (!d) {
    say(d.message);
    return d;
  }
  // A count that cannot be read is passed over: only this notice is lost, and the journal is still
  // returned.
  if (store::result<std::int64_t> imports = journal::pending_imports(*d); imports && *imports > 0)
    say("an import's stock movements are pending; the next change at a counter settles them");
  return d;
}

void add_user_option(CLI::App* sub, std::optional<std::string>& user) {
  sub->add_option("--user", user, "The cafe's user this is done as, when cafe.conf has more than one (asks their password)")
      ->type_name("NAME");
}

// Writes status only on a refusal, so callers set it beforehand and read it only when nothing is
// returned.
std::optional<std::string> acting_as(const context& c, const std::optional<std::string>& user, tools::needs need,
                                     std::string_view task, int& status) {
  tools::acting a = tools::act_as(c.users, user, need, task);
  if (!a.who) {
    say(a.why);
    status = a.status;
    return std::nullopt;
  }
  return a.who->name;
}

namespace {

// The day a --from or --to names: today or yesterday in the shop's time zone,
// or a date in the shop's calendar; nothing once said why.
std::optional<text::date> day_named(const context& c, const std::string& option, const std::string& word) {
  text::date today = text::civil(c.zone, c.site.now()).day;
  if (word == "today") return today;
  // Going through a day count carries over month and year ends: the day before 1 March is the last
  // of February.
  if (word == "yesterday") return text::ad_of_days(text::days_of(today) - 1);
  text::bs_parse day = text::parse_shop_date(c.calendar, word, today);
  if (day.ad) return day.ad;
  const bool bs = c.calendar == text::calendar::bs;
  // In BS the parser's fault is always shown. In AD it is shown only for a word that parse_ad_date
  // takes; other words get the list of accepted forms instead.
  if (bs || text::parse_ad_date(word)) say(option + ": " + text::quoted(word) + (bs ? " in BS: " : " in AD: ") + day.fault);
  else say(option + ": not a date (YYYY-MM-DD), today or yesterday: " + text::quoted(word));
  return std::nullopt;
}

}  // namespace

bool day_bounds(const context& c, const std::string& from, const std::string& to, std::optional<std::int64_t>& first,
                std::optional<std::int64_t>& end) {
  if (!from.empty()) {
    std::optional<text::date> day = day_named(c, "--from", from);
    if (!day) return false;
    first = text::day_start(c.zone, *day);
  }
  if (!to.empty()) {
    std::optional<text::date> day = day_named(c, "--to", to);
    if (!day) return false;
    // The end is exclusive: --to 2023-03-31 gives the start of 1 April. It is looked up as a day's
    // start, not reached by adding 24 hours, because a day on which the clocks change is not 24
    // hours long.
    end = text::day_start(c.zone, text::ad_of_days(text::days_of(*day) + 1));
  }
  return true;
}

reports::period_view period_view_of(const context& c) {
  const bool tax = c.style.tax.has_value();
  // The values are matched to period_view's fields by position, so a field added or moved there
  // must be followed here. tax fills two of them.
  return {tax, c.zone, {}, c.calendar, c.users.size() > 1, c.payments, c.cash_float, std::nullopt, tax, c.tables};
}

reports::table_view table_view_of(const context& c) { return {c.calendar, c.zone}; }

}  // namespace tools::report
