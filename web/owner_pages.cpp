/*
 * Builds the owner's HTML pages as strings, from a source, which is a set of functions that read
 * the journal, and a shop, which holds the clock, zone, calendar and outlets. Days travel through
 * the code as Gregorian YYYY-MM-DD text, become instants only for a read, and turn into the shop's
 * calendar only when shown. A period typed by the owner goes through period_of first, because the
 * pages that take days expect valid ones in order. A page reads its rows, sums them, and hands the
 * same numbers to a plot and to a table; page() then wraps the result. Some of the source's
 * functions may be unset, and the part that needs one is then left out or refused.
 */
#include "web/owner_pages.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <map>
#include <vector>

#include "journal/owner.h"
#include "reports/low_stock.h"
#include "web/plot.h"
#include "reports/tables.h"
#include "text/numbers.h"
#include "store/record.h"
#include "text/cells.h"
#include "text/html.h"

namespace web::owner {
namespace {

using plot::money;
using text::html;

// The pages' days when none are asked for: the last 30, today included.
constexpr std::int64_t default_days = 30;
// Today's list is cut to this length before it is drawn, so here the table is shortened along with
// the bars.
constexpr std::size_t top_items_today = 10;
// Limits the bars only: the table under them still lists every item of the period.
constexpr std::size_t top_items_period = 15;

// Taken from s.now and not from the system clock, so that everything on one page agrees on what
// today is, even when midnight passes while it is built.
std::string today_of(const shop& s) { return text::iso_text(text::civil(s.zone, s.now).day); }

// Days since 1970-01-01 of a day written YYYY-MM-DD that is known to be one.
std::int64_t day_number(const std::string& day) {
  // Text that is no date counts as 1970-01-01 instead of failing, so a day must have been checked
  // before it gets here, as period_of does for typed ones.
  return text::days_of(text::parse_ad_date(day).value_or(text::date{1970, 1, 1}));
}

// Goes through the day number, so month ends and leap years come out right, and n may be negative:
// 2024-03-01 with -1 gives 2024-02-29.
std::string day_after(const std::string& day, std::int64_t n) {
  return text::iso_text(text::ad_of_days(day_number(day) + n));
}

// The first instant of a day (YYYY-MM-DD) in the shop's zone.
std::int64_t start_of(const shop& s, const std::string& day) {
  // The way back from an instant to its day is day_of; both use the shop's zone, so a bill is
  // counted in the day whose span it was read from.
  return text::day_start(s.zone, text::ad_of_days(day_number(day)));
}
// The instants of the days from from to to, both included.
std::pair<std::int64_t, std::int64_t> span_of(const shop& s, const std::string& from, const std::string& to) {
  // The second instant is the start of the day after to, found by the calendar and not by adding
  // 86400 seconds, which would miss on a day when the zone changes its offset. For 2024-01-31
  // alone the span runs to the start of 2024-02-01.
  return {start_of(s, from), start_of(s, day_after(to, 1))};
}
// Gives the Gregorian day, which sorts as text and serves as the key of the maps below.
std::string day_of(const shop& s, std::int64_t t) { return text::iso_text(text::civil(s.zone, t).day); }

// One day's bills and their sum. sales_by_day leaves out a day without a bill; today and days put
// a zero one in its place.
struct day_sales {
  std::string day;
  std::int64_t bills = 0;
  std::int64_t total = 0;  // cents
};

// The days from from to to that have a bill, oldest first, each as cafe-report
// journal --from DAY --to DAY lists it.
store::result<std::vector<day_sales>> sales_by_day(const source& d, const shop& s, const std::string& from,
                                                   const std::string& to) {
  // Keyed by YYYY-MM-DD, whose text order is also date order, so walking the map gives the days
  // oldest first without a sort.
  std::map<std::string, day_sales> days;
  auto [first, end] = span_of(s, from, to);
  auto read = d.bill_totals(first, end, [&](std::int64_t opened, std::int64_t total) {
    // The first bill of a day makes a zeroed entry here. Its own day field stays empty; the map's
    // key supplies the day when the entries are copied out.
    day_sales& one = days[day_of(s, opened)];
    ++one.bills;
    one.total += total;
  });
  // A read that fails midway gives its fault and drops the sums made so far, so a page never shows
  // part of a period as the whole.
  if (!read) return read.fault();
  std::vector<day_sales> out;
  out.reserve(days.size());
  for (auto& [day, one] : days) out.push_back({day, one.bills, one.total});
  return out;
}

// A day's sales by the hour its bills were opened, of those opened less than
// so_far seconds after its start (all of them when negative).
store::result<std::array<std::int64_t, 24>> sales_by_hour(const source& d, const shop& s, const std::string& day,
                                                          std::int64_t so_far) {
  // One slot for each hour of the shop's clock, in cents; an hour without a bill stays 0.
  std::array<std::int64_t, 24> out{};
  auto [first, end] = span_of(s, day, day);
  // The smaller end wins, so a large so_far cannot reach into the next day. With so_far 50400 on
  // an ordinary day, the bills opened before 14:00 are read.
  if (so_far >= 0) end = std::min(end, first + so_far);
  auto read = d.bill_totals(first, end, [&](std::int64_t opened, std::int64_t total) {
    // The hour is an index into 24 slots, so it is clamped to 0 to 23 before use.
    out[static_cast<std::size_t>(std::clamp(text::civil(s.zone, opened).hour, 0, 23))] += total;
  });
  if (!read) return read.fault();
  return out;
}

// Keeps the order the source gives. The pages call the first entry the most sold and draw bars
// from the front, so the source has to put the largest amount first.
store::result<std::vector<journal::item_total>> items_sold(const source& d, const shop& s, const std::string& from,
                                                           const std::string& to) {
  auto [first, end] = span_of(s, from, to);
  return d.items_sold(first, end);
}

// One day of a single item's sales; like day_sales, a day without any is absent until the item
// page fills it with zeros.
struct day_item {
  std::string day;
  std::int64_t quantity = 0;
  std::int64_t amount = 0;  // cents
};

// Works as sales_by_day does, for a single code: sales are summed under their day in the shop's
// zone and come out oldest first, days without a sale left out.
store::result<std::vector<day_item>> item_by_day(const source& d, const shop& s, const std::string& code,
                                                 const std::string& from, const std::string& to) {
  std::map<std::string, day_item> days;
  auto [first, end] = span_of(s, from, to);
  auto read = d.item_sales(code, first, end, [&](std::int64_t opened, std::int64_t quantity, std::int64_t amount) {
    day_item& one = days[day_of(s, opened)];
    one.quantity += quantity;
    one.amount += amount;
  });
  if (!read) return read.fault();
  std::vector<day_item> out;
  out.reserve(days.size());
  for (auto& [day, one] : days) out.push_back({day, one.quantity, one.amount});
  return out;
}

std::string weekday(const std::string& day) {
  // Starts with Thursday because day 0 was one. A day before 1970 leaves a negative remainder,
  // which adding 7 lifts into range: day -1 gives -1, then 6, a Wednesday.
  static constexpr std::array<const char*, 7> names = {"Thursday", "Friday",  "Saturday", "Sunday",
                                                       "Monday",   "Tuesday", "Wednesday"};
  // 1970-01-01 was a Thursday.
  return names[static_cast<std::size_t>(((day_number(day) % 7) + 7) % 7)];
}


// A plot's section: its title, a one-line summary, the plot, and the same numbers in a table.
std::string section(const std::string& title, const std::string& summary, const std::string& svg,
                    const std::string& table) {
  // Title and summary are plain text and escaped here, while svg and table go in as the markup
  // they already are. Passing escaped text as title or summary would escape it twice.
  return "<section><h2>" + html(title) + "</h2><p class=\"summary\">" + html(summary) + "</p><figure>" + svg +
         "</figure>" + table + "</section>";
}

// Takes plain text for both arguments and escapes it, so a failure's message can be passed as the
// line.
std::string empty_section(const std::string& title, const std::string& line) {
  return "<section><h2>" + html(title) + "</h2><p class=\"empty\">" + html(line) + "</p></section>";
}

// Whether a cell is a figure, which aligns right so its digits line up.
bool figure(const std::string& cell) {
  // Drops the currency and then a minus, and looks at one character only. So "NRs. -12.00" and "12
  // (1 to 12)" are figures, while a cell that opens with a link or is empty is not.
  std::string_view c = cell;
  if (c.substr(0, 5) == "NRs. ") c.remove_prefix(5);
  if (!c.empty() && c.front() == '-') c.remove_prefix(1);
  return !c.empty() && c.front() >= '0' && c.front() <= '9';
}

// A table: each cell already escaped; the first of a row heads it.
std::string cell(std::size_t i, const std::string& text) {
  // The row's first cell is its heading whatever it holds, so it is never aligned as a figure.
  if (i == 0) return "<th scope=\"row\">" + text + "</th>";
  return (figure(text) ? "<td class=\"n\">" : "<td>") + text + "</td>";
}

// Caption and column heads are plain text escaped here; the cells of rows and foot go in as
// markup, which is what lets a caller put links in them. Rows are not checked against the length
// of head, so the caller keeps the two in step.
std::string table(const std::string& caption, const std::vector<std::string>& head,
                  const std::vector<std::vector<std::string>>& rows, const std::vector<std::string>& foot = {}) {
  std::string out = "<div class=\"scroll\"><table><caption>" + html(caption) + "</caption><thead><tr>";
  for (const std::string& h : head) out += "<th scope=\"col\">" + html(h) + "</th>";
  out += "</tr></thead><tbody>";
  for (const auto& row : rows) {
    out += "<tr>";
    for (std::size_t i = 0; i < row.size(); ++i) out += cell(i, row[i]);
    out += "</tr>";
  }
  out += "</tbody>";
  // Without a foot no tfoot is written; with one, its first cell heads the row just as in the
  // body.
  if (!foot.empty()) {
    out += "<tfoot><tr>";
    for (std::size_t i = 0; i < foot.size(); ++i) out += cell(i, foot[i]);
    out += "</tr></tfoot>";
  }
  return out + "</table></div>";
}

// figure() strips exactly this prefix of five characters, so a change to it has to be made there
// too, or the amounts lose their right alignment.
std::string nrs(std::int64_t cents) { return "NRs. " + money(cents); }

// A query's value in a link: the few bytes a code or a date may hold that are not plain, as %XX.
std::string query_value(const std::string& bytes) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  // Read as unsigned, because the shifts below index hex: a byte of 128 or more held in a signed
  // char would be negative.
  for (unsigned char c : bytes) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.') {
      out += static_cast<char>(c);
    } else {
      // The high four bits give the first digit and the low four the second: a slash, 0x2F,
      // becomes %2F, so the code A/1 is written A%2F1.
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// A page's address for a link, with the outlet it is of when the pages read the chain.
std::string link_to(const shop& s, const std::string& target, const std::string& outlet) {
  // A single shop, or the view of all outlets, keeps the bare target. Otherwise the outlet joins
  // with ? or & as the target needs: /days becomes /days?outlet=..., and /item?code=A1 gets
  // &outlet=.... Escaping comes last, over the whole address, as it is placed in an attribute.
  if (s.outlets.empty() || outlet.empty()) return html(target);
  return html(target + (target.find('?') == std::string::npos ? "?" : "&") + "outlet=" + query_value(outlet));
}
// The usual form: a link stays on the outlet being shown.
std::string link_to(const shop& s, const std::string& target) { return link_to(s, target, s.outlet); }

// The chain's pages name the outlet shown and link the others, and all of them together.
std::string nav(const shop& s) {
  // Activity is linked only for a single shop, because the activity page refuses when the source
  // has no log to read, as its own message explains.
  std::string out = "<nav><a href=\"" + link_to(s, "/") + "\">Today</a> <a href=\"" + link_to(s, "/days") +
                    "\">Days</a> <a href=\"" + link_to(s, "/items") + "\">Items</a> <a href=\"" +
                    link_to(s, "/closes") + "\">Closes</a>" +
                    (s.outlets.empty() ? " <a href=\"" + link_to(s, "/activity") + "\">Activity</a>" : std::string()) +
                    "</nav>";
  // A single shop needs no second row of links.
  if (s.outlets.empty()) return out;
  out += "<nav class=\"outlets\" aria-label=\"Outlets\">";
  // Makes one entry of the outlet row. The empty code stands for all outlets together, just as an
  // empty s.outlet does, so one comparison finds the current entry in both cases.
  auto choice = [&](const std::string& code, const std::string& label) {
    if (code == s.outlet) return "<strong>" + html(label) + "</strong> ";
    // Leads to the outlet's Today page, whichever page the owner is on, so a chosen item or period
    // is not carried over.
    return "<a href=\"" + link_to(s, "/", code) + "\">" + html(label) + "</a> ";
  };
  out += choice("", "All outlets");
  for (const std::string& code : s.outlets) out += choice(code, code);
  return out + "</nav>";
}

// The frame around a finished body. Title and shop name are plain text and escaped here; body is
// markup and goes in as it is.
std::string page(const shop& s, const std::string& title, const std::string& body) {
  // A chain's pages say whose figures they show: "Days" becomes "Days - all outlets", or "Days - "
  // and the outlet's code. A single shop keeps the bare title.
  std::string shown_title = s.outlets.empty() ? title : title + (s.outlet.empty() ? " - all outlets" : " - " + s.outlet);
  return "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
         "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
         "<title>" + html(shown_title) + " - " + html(s.name) + "</title><link rel=\"stylesheet\" href=\"/style.css\">"
         "</head><body><header><p class=\"shop\">" + html(s.name) + "</p>" + nav(s) + "</header><main><h1>" +
         html(shown_title) + "</h1>" + body + "</main></body></html>\n";
}

// A period's form: its days, and the outlet it stays on.
std::string period_form(const shop& s, const std::string& action, const std::string& from, const std::string& to) {
  // The action is written unescaped, so it must be a fixed path, as the callers here pass.
  std::string out = "<form class=\"period\" action=\"" + action + "\" method=\"get\">";
  // A form sent with GET replaces the query of its action by its own fields, so an outlet put into
  // the action would be lost; a hidden field carries it.
  if (!s.outlets.empty() && !s.outlet.empty())
    out += "<input type=\"hidden\" name=\"outlet\" value=\"" + html(s.outlet) + "\">";
  // A browser's date picker is Gregorian only: a BS date is typed.
  std::string input = s.calendar == text::calendar::bs
                          ? "<input type=\"text\" inputmode=\"numeric\" pattern=\"[0-9]{4}-[0-9]{2}-[0-9]{2}\" "
                            "placeholder=\"YYYY-MM-DD\" "
                          : "<input type=\"date\" ";
  std::string in = s.calendar == text::calendar::bs ? " (BS)" : "";
  // The days are shown in the same calendar that period_of reads them in, so pressing Show without
  // a change asks for the same period again. In a Gregorian shop this is also the form a date
  // field takes as its value.
  return out + "<label>From" + in + " " + input + "name=\"from\" value=\"" + html(shown_day(s, from)) +
         "\"></label> <label>To" + in + " " + input + "name=\"to\" value=\"" + html(shown_day(s, to)) +
         "\"></label> <button>Show</button></form>";
}

// The code is percent-encoded for the address, while the label is plain text and only escaped. The
// outlet is given by the caller, as a row may belong to another one than the page.
std::string item_link(const shop& s, const std::string& code, const std::string& label, const std::string& outlet) {
  return "<a href=\"" + link_to(s, "/item?code=" + query_value(code), outlet) + "\">" + html(label) + "</a>";
}

// "18% above last Friday", "the same as", "5% below".
std::string compared(std::int64_t now, std::int64_t before, const std::string& what) {
  // Also keeps the division below from a zero, and from a negative base that would turn the sign
  // round.
  if (before <= 0) return what + " had none by this time";
  // Whole percents, cut toward zero: 118000 against 100000 gives 18, and 99500 against 100000
  // gives 0, so a change below one percent either way reads as about the same.
  std::int64_t percent = (now - before) * 100 / before;
  if (percent == 0) return "about the same as " + what;
  // The sign is told by the word, so the number is printed without it: -5 becomes "5% below".
  return std::to_string(percent < 0 ? -percent : percent) + "% " + (percent < 0 ? "below " : "above ") + what;
}

// Seconds since 1970 of a journal time, for placing it on a time axis.
std::int64_t seconds_of(const std::string& at) { return text::instant_of(at).value_or(0); }

// Lays out the figures of the period not closed yet. Lines that matter only to some shops, such as
// discounts and bills still open, appear only when there is something to count.
std::string x_figures(const shop& s, const journal::figures& f) {
  std::vector<std::vector<std::string>> rows = {
      {"From", html(f.from.empty() ? "-" : shown_time(s, f.from))},
      {"Bills", plot::count(f.bills) + (f.bills > 0 ? " (" + std::to_string(f.first) + " to " + std::to_string(f.last) + ")" : "")},
      {"Interrupted", plot::count(f.interrupted)},
      {"Lines", plot::count(f.lines)},
  };
  // As X shows them: corrections apart from returns, their line kept in a tax-invoice shop even when there are none.
  if (s.corrections_always || f.corrections > 0)
    rows.push_back({"Corrections", plot::count(f.corrections) + " (" + nrs(f.corrections_amount) + ")"});
  // The journal's returns include the corrections, which have their own line, so they are taken
  // off here: 5 returns of which 2 are corrections show as 3, and the amounts likewise.
  rows.push_back({"Returns", plot::count(f.returns - f.corrections) + " (" + nrs(f.returns_amount - f.corrections_amount) + ")"});
  if (f.discounts > 0) rows.push_back({"Discounts", plot::count(f.discounts) + " (" + nrs(f.discounts_amount) + ")"});
  rows.push_back({"Total", nrs(f.total)});
  if (f.still_open > 0) rows.push_back({"Still open", plot::count(f.still_open) + " (for the next period)"});
  return "<section><h2>The open period (X)</h2><p class=\"summary\">Not closed yet: " + html(nrs(f.total)) + " in " +
         plot::count(f.bills) + (f.bills == 1 ? " bill" : " bills") + " since the last close.</p>" +
         table("The open period's figures, as cafe-report x prints them", {"Figure", "Value"}, rows) + "</section>";
}

// What the tax department refused, with why, until `cafe-cbms retry` puts it back.
std::string held_section(const std::vector<journal::outbox_entry>& held) {
  // Expects at least one entry, since today leaves the whole section out when nothing is held.
  const std::string title = "Held at CBMS";
  std::vector<std::vector<std::string>> rows;
  rows.reserve(held.size());
  for (const journal::outbox_entry& e : held) rows.push_back({journal::entry_number(e.entry), e.why});
  const std::string summary = std::to_string(held.size()) +
                              " not taken by the tax department; once seen to, cafe-cbms retry NUMBER posts one again.";
  return "<section><h2>" + html(title) + "</h2><p class=\"summary\">" + html(summary) + "</p>" +
         table(title, {"Number", "Why"}, rows) + "</section>";
}

// Lists the items the source found low; level is used only for the title here, the choice of items
// being made by the source.
std::string low_section(const shop& s, const std::vector<low_item>& low, std::int64_t level) {
  std::string title = "Low stock (at or below " + std::to_string(level) + ")";
  if (low.empty()) return empty_section(title, "No item is low.");
  // Several outlets' items say whose they are.
  bool several = !s.outlets.empty() && s.outlet.empty();
  // Each row is built as code, name and quantity, and gets the outlet slipped in when several are
  // shown together.
  std::vector<std::vector<std::string>> rows;
  for (const low_item& l : low) {
    std::string code(store::code_of(l.item));
    // The link uses the item's own outlet and not the page's. On the page of all outlets s.outlet
    // is empty, and the link would lead to the item page that shows no stock.
    std::vector<std::string> row = {item_link(s, code, code, l.outlet), html(store::name_of(l.item)),
                                    plot::count(l.item.quantity)};
    // Goes in second place, after the code that heads the row. The column's title is inserted at
    // the same place below, and the two have to move together.
    if (several) row.insert(row.begin() + 1, html(l.outlet));
    rows.push_back(std::move(row));
  }
  std::vector<std::string> head = {"Code", "Name", "Quantity"};
  if (several) head.insert(head.begin() + 1, "Outlet");
  return "<section><h2>" + html(title) + "</h2>" + table(title, head, rows) + "</section>";
}

// An item's table of amounts with the top ones as bars.
std::string items_section(const shop& s, const std::string& title, const std::string& summary, const std::vector<journal::item_total>& sold,
                          std::size_t top) {
  // Both lists are filled in one pass in the order of sold: the first top items become bars, and
  // every item gets a row.
  std::vector<plot::bar_row> bars;
  std::vector<std::vector<std::string>> rows;
  for (const journal::item_total& i : sold) {
    if (bars.size() < top) bars.push_back({text::shown(i.name), i.amount});
    // Code and name both link to the item's page, on the outlet being shown. That link carries no
    // days, so the item page opens without the period chosen here.
    rows.push_back({item_link(s, i.code, i.code, s.outlet), item_link(s, i.code, i.name, s.outlet), plot::count(i.quantity),
                    money(i.amount)});
  }
  return section(title, summary, plot::rows_svg(title, bars),
                 table(title, {"Code", "Name", "Quantity", "Amount (NRs.)"}, rows));
}

// Today's payments by method, and what credit customers owe: each a table
// only when there is one to show, so a shop that takes no payments sees none.
store::result<std::string> money_in(const source& d, const shop& s, const std::string& day) {
  std::string out;
  // An unset function means that this source cannot tell payments, which is no fault: the section
  // is left out. The accounts below are handled the same way.
  if (d.payments) {
    // Payments are those of the given day alone, while the accounts further down have no span:
    // they are what is owed at present.
    auto [first, end] = span_of(s, day, day);
    store::result<std::vector<journal::method_total>> paid = d.payments(first, end);
    if (!paid) return paid.fault();
    std::vector<std::vector<std::string>> rows;
    for (const journal::method_total& m : *paid)
      rows.push_back({html(text::method_label(m.method)), plot::count(m.count), money(m.amount)});
    // No payments today leaves no heading either, instead of an empty table.
    if (!rows.empty())
      out += "<section><h2>Paid by today</h2>" +
             table("Today's bills by how they were paid", {"Method", "Payments", "Amount (NRs.)"}, rows) + "</section>";
  }
  if (d.accounts) {
    store::result<std::vector<journal::account>> owing = d.accounts();
    if (!owing) return owing.fault();
    std::vector<std::vector<std::string>> rows;
    // The oldest unpaid time goes through its instant to the shop's own day and then to its
    // calendar, so the offset it was written with does not move it to another day.
    for (const journal::account& a : *owing)
      rows.push_back({html(a.customer), money(a.owed), html(shown_day(s, day_of(s, seconds_of(a.oldest))))});
    if (!rows.empty())
      out += "<section><h2>Credit customers</h2>" +
             table("What each credit customer owes, as cafe-report credit lists it",
                   {"Customer", "Owed (NRs.)", "Oldest unpaid"}, rows) +
             "</section>";
  }
  return out;
}

}  // namespace

// Ties the pages' functions to one shop's journal. The lambdas hold d by reference, so the journal
// must stay open for as long as the source, or a copy of it, is used.
source::source(journal::db& d)
    : bill_totals([&d](std::int64_t from, std::int64_t to, const auto& each) { return journal::bill_totals(d, from, to, each); }),
      credit_totals([&d](std::int64_t from, std::int64_t to, const auto& each) {
        return journal::credit_totals(d, from, to, each);
      }),
      items_sold([&d](std::int64_t from, std::int64_t to) { return journal::items_sold(d, from, to); }),
      item_sales([&d](const std::string& code, std::int64_t from, std::int64_t to, const auto& each) {
        return journal::item_sales(d, code, from, to, each);
      }),
      item_moves([&d](const std::string& code, const auto& each, std::int64_t from, std::int64_t to) {
        // The callback comes before the span here, unlike in item_sales; the callers have to
        // follow that order.
        return journal::list_moves(d, code, each, from, to);
      }),
      level_before([&d](const std::string& code, std::int64_t from) { return journal::level_before(d, code, from); }),
      closes([&d](const auto& each) {
        // The journal's rows know no outlet, while the pages expect one with each close, so an
        // empty one is put in. Links for an empty outlet carry none.
        return journal::list_closes(d, [&](const journal::close_entry& c) { each(std::string(), c); });
      }),
      close([&d](std::optional<std::int64_t> n) { return journal::find_close(d, n); }),
      open_period([&d] { return journal::open_period(d); }),
      low_stock([&d](std::int64_t level) -> store::result<std::vector<low_item>> {
        // The stock levels come from the site's record and not from the journal, so this read can
        // fail while the others succeed.
        store::result<std::vector<store::record>> low = reports::read_low_stock(d.site(), level);
        // Keeps the cause but replaces the text with a line fit for the owner's page, where today
        // prints it in the section's place.
        if (!low) return store::failure{low.what, "record.txt cannot be read."};
        std::vector<low_item> out;
        for (const store::record& r : *low) out.push_back({std::string(), r});
        return out;
      }),
      activity([&d](std::int64_t from, std::int64_t to, const auto& each) {
        return journal::list_activity(d, from, to, std::nullopt, each);
      }),
      payments([&d](std::int64_t from, std::int64_t to) { return journal::payments_by_method(d, from, to); }),
      accounts([&d] { return journal::owing(d); }),
      cbms_held([&d] { return journal::list_held(d); }) {}

std::string shown_day(const shop& s, const std::string& day) {
  // Text that is no Gregorian date is given back unchanged, so this can be used on whatever the
  // journal holds.
  std::optional<text::date> ad = text::parse_ad_date(day);
  if (s.calendar == text::calendar::ad || !ad) return day;
  // A day for which no BS date is found is shown as Gregorian instead of being left blank.
  std::optional<text::date> bs = text::bs_of(*ad);
  return bs ? text::iso_text(*bs) : day;
}

std::string shown_time(const shop& s, const std::string& at) {
  std::optional<std::int64_t> instant = text::instant_of(at);
  // A time that cannot be read is shown as it was written, so the row still tells something.
  if (!instant) return at;
  // By the shop's clock, whatever offset the counter that wrote it had.
  text::civil_time t = text::civil(s.zone, *instant);
  // HH:MM and its ending zero take six bytes; snprintf is given the size and cuts anything longer.
  char clock[8];
  std::snprintf(clock, sizeof clock, "%02d:%02d", t.hour, t.minute);
  // Day and clock come from the same conversion, so they agree around midnight: 23:50 written at
  // offset zero shows as 05:35 of the next day in a zone at +05:45.
  return shown_day(s, text::iso_text(t.day)) + " " + clock;
}

// Turns what was typed into two Gregorian days. A day left empty is filled in; a fault is told in
// p.fault, which the caller must look at before using the days.
period period_of(const shop& s, const std::string& from, const std::string& to) {
  period p;
  // A day as the shop's calendar writes it, as Gregorian; empty, with the fault said, when it is none.
  auto gregorian = [&](const std::string& day) -> std::string {
    // An empty day is not a fault; the defaults below take care of it.
    if (day.empty()) return day;
    if (s.calendar == text::calendar::bs) {
      text::bs_parse bs = text::parse_bs_date(day);
      // The parser's own reason is added, so the owner reads what was wrong with the BS date. The
      // empty text returned with it is not taken for a missing day, because the fault ends the
      // function first.
      if (!bs.ad) p.fault = "Not a date in BS (YYYY-MM-DD): " + bs.fault;
      return bs.ad ? text::iso_text(*bs.ad) : std::string();
    }
    if (!text::parse_ad_date(day)) p.fault = "Not a date (YYYY-MM-DD).";
    return day;
  };
  // The first day is read before the last, and both share one fault, so when both are wrong the
  // message is about the last.
  std::string first = gregorian(from), last = gregorian(to);
  if (!p.fault.empty()) return p;
  // A lone first day starts a span of 30 days: 2024-03-01 gives 2024-03-30. With neither day given
  // the period ends today. The end is settled first because the start may be counted back from it.
  p.to = !last.empty() ? last : !first.empty() ? day_after(first, default_days - 1) : today_of(s);
  p.from = !first.empty() ? first : day_after(p.to, -(default_days - 1));
  // The distance between the days, one less than their number: a single day is 0 and 30 days are
  // 29. Hence >= in the check below, which lets exactly max_days days through.
  std::int64_t span = day_number(p.to) - day_number(p.from);
  if (span < 0) p.fault = "The first day is after the last.";
  else if (span >= max_days) p.fault = "At most " + std::to_string(max_days) + " days at once.";
  return p;
}

// Reads the sales, hours, items and open period before any HTML is made, so a failure there gives
// only the fault. The sections further down make their own reads.
store::result<std::string> today(const source& d, const shop& s) {
  std::string day = today_of(s);
  std::string week_ago = day_after(day, -7);
  auto sales = sales_by_day(d, s, day, day);
  // A negative so_far asks for the day's whole span.
  auto hours = sales_by_hour(d, s, day, -1);
  auto last_week = sales_by_hour(d, s, week_ago, -1);
  // Last week's same weekday up to the present time of day: at 14:00 that is 50400 seconds on an
  // ordinary day. The whole of that day, read above, serves the plot's line, while this part makes
  // the comparison fair.
  auto last_week_so_far = sales_by_hour(d, s, week_ago, s.now - start_of(s, day));
  auto sold = items_sold(d, s, day, day);
  auto x = d.open_period();
  // A read that went well has the cause done, so the first real failure in this order is returned.
  // Only after this loop may the results be dereferenced.
  for (store::failure f : {sales.fault(), hours.fault(), last_week.fault(), last_week_so_far.fault(), sold.fault(),
                           x.fault()})
    if (f.what != store::cause::done) return f;
  // One day was asked for, so there is at most one entry, and none before the first bill.
  day_sales t = sales->empty() ? day_sales{day, 0, 0} : sales->front();
  // What credit notes took back today is not today's sales, as X nets it.
  if (d.credit_totals) {
    // The span of today again, this time for the credit notes. Only the total is lowered; the
    // number of bills stays, and with it the divisor of the average.
    auto [first, end] = span_of(s, day, day);
    if (auto r = d.credit_totals(first, end, [&](std::int64_t, std::int64_t amount) { t.total -= amount; }); !r)
      return r.fault();
  }
  std::string last_day = "last " + weekday(week_ago);
  std::string body = "<p class=\"date\">" + weekday(day) + " " +
                     html(shown_day(s, day)) + "</p>";
  if (t.bills == 0) {
    body += "<p class=\"summary\">No sales yet today.</p>";
  } else {
    // The hours up to now are added up to one figure, to set beside today's total.
    std::int64_t before = 0;
    for (std::int64_t v : *last_week_so_far) before += v;
    body += "<p class=\"summary\">Today " + html(nrs(t.total)) + ", " + html(compared(t.total, before, last_day)) + ".</p>";
  }
  // The average is in whole cents, the rest cut off, and is 0 without a bill, which also avoids
  // dividing by zero.
  body += "<dl class=\"figures\"><div><dt>Sales so far</dt><dd id=\"sales\">" + html(nrs(t.total)) +
          "</dd></div><div><dt>Bills</dt><dd id=\"bills\">" + plot::count(t.bills) +
          "</dd></div><div><dt>Average bill</dt><dd id=\"average\">" +
          html(nrs(t.bills > 0 ? t.total / t.bills : 0)) + "</dd></div></dl>";
  // The hours from the first to the last with a sale on either day.
  std::size_t first = 24, last = 0;
  // Starting from 24 and 0, the pair stays crossed when neither day had a sale, which the test
  // below uses. With sales at 9 and 14 the plot runs from 9 to 14, the empty hours between them
  // included.
  for (std::size_t h = 0; h < 24; ++h)
    if ((*hours)[h] != 0 || (*last_week)[h] != 0) first = std::min(first, h), last = std::max(last, h);
  std::string hours_title = "Sales by hour";
  if (first > last) {
    body += empty_section(hours_title, "No sales yet.");
  } else {
    plot::bars b;
    b.title = "Sales by hour today, beside " + last_day;
    b.values_name = "Today";
    b.line_name = "Last " + weekday(week_ago);
    std::vector<std::int64_t> line;
    std::vector<std::vector<std::string>> rows;
    for (std::size_t h = first; h <= last; ++h) {
      // Padded to two digits, so hour 9 reads 09:00 and the labels are equally wide.
      std::string label = (h < 10 ? "0" : "") + std::to_string(h) + ":00";
      b.labels.push_back(label);
      b.values.push_back((*hours)[h]);
      line.push_back((*last_week)[h]);
      rows.push_back({label, money((*hours)[h]), money((*last_week)[h])});
    }
    b.line = line;
    // Only a larger amount replaces the hour found so far, so of two equal hours the earlier is
    // named.
    std::size_t busiest = first;
    for (std::size_t h = first; h <= last; ++h)
      if ((*hours)[h] > (*hours)[busiest]) busiest = h;
    // The plot may be there for last week's sake alone; without a bill today the summary speaks of
    // the line instead of naming a busiest hour.
    std::string summary = t.bills == 0 ? "No sales yet today; the line is " + last_day + "."
                                       : "Busiest hour so far: " + std::string(busiest < 10 ? "0" : "") +
                                             std::to_string(busiest) + ":00 with " + nrs((*hours)[busiest]) + ".";
    body += section(hours_title, summary, plot::bars_svg(b),
                    table(b.title, {"Hour", "Today (NRs.)", b.line_name + " (NRs.)"}, rows));
  }
  std::string top_title = "Top items today";
  if (sold->empty()) {
    body += empty_section(top_title, "No sales yet.");
  } else {
    // Cut here and not only in the bars, which shortens the table on this page too. The first
    // entry stays, so the summary below can name it.
    if (sold->size() > top_items_today) sold->resize(top_items_today);
    body += items_section(s, top_title, "Most sold by amount: " + text::shown(sold->front().name) + ", " +
                                         nrs(sold->front().amount) + ".",
                          *sold, top_items_today);
  }
  // A failed read of the stock costs only this section, which shows the message instead; the sales
  // on the page do not depend on it.
  store::result<std::vector<low_item>> low = d.low_stock(s.low_stock);
  body += low ? low_section(s, *low, s.low_stock) : empty_section("Low stock", low.message);
  // Unlike the low stock, a failure here fails the whole page, so missing payments or debts are
  // never taken for none.
  store::result<std::string> paid = money_in(d, s, day);
  if (!paid) return paid.fault();
  body += *paid;
  body += x_figures(s, *x);
  // Shown only while something is held, so a shop that posts nothing sees the page as before.
  if (d.cbms_held) {
    store::result<std::vector<journal::outbox_entry>> held = d.cbms_held();
    // A failed read is told in the section's place, and the rest of the page still comes.
    if (!held) body += empty_section("Held at CBMS", held.message);
    else if (!held->empty()) body += held_section(*held);
  }
  return page(s, "Today", body);
}

// Shows every day from from to to, both included, with the days that had no bill as zeros. The
// days must be valid and in order, as period_of leaves them.
store::result<std::string> days(const source& d, const shop& s, const std::string& from, const std::string& to) {
  auto read = sales_by_day(d, s, from, to);
  if (!read) return read.fault();
  const std::vector<day_sales>& sales = *read;
  std::string title = "Sales per day, " + shown_day(s, from) + " to " + shown_day(s, to);
  std::string body = period_form(s, "/days", from, to);
  // The form is kept, so another period can be chosen. Returning here also guarantees that there
  // is a first entry for best below.
  if (sales.empty()) return page(s, "Days", body + empty_section(title, "No sales yet in these days."));
  // Lets the loop find a day by its name, as sales holds only the days that had a bill.
  std::map<std::string, day_sales> by_day;
  for (const day_sales& day : sales) by_day[day.day] = day;
  plot::bars b;
  b.title = title;
  b.values_name = "Sales";
  std::vector<std::vector<std::string>> rows;
  std::int64_t total = 0, bills = 0;
  // Replaced only by a larger total, so among equal days the earliest is called the best.
  day_sales best = sales.front();
  // The distance between the days; the loop runs through n itself, which makes n + 1 days: the 1st
  // to the 3rd gives n = 2 and three bars.
  std::int64_t n = day_number(to) - day_number(from);
  for (std::int64_t i = 0; i <= n; ++i) {
    std::string day = day_after(from, i);
    day_sales one = by_day.count(day) ? by_day[day] : day_sales{day, 0, 0};
    // Drops the year and its dash to keep the labels short: 2024-03-09 becomes 03-09. The cut is
    // made after the change of calendar, so a BS shop sees the BS month and day.
    b.labels.push_back(shown_day(s, day).substr(5));
    b.values.push_back(one.total);
    rows.push_back({html(shown_day(s, day)), plot::count(one.bills), money(one.total)});
    total += one.total;
    bills += one.bills;
    if (one.total > best.total) best = one;
  }
  std::string summary = plot::count(n + 1) + " days: " + nrs(total) + " in " + plot::count(bills) +
                        " bills; best day " + weekday(best.day) + " " +
                        shown_day(s, best.day) + " with " + nrs(best.total) + ".";
  // The foot holds the same sums that the summary tells, both gathered in the one loop above.
  body += section(title, summary, plot::bars_svg(b),
                  table(title, {"Day", "Bills", "Total (NRs.)"}, rows, {"All days", plot::count(bills), money(total)}));
  return page(s, "Days", body);
}

// One read of the whole period, not split by day. The list is used in the order given, its first
// entry named as the most sold.
store::result<std::string> items(const source& d, const shop& s, const std::string& from, const std::string& to) {
  auto read = items_sold(d, s, from, to);
  if (!read) return read.fault();
  const std::vector<journal::item_total>& sold = *read;
  std::string title = "Items sold, " + shown_day(s, from) + " to " + shown_day(s, to);
  std::string body = period_form(s, "/items", from, to);
  // An empty list ends here, as the summary below takes the first entry.
  if (sold.empty()) return page(s, "Items", body + empty_section(title, "No sales yet in these days."));
  std::int64_t total = 0;
  for (const journal::item_total& i : sold) total += i.amount;
  std::string summary = plot::count(static_cast<std::int64_t>(sold.size())) + " items sold for " + nrs(total) +
                        "; the most: " + text::shown(sold.front().name) + " with " + nrs(sold.front().amount) + ".";
  return page(s, "Items", body + items_section(s, title, summary, sold, top_items_period));
}

// Two parts over the same days: the stock after each movement, and the sales per day. All reads
// are made before any HTML, and a failure in one of them fails the page.
store::result<std::string> item(const source& d, const shop& s, const std::string& code, const std::string& from,
                                const std::string& to) {
  // Kept in the order the source lists them, which is taken as the order of recording: the last
  // entry gives the present level further down.
  std::vector<journal::move_record> moves;
  if (auto listed = d.item_moves(
          code, [&](const journal::move_record& m) { moves.push_back(m); }, start_of(s, from),
          start_of(s, day_after(to, 1)));
      !listed)
    return listed.fault();
  std::optional<std::int64_t> before;
  // Only a period without movements needs the earlier level; otherwise the movements carry their
  // own before and after. The answer may itself be unset, and the page then says nothing of a
  // level.
  if (moves.empty()) {
    auto level = d.level_before(code, start_of(s, from));
    if (!level) return level.fault();
    before = *level;
  }
  auto days_read = item_by_day(d, s, code, from, to);
  if (!days_read) return days_read.fault();
  const std::vector<day_item>& per_day = *days_read;
  // Each movement that still has this code overwrites the name, so the latest one is shown after a
  // renaming. It stays empty when there is none, and the title then shows the code alone.
  std::string name;
  for (const journal::move_record& m : moves)
    if (m.after_item && store::code_of(reports::record_of(*m.after_item)) == code) name = store::name_of(reports::record_of(*m.after_item));
  std::string title = "Item " + text::shown(code) + (name.empty() ? "" : " (" + text::shown(name) + ")");
  std::string body;
  std::string stock_title = "Stock, " + shown_day(s, from) + " to " + shown_day(s, to);
  // Movements of several outlets each count their own stock, so joined into one line they would
  // give no real level.
  if (!s.outlets.empty() && s.outlet.empty()) {
    body += empty_section(stock_title, "The stock is each outlet's: choose one above.");
  } else if (moves.empty()) {
    body += empty_section(stock_title, before ? "No movement in these days; the stock stood at " +
                                                    plot::count(*before) + "."
                                              : "No stock movement in these days.");
  } else {
    // A reason's place in this list is the number its points carry, and st.kinds is filled in the
    // same order. A reason missing here would get the number 6, past the last kind, so a new one
    // that can occur must be added.
    static const std::array<journal::reason, 6> kinds = {journal::reason::sale, journal::reason::returned,
                                                         journal::reason::add,  journal::reason::edit,
                                                         journal::reason::deleted, journal::reason::import};
    plot::steps st;
    st.title = stock_title;
    for (journal::reason r : kinds) st.kinds.emplace_back(journal::reason_text(r));
    // What the item holds after a movement: nothing once deleted, or its code changed away.
    auto held_after = [&](const journal::move_record& m) -> std::int64_t {
      // Either sign is enough: no quantity after it, or an item after it that bears another code.
      // A movement without the item's details is judged by its quantity alone.
      bool gone = !m.after || (m.after_item && store::code_of(reports::record_of(*m.after_item)) != code);
      return gone ? 0 : m.after.value_or(0);
    };
    // The level the period starts from: what its earliest movement found.
    auto earliest = std::min_element(moves.begin(), moves.end(), [](const auto& a, const auto& b) {
      return seconds_of(a.at) < seconds_of(b.at);
    });
    // An item that did not exist before that movement has no earlier quantity and starts from 0.
    st.start = earliest->before.value_or(0);
    st.from = start_of(s, from);
    // Keeps the end at least one second after the start, so the time axis never has a width of
    // zero or less.
    st.to = std::max(start_of(s, day_after(to, 1)), st.from + 1);
    st.from_label = shown_day(s, from);
    st.to_label = shown_day(s, to);
    std::vector<std::vector<std::string>> rows;
    for (const journal::move_record& m : moves) {
      int kind = static_cast<int>(std::find(kinds.begin(), kinds.end(), m.why) - kinds.begin());
      st.points.push_back({seconds_of(m.at), held_after(m), kind});
      // An absent quantity is left blank, so that it is not read as a stock of 0.
      auto maybe = [](const std::optional<std::int64_t>& v) { return v ? plot::count(*v) : std::string(); };
      // The rows keep the recorded order, so a counter whose clock was wrong shows there, while
      // the points are sorted by time afterwards.
      rows.push_back({html(shown_time(s, m.at)), std::string(journal::reason_text(m.why)), maybe(m.before), maybe(m.after),
                      m.bill ? std::to_string(*m.bill) : "", html(m.operator_name)});
    }
    // In time order, whatever order the counters' clocks recorded them in.
    std::stable_sort(st.points.begin(), st.points.end(), [](const auto& a, const auto& b) { return a.t < b.t; });
    // The level now is what the journal recorded last, whatever the clocks said.
    std::int64_t level = held_after(moves.back());
    std::string summary = plot::count(static_cast<std::int64_t>(moves.size())) +
                          (moves.size() == 1 ? " movement" : " movements") + "; the stock now " +
                          plot::count(level) + ".";
    body += section(stock_title, summary, plot::steps_svg(st),
                    table(stock_title, {"At", "Reason", "Before", "After", "Bill", "Operator"}, rows));
  }
  std::string sales_title = "Sales per day, " + shown_day(s, from) + " to " + shown_day(s, to);
  if (per_day.empty()) {
    // The sales part stands on its own: it may be empty while there were movements, and it is
    // shown for all outlets together as well.
    body += empty_section(sales_title, "No sales yet in these days.");
  } else {
    plot::bars b;
    b.title = sales_title;
    b.values_name = "Sales";
    std::map<std::string, day_item> by_day;
    // As on the Days page, a map by day lets the loop below put zeros where nothing was sold.
    for (const day_item& one : per_day) by_day[one.day] = one;
    std::vector<std::vector<std::string>> rows;
    std::int64_t quantity = 0, amount = 0;
    std::int64_t n = day_number(to) - day_number(from);
    for (std::int64_t i = 0; i <= n; ++i) {
      std::string day = day_after(from, i);
      day_item one = by_day.count(day) ? by_day[day] : day_item{day, 0, 0};
      b.labels.push_back(shown_day(s, day).substr(5));
      b.values.push_back(one.amount);
      // The plot has a bar place for every day, but the table lists only days with something to
      // tell. Both numbers are tested, as either can be other than 0 alone.
      if (one.quantity != 0 || one.amount != 0)
        rows.push_back({html(shown_day(s, day)), plot::count(one.quantity), money(one.amount)});
      quantity += one.quantity;
      amount += one.amount;
    }
    body += section(sales_title, plot::count(quantity) + " sold for " + nrs(amount) + ".", plot::bars_svg(b),
                    table(sales_title, {"Day", "Quantity", "Amount (NRs.)"}, rows,
                          {"All days", plot::count(quantity), money(amount)}));
  }
  return page(s, title, body);
}

// Today's log only, by the shop's clock; there is no choice of a period here.
store::result<std::string> activity(const source& d, const shop& s) {
  // An unset function is answered as not found, which is the case the missing Activity link in
  // nav() goes with.
  if (!d.activity) return store::failure{store::cause::not_found, "The activity log is kept at each outlet."};
  const std::string today = today_of(s);
  auto [from, to] = span_of(s, today, today);
  std::vector<std::vector<std::string>> rows;
  // Called by the source once for each entry, in the order of the log. What people entered is
  // passed through shown and then escaped, and an entry without a bill gets a blank cell.
  auto row = [&](const journal::activity& a) {
    rows.push_back({html(shown_time(s, a.at)), html(text::shown(a.user)), html(a.what),
                    a.bill ? std::to_string(*a.bill) : std::string(), html(text::shown(a.approver)),
                    html(text::shown(a.detail))});
  };
  if (auto listed = d.activity(from, to, row); !listed) return listed.fault();
  const std::string title = "Activity on " + shown_day(s, today);
  if (rows.empty()) return page(s, "Activity", empty_section(title, "Nothing logged today."));
  return page(s, "Activity",
              "<section><h2>" + html(title) + "</h2>" +
                  table("Who did what, oldest first", {"At", "User", "What", "Bill", "Approver", "Detail"}, rows) +
                  "</section>");
}

// Lists every close and plots the newest. It relies on the source giving the latest first: the
// summary and the bars both count from the front.
store::result<std::string> closes(const source& d, const shop& s) {
  std::vector<std::pair<std::string, journal::close_entry>> all;
  if (auto listed = d.closes([&](const std::string& outlet, const journal::close_entry& c) { all.emplace_back(outlet, c); });
      !listed)
    return listed.fault();
  if (all.empty()) return page(s, "Closes", empty_section("Day closes", "No close yet."));
  std::vector<std::vector<std::string>> rows;
  rows.reserve(all.size());
  // Only the view of all outlets puts the outlet before the number.
  bool several = !s.outlets.empty() && s.outlet.empty();
  for (const auto& [outlet, c] : all) {
    std::string label = several ? outlet + " " : std::string();
    label += "Z " + std::to_string(c.number);
    // The link carries the close's own outlet, since on the page of all outlets the number alone
    // would not tell whose close is meant.
    rows.push_back({"<a href=\"" + link_to(s, "/z?n=" + std::to_string(c.number), outlet) + "\">" + html(label) + "</a>",
                    html(shown_time(s, c.at)), html(c.operator_name), plot::count(c.bills), money(c.total)});
  }
  // The latest 30 as bars, oldest on the left.
  plot::bars b;
  b.title = "The totals of the latest closes";
  b.values_name = "Total";
  // Counts down to 0, the test coming before the decrement: with 3 closes i is 2, 1, 0 inside the
  // loop. As 0 is the latest, it is drawn last, on the right.
  for (std::size_t i = std::min<std::size_t>(all.size(), 30); i-- > 0;) {
    b.labels.push_back((several ? all[i].first + " " : std::string()) + "Z " + std::to_string(all[i].second.number));
    b.values.push_back(all[i].second.total);
  }
  std::string summary = plot::count(static_cast<std::int64_t>(all.size())) + (all.size() == 1 ? " close" : " closes") +
                        "; the last, Z " +
                        std::to_string(all.front().second.number) + ", " + nrs(all.front().second.total) + ".";
  return page(s, "Closes",
              section("Day closes", summary, plot::bars_svg(b),
                      table("Every close, the latest first", {"Close", "At", "Operator", "Bills", "Total (NRs.)"}, rows)));
}

// Shows a close from the text stored with it and computes nothing anew, so later changes to the
// journal's figures do not alter it. An unset n is handed on as it is, and the source decides
// which close that means.
store::result<std::string> z(const source& d, const shop& s, std::optional<std::int64_t> n) {
  auto found = d.close(n);
  if (!found) return found.fault();
  const journal::close_record& z = *found;
  // Line by line, as the reprint shows it.
  std::string text;
  // A view into the text held by found, which lives until the page is built.
  std::string_view rest = z.text;
  // Each line is escaped without its newline, which is then put back, so the pre element keeps the
  // receipt's lines.
  for (std::size_t end; (end = rest.find('\n')) != std::string_view::npos; rest.remove_prefix(end + 1))
    text += html(rest.substr(0, end)) + "\n";
  // What follows the last newline: nothing when the text ends with one, or else the last line,
  // which would be lost without this.
  text += html(rest);
  return page(s, "Z " + std::to_string(z.number),
              "<p class=\"summary\">As printed at " + html(shown_time(s, z.at)) + " by " + html(z.operator_name) +
                  ".</p><pre class=\"receipt\">" + text + "</pre>");
}

// A bare page for a short message. It needs neither a shop nor a source, so it can be made even
// when those could not be had, and it has no links or stylesheet.
std::string one_line(const std::string& title, const std::string& line) {
  return "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>" + html(title) + "</title></head><body><p>" +
         html(line) + "</p></body></html>\n";
}

// Made on the first call and kept until the program ends, so the reference stays valid. The
// selectors name classes and elements written above, such as td.n in cell, .scroll in table and
// pre.receipt in z; rename them in both places.
const std::string& stylesheet() {
  static const std::string css = R"(body { font-family: sans-serif; margin: 0; color: #222; background: #fff; }
header { background: #0b3d5c; color: #fff; padding: 0.5rem 1rem; display: flex; flex-wrap: wrap; gap: 0.5rem 1.5rem; align-items: center; }
header .shop { margin: 0; font-weight: bold; }
nav a { color: #fff; margin-right: 1rem; }
main { max-width: 60rem; margin: 0 auto; padding: 0 1rem 2rem; }
h1 { font-size: 1.5rem; }
h2 { font-size: 1.2rem; margin-top: 2rem; }
.summary { font-weight: bold; }
.figures { display: flex; flex-wrap: wrap; gap: 1rem; }
.figures div { border: 1px solid #ccc; border-radius: 0.3rem; padding: 0.5rem 1rem; }
.figures dt { font-size: 0.9rem; }
.figures dd { margin: 0; font-size: 1.4rem; font-weight: bold; }
figure { margin: 0; max-width: 44rem; }
svg { width: 100%; height: auto; display: block; }
.scroll { overflow-x: auto; }
table { border-collapse: collapse; margin-top: 0.5rem; }
caption { text-align: left; font-size: 0.9rem; color: #555; }
th, td { padding: 0.2rem 0.6rem; border-bottom: 1px solid #ddd; text-align: left; }
td.n { text-align: right; font-variant-numeric: tabular-nums; }
pre.receipt { background: #f6f6f6; padding: 1rem; overflow-x: auto; font-size: clamp(0.55rem, 3.2vw, 1rem); }
form.period { display: flex; flex-wrap: wrap; gap: 0.5rem; }
)";
  return css;
}

}  // namespace web::owner
