/*
 * Turns journal records into table lines, either padded columns for people or CSV rows, and builds
 * a period's figures into one text report. A caller writes a head and then one row per record,
 * passing the same form and view to both. Nothing is kept between calls, so a head and its row
 * agree only through the column widths and cell counts written in each. CSV rows with a time go
 * through csv_of and their heads through csv_head, which add the BS date under the same condition.
 * The period report grows from top to bottom in one string, with sections switched on by the view
 * or by figures above zero.
 */
#include "reports/tables.h"

#include <algorithm>
#include <cstdio>

#include "store/record.h"
#include "text/calendar.h"
#include "text/cells.h"
#include "text/csv.h"
#include "text/numbers.h"

namespace reports {
namespace {

using text::cents_text;
using text::csv_cell;
using text::csv_row;
using text::left_column;
using text::right_column;
using text::shown;

// An absent number becomes an empty cell, so that it can be told from a real 0.
std::string maybe(const std::optional<std::int64_t>& n) { return n ? std::to_string(*n) : ""; }

// What an add, edit or delete changed, field by field: "rate 2.50 -> 3.00".
std::string changes(const journal::move_record& m) {
  // A rate that cannot be read shows as "?". If both sides are unreadable the two texts are equal,
  // and no rate change is listed.
  auto rate = [](const store::record& r) {
    std::optional<std::int64_t> cents = store::rate_cents(r);
    return cents ? cents_text(*cents) : std::string("?");
  };
  // An add or a delete has only one record to show, so it is told by name and rate instead of as a
  // change.
  auto fields = [&](const store::record& r) {
    return shown(store::name_of(r)) + " " + rate(r);
  };
  // Tested before the reason, so a movement that carries a credit note names it even when its
  // reason is a sale or a return.
  if (m.credit_note) return "credit note " + shown(*m.credit_note);
  // The empty text makes move_row end the line after the bill, with no change added.
  if (m.why == journal::reason::sale || m.why == journal::reason::returned) return {};
  // Only an after record means the item was added; only a before record, on the next line, means
  // it was deleted.
  if (!m.before_item && m.after_item) return fields(record_of(*m.after_item));
  if (m.before_item && !m.after_item) return fields(record_of(*m.before_item));
  // One-sided movements have returned by now, so this catches the ones with neither record. Past
  // it both hold a value, which the two dereferences below rely on.
  if (!m.before_item || !m.after_item) return {};
  const store::record a = record_of(*m.before_item);
  const store::record b = record_of(*m.after_item);
  std::string out;
  // Adds a field only when its shown text differs, with a comma before all but the first. A new
  // name and rate give "name Tea -> Milk Tea, rate 2.50 -> 3.00", and an edit that changes none of
  // the three gives an empty text.
  auto one = [&](const char* what, const std::string& from, const std::string& to) {
    if (from == to) return;
    if (!out.empty()) out += ", ";
    out += std::string(what) + " " + from + " -> " + to;
  };
  one("name", shown(store::name_of(a)), shown(store::name_of(b)));
  one("code", shown(store::code_of(a)), shown(store::code_of(b)));
  one("rate", rate(a), rate(b));
  return out;
}

// A CSV row, with the BS date of its time last when the view is in BS.
std::string csv_of(const table_view& view, std::vector<std::string> cells, std::string_view iso) {
  if (view.calendar == text::calendar::bs) {
    // A time that cannot be read, or a day with no BS date, still adds an empty cell. The row must
    // stay as long as its head: a bill has 7 cells, and 8 in BS.
    std::optional<std::int64_t> instant = text::instant_of(iso);
    // The day is taken in the shop's zone before it is converted. At an offset of +05:45, 20:00
    // UTC is already 01:45 the next day, so converting the UTC day would give the wrong BS date.
    std::optional<text::date> bs = instant ? text::bs_of(text::civil(view.zone, *instant).day) : std::nullopt;
    cells.push_back(bs ? text::iso_text(*bs) : "");
  }
  return csv_row(cells);
}

// The condition here must stay the same as in csv_of, or the heads and rows would differ by one
// column.
std::string csv_head(const table_view& view, std::vector<std::string> cells) {
  if (view.calendar == text::calendar::bs) cells.push_back("bs_date");
  return csv_row(cells);
}

// A time in its column, as every table shows one.
std::string time_cell(const table_view& view, std::string_view iso) {
  // The heads give their time columns the same 26 characters; change one and the others must
  // follow.
  return left_column(shown(text::time_shown(view.zone, view.calendar, iso)), 26);
}

}  // namespace

// decode gets a pointer without a length, so the string must already hold a whole record when it
// comes here.
store::record record_of(const std::string& bytes) {
  return store::decode(reinterpret_cast<const unsigned char*>(bytes.data()));
}

// The text widths here are repeated in bill_row in the same order, so a column changed in one has
// to change in the other.
std::string bills_head(table_form form, const table_view& view) {
  if (form == table_form::csv)
    return csv_head(view, {"bill", "opened", "closed", "operator", "status", "lines", "total"});
  return left_column("BILL", 7) + left_column("OPENED", 26) + left_column("CLOSED", 26) + left_column("OPERATOR", 12) +
         left_column("STATUS", 12) + right_column("LINES", 6) + right_column("TOTAL", 12) + "\n";
}

// The CSV's BS date is that of the opening, so a bill opened before midnight and closed after it
// is dated by the first day.
std::string bill_row(table_form form, const journal::bill_record& b, const table_view& view) {
  if (form == table_form::csv) {
    return csv_of(view,
                  {std::to_string(b.number), csv_cell(shown(text::time_in(view.zone, b.opened))),
                   csv_cell(shown(text::time_in(view.zone, b.closed))), csv_cell(shown(b.operator_name)),
                   std::string(journal::status_text(b.status)), std::to_string(b.line_count), cents_text(b.total)},
                  b.opened);
  }
  return left_column(std::to_string(b.number), 7) + time_cell(view, b.opened) + time_cell(view, b.closed) +
         left_column(shown(b.operator_name), 12) + left_column(journal::status_text(b.status), 12) +
         right_column(std::to_string(b.line_count), 6) + right_column(cents_text(b.total), 12) + "\n";
}

std::string closes_head(table_form form, const table_view& view) {
  if (form == table_form::csv) return csv_head(view, {"z", "closed", "operator", "bills", "total"});
  return left_column("Z", 7) + left_column("CLOSED", 26) + left_column("OPERATOR", 12) + right_column("BILLS", 7) +
         right_column("TOTAL", 12) + "\n";
}

std::string close_row(table_form form, const journal::close_record& z, const table_view& view) {
  if (form == table_form::csv) {
    return csv_of(view,
                  {std::to_string(z.number), csv_cell(shown(text::time_in(view.zone, z.at))),
                   csv_cell(shown(z.operator_name)), std::to_string(z.totals.bills), cents_text(z.totals.total)},
                  z.at);
  }
  return left_column(std::to_string(z.number), 7) + time_cell(view, z.at) + left_column(shown(z.operator_name), 12) +
         right_column(std::to_string(z.totals.bills), 7) + right_column(cents_text(z.totals.total), 12) + "\n";
}

namespace {

// What each method took, the shop's methods first in their order and then any
// the journal holds that the shop no longer offers; what credit customers paid
// on account; the cash the drawer should hold, and at a close that counted it,
// what was found and how far off.
std::string payments_text(const journal::figures& f, const period_view& view) {
  std::vector<journal::method_total> shown_methods;
  // Each of the shop's methods starts with its name alone, so one that took nothing in the period
  // still gets a row.
  for (const std::string& m : view.payments) shown_methods.push_back({m});
  for (const journal::method_total& t : f.payments) {
    // A method found in the list is replaced where it stands, which keeps the shop's order; others
    // go to the end. With cash and card offered, and card and voucher in the figures, the rows are
    // cash, card, voucher.
    auto at = std::find_if(shown_methods.begin(), shown_methods.end(),
                           [&](const journal::method_total& s) { return s.method == t.method; });
    if (at == shown_methods.end()) shown_methods.push_back(t);
    else *at = t;
  }
  std::string out = "\n" + left_column("PAID BY", 16) + right_column("COUNT", 6) + right_column("AMOUNT", 14) + "\n";
  // Expected cash in paisa: the float, plus cash from sales, plus cash paid on account. A float of
  // 500.00, sales of 1200.00 and 300.00 on account give 2000.00; if 1950.00 is counted, the drawer
  // is 50.00 short.
  std::int64_t cash = view.cash_float;
  for (const journal::method_total& t : shown_methods) {
    out += left_column(shown(text::method_label(t.method)), 16) + right_column(std::to_string(t.count), 6) +
           right_column(cents_text(t.amount), 14) + "\n";
    // Only the method named exactly "cash" adds to the drawer; the other methods are listed but
    // leave the expected sum alone.
    if (t.method == "cash") cash += t.amount;
  }
  // Paid on account is money in, not a sale: apart from the methods, and only when there is some.
  if (!f.on_account.empty()) {
    out += "\n" + left_column("PAID ON ACCOUNT", 16) + right_column("COUNT", 6) + right_column("AMOUNT", 14) + "\n";
    for (const journal::method_total& t : f.on_account) {
      out += left_column(shown(text::method_label(t.method)), 16) + right_column(std::to_string(t.count), 6) +
             right_column(cents_text(t.amount), 14) + "\n";
      // Cash paid on account lies in the same drawer. Without this the count at a close would seem
      // to be over by that amount.
      if (t.method == "cash") cash += t.amount;
    }
  }
  out += "\n";
  if (view.cash_float != 0) out += left_column("Cash float", 16) + "NRs. " + cents_text(view.cash_float) + "\n";
  out += left_column("Expected cash", 16) + "NRs. " + cents_text(cash) + "\n";
  // Tests whether a count was given, not its amount, so a drawer counted at zero still gets its
  // two lines.
  if (view.counted_cash) {
    const std::int64_t off = *view.counted_cash - cash;
    out += left_column("Counted cash", 16) + "NRs. " + cents_text(*view.counted_cash) + "\n";
    // The sign goes into the word and the amount is printed without it. A drawer that matches
    // exactly reads "Over" with a zero amount.
    out += left_column(off < 0 ? "Short" : "Over", 16) + "NRs. " + cents_text(off < 0 ? -off : off) + "\n";
  }
  return out;
}

}  // namespace

std::string period_text(std::string_view shop_name, std::string_view title, const journal::figures& f,
                        const period_view& view) {
  std::string out = shown(shop_name) + "\n" + std::string(title) + "\n";
  // A period with no start time shows a dash.
  out += "From   " + (f.from.empty() ? std::string("-") : shown(text::time_shown(view.zone, view.calendar, f.from))) + "\n";
  out += "To     " + shown(text::time_shown(view.zone, view.calendar, f.to)) + "\n";
  if (!view.closed_by.empty()) out += "Closed by  " + shown(view.closed_by) + "\n";
  out += "\n";
  // Without bills there is no first or last number to name, so the range is left out.
  std::string range = f.bills == 0 ? "" : "  (" + std::to_string(f.first) + " to " + std::to_string(f.last) + ")";
  out += left_column("Bills", 13) + right_column(std::to_string(f.bills), 6) + range + "\n";
  out += left_column("Interrupted", 13) + right_column(std::to_string(f.interrupted), 6) + "\n";
  out += left_column("Lines", 13) + right_column(std::to_string(f.lines), 6) + "\n";
  // Corrections above zero are shown whatever the view says, because they are taken out of the
  // returns line below and would otherwise vanish from the report.
  if (view.corrections_always || f.corrections > 0) {
    out += left_column("Corrections", 13) + right_column(std::to_string(f.corrections), 6) + "  " +
           cents_text(f.corrections_amount) + "\n";
  }
  // The figures count corrections among the returns, so both the number and the amount are
  // subtracted here. With 5 returns of which 2 are corrections, the report says Corrections 2 and
  // Returns 3.
  out += left_column("Returns", 13) + right_column(std::to_string(f.returns - f.corrections), 6) + "  " +
         cents_text(f.returns_amount - f.corrections_amount) + "\n";
  if (f.discounts > 0) {
    out += left_column("Discounts", 13) + right_column(std::to_string(f.discounts), 6) + "  " +
           cents_text(f.discounts_amount) + "\n";
  }
  out += "Total  NRs. " + cents_text(f.total) + "\n";
  if (view.tax_lines) {
    out += "Taxable NRs. " + cents_text(f.taxable) + "\n";
    out += "VAT     NRs. " + cents_text(f.vat) + "\n";
  }
  if (f.still_open > 0)
    out += left_column("Still open", 13) + right_column(std::to_string(f.still_open), 6) + "  (for the next period)\n";
  // Depends on the view alone, so a shop with table service sees the line even when no tab is
  // open.
  if (view.tables)
    out += left_column("Open tabs", 13) + right_column(std::to_string(f.open_tabs), 6) + "  " +
           cents_text(f.open_tabs_amount) + "  (no sale until each ends)\n";
  if (view.by_user) {
    out += "\n" + left_column("USER", 17) + right_column("BILLS", 6) + right_column("TOTAL", 14) + "\n";
    for (const journal::user_total& u : f.users)
      out += left_column(shown(u.name), 17) + right_column(std::to_string(u.bills), 6) +
             right_column(cents_text(u.total), 14) + "\n";
  }
  // An empty method list leaves out the whole cash part too: the float, the expected cash and any
  // counted cash.
  if (!view.payments.empty()) out += payments_text(f, view);
  out += "\n" + left_column("CODE", 6) + left_column("NAME", 16) + right_column("QUANTITY", 10) +
         right_column("AMOUNT", 14) + "\n";
  for (const journal::item_total& i : f.items) {
    out += left_column(shown(i.code), 6) + left_column(shown(i.name), 16) +
           right_column(std::to_string(i.quantity), 10) + right_column(cents_text(i.amount), 14) + "\n";
  }
  return out;
}

// Items carry no time, so this takes no view and adds no BS date.
std::string period_csv(const journal::figures& f) {
  std::string out = csv_row({"code", "name", "quantity", "amount"});
  for (const journal::item_total& i : f.items)
    out += csv_row({csv_cell(shown(i.code)), csv_cell(shown(i.name)), std::to_string(i.quantity), cents_text(i.amount)});
  return out;
}

std::string reprint(const journal::close_record& z) {
  // Line by line, so that the stored text keeps its lines and nothing else acts on the terminal.
  std::string out = "REPRINT of Z " + std::to_string(z.number) + ", as printed at " + shown(z.at) + "\n";
  // Only a view of the stored text, which the loop shortens from the front; the record itself is
  // not changed.
  std::string_view text = z.text;
  // Each line is cleaned without its newline, which is then put back. For "A\nB" the loop writes
  // "A" with its newline and leaves "B".
  for (std::size_t end; (end = text.find('\n')) != std::string_view::npos; text.remove_prefix(end + 1))
    out += shown(text.substr(0, end)) + "\n";
  // What follows the last newline is added without one, so the reprint ends as the stored text
  // did.
  return text.empty() ? out : out + shown(text);
}

std::string prints_head(table_form form, const table_view& view) {
  if (form == table_form::csv) return csv_head(view, {"bill", "at", "operator", "copy", "state"});
  return left_column("BILL", 7) + left_column("AT", 26) + left_column("OPERATOR", 12) + left_column("PRINT", 12) +
         "STATE\n";
}

// CSV keeps the copy as a number, with 0 for the original, while the text form spells it out as
// "original" or "copy 2".
std::string print_row(table_form form, const journal::print_record& p, const table_view& view) {
  std::string state(journal::print_state_text(p.state));
  if (form == table_form::csv) {
    return csv_of(view,
                  {std::to_string(p.bill), csv_cell(shown(text::time_in(view.zone, p.at))),
                   csv_cell(shown(p.operator_name)), std::to_string(p.copy), state},
                  p.at);
  }
  std::string which = p.copy == 0 ? "original" : "copy " + std::to_string(p.copy);
  return left_column(std::to_string(p.bill), 7) + time_cell(view, p.at) + left_column(shown(p.operator_name), 12) +
         left_column(which, 12) + state + "\n";
}

// The two blanks after BILL keep a right-aligned number from touching the approver, and the row
// repeats them.
std::string activity_head(table_form form, const table_view& view) {
  if (form == table_form::csv) return csv_head(view, {"at", "user", "what", "bill", "approver", "detail"});
  return left_column("AT", 26) + left_column("USER", 17) + left_column("WHAT", 13) + right_column("BILL", 7) + "  " +
         left_column("APPROVER", 17) + "DETAIL\n";
}

std::string activity_row(table_form form, const journal::activity& a, const table_view& view) {
  const std::string bill = a.bill ? std::to_string(*a.bill) : std::string();
  if (form == table_form::csv) {
    return csv_of(view,
                  {csv_cell(shown(text::time_in(view.zone, a.at))), csv_cell(shown(a.user)), csv_cell(a.what), bill,
                   csv_cell(shown(a.approver)), csv_cell(shown(a.detail))},
                  a.at);
  }
  // The detail can be of any length, so it stands last and is not padded.
  return time_cell(view, a.at) + left_column(shown(a.user), 17) + left_column(a.what, 13) + right_column(bill, 7) +
         "  " + left_column(shown(a.approver), 17) + shown(a.detail) + "\n";
}

namespace {

// A stored time's day by the shop's clock, in the shop's calendar.
std::string day_shown(const table_view& view, std::string_view iso) {
  // Either failure, a time that cannot be read or a day without a BS date, gives "?" instead of an
  // empty cell.
  std::optional<std::int64_t> instant = text::instant_of(iso);
  if (!instant) return "?";
  const text::date day = text::civil(view.zone, *instant).day;
  if (view.calendar == text::calendar::ad) return text::iso_text(day);
  std::optional<text::date> bs = text::bs_of(day);
  return bs ? text::iso_text(*bs) : "?";
}

}  // namespace

// Takes no view because no bs_date column is added: the oldest day is already written in the
// shop's calendar.
std::string accounts_head(table_form form) {
  if (form == table_form::csv) return csv_row({"customer", "owed", "oldest_unpaid"});
  return left_column("CUSTOMER", 32) + right_column("OWED", 14) + "  OLDEST UNPAID\n";
}

std::string account_row(table_form form, const journal::account& a, const table_view& view) {
  // Goes straight to csv_row, not csv_of, to match a head that has three columns in either
  // calendar.
  if (form == table_form::csv) return csv_row({csv_cell(shown(a.customer)), cents_text(a.owed), day_shown(view, a.oldest)});
  return left_column(shown(a.customer), 32) + right_column(cents_text(a.owed), 14) + "  " + day_shown(view, a.oldest) +
         "\n";
}

std::string tabs_head(table_form form, const table_view& view) {
  if (form == table_form::csv) return csv_head(view, {"table", "opened", "operator", "lines", "amount"});
  return left_column("TABLE", 7) + left_column("OPENED", 26) + left_column("OPERATOR", 12) +
         right_column("LINES", 6) + right_column("AMOUNT", 14) + "\n";
}

// The BS date in CSV is the day the tab was opened.
std::string tab_row(table_form form, const journal::tab_record& t, const table_view& view) {
  if (form == table_form::csv)
    return csv_of(view,
                  {std::to_string(t.table), csv_cell(shown(text::time_in(view.zone, t.opened))),
                   csv_cell(shown(t.operator_name)), std::to_string(t.lines), cents_text(t.amount)},
                  t.opened);
  return left_column(std::to_string(t.table), 7) + time_cell(view, t.opened) +
         left_column(shown(t.operator_name), 12) + right_column(std::to_string(t.lines), 6) +
         right_column(cents_text(t.amount), 14) + "\n";
}

std::string kots_head(table_form form, const table_view& view) {
  if (form == table_form::csv)
    return csv_head(view, {"kot", "year", "station", "kind", "table", "bill", "at", "operator", "lines"});
  return right_column("KOT", 6) + " " + left_column("YEAR", 8) + left_column("STATION", 13) + left_column("KIND", 6) +
         right_column("TABLE", 6) + right_column("BILL", 7) + " " + left_column("AT", 26) + left_column("OPERATOR", 12) +
         "LINES\n";
}

std::string kot_row(table_form form, const journal::kot& k, bool bs_years, const table_view& view) {
  // The slip's lines are joined into one cell for both forms. The joining commas are why CSV
  // passes the result through csv_cell.
  std::string lines;
  for (const journal::kot_line& l : k.lines) {
    if (!lines.empty()) lines += ", ";
    lines += std::to_string(l.quantity) + " " + shown(l.name) + (l.note.empty() ? "" : " [" + shown(l.note) + "]");
  }
  // The caller says which kind of year the series uses; the view's calendar affects only the
  // times.
  const std::string year = bs_years ? text::fiscal_year_text(k.fiscal_year) : std::to_string(k.fiscal_year);
  const std::string kind = k.voids ? "void" : "order";
  if (form == table_form::csv)
    return csv_of(view,
                  {std::to_string(k.number), year, k.station, kind, std::to_string(k.table), maybe(k.bill),
                   csv_cell(shown(text::time_in(view.zone, k.at))), csv_cell(shown(k.operator_name)), csv_cell(lines)},
                  k.at);
  return right_column(std::to_string(k.number), 6) + " " + left_column(year, 8) + left_column(k.station, 13) +
         left_column(kind, 6) + right_column(std::to_string(k.table), 6) + right_column(maybe(k.bill), 7) + " " +
         time_cell(view, k.at) + left_column(shown(k.operator_name), 12) + lines + "\n";
}

// CHANGE exists only in the text form; the CSV has no column for what was edited.
std::string moves_head(table_form form, const table_view& view) {
  if (form == table_form::csv) return csv_head(view, {"at", "operator", "code", "reason", "before", "after", "bill"});
  return left_column("AT", 26) + left_column("OPERATOR", 12) + left_column("CODE", 6) + left_column("REASON", 8) +
         right_column("BEFORE", 12) + right_column("AFTER", 12) + right_column("BILL", 7) + "  CHANGE\n";
}

std::string move_row(table_form form, const journal::move_record& m, const table_view& view) {
  if (form == table_form::csv) {
    return csv_of(
        view,
        {csv_cell(shown(text::time_in(view.zone, m.at))), csv_cell(shown(m.operator_name)), csv_cell(shown(m.code)),
         std::string(journal::reason_text(m.why)), maybe(m.before), maybe(m.after), maybe(m.bill)},
        m.at);
  }
  std::string line = time_cell(view, m.at) + left_column(shown(m.operator_name), 12) + left_column(shown(m.code), 6) +
                     left_column(journal::reason_text(m.why), 8) + right_column(maybe(m.before), 12) +
                     right_column(maybe(m.after), 12) + right_column(maybe(m.bill), 7);
  // The change comes last because its length varies, and the two blanks before it are added only
  // when there is one.
  if (std::string change = changes(m); !change.empty()) line += "  " + change;
  return line + "\n";
}

}  // namespace reports
