/*
 * Turns rows handed over from the journal into a sales register, a sales return register, a list
 * of reverse entries, JSON lines for CBMS and a table of the standard view. Register and reverse
 * rows first get a day in the shop's zone, and from its BS date a month of the fiscal year, which
 * decides whether a row is kept. Sales rows are then grouped by that month, given their sign,
 * split into taxable amount and VAT, and written as padded text or as sheet cells. The CSV forms
 * are those same sheets written out, while the text forms build their rows separately, so a change
 * to a row's content belongs in both. CBMS records skip the grouping and the sign, and standard
 * view rows arrive as finished text that is only aligned or parsed.
 */
#include "tax/register.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "text/calendar.h"
#include "text/cells.h"
#include "text/csv.h"
#include "text/numbers.h"
#include "text/tax.h"
#include "text/zone.h"

namespace tax {
namespace {

using text::cents_text;
using text::left_column;
using text::right_column;
using text::shown;

// A stored time's day in the shop's zone.
struct day {
  text::civil_time when;
  std::optional<text::date> bs;
  int month = 0;  // in the fiscal year; 0 when the day is outside the BS table
};

// The steps depend on each other: the stored text becomes an instant, the instant a civil time in
// the shop's zone, that day a BS date, and the BS month a fiscal month. Taking the day after the
// zone matters, since a sale shortly after local midnight may still be on the day before in
// another zone.
day day_of(std::string_view at, const tax_head& tax) {
  day d;
  if (std::optional<std::int64_t> instant = text::instant_of(at)) d.when = text::civil(tax.zone, *instant);
  d.bs = text::bs_of(d.when.day);
  // Without a BS date the month stays 0, which no real month uses: such rows sort before the first
  // month and drop out as soon as one month is asked for.
  if (d.bs) d.month = text::fiscal_month(d.bs->month);
  return d;
}

// An entry with its day.
struct dated : day {
  // Borrowed, not owned: it points into the caller's entries, so they must outlive the rows and
  // not be moved while these are in use.
  const journal::register_entry* e = nullptr;
};

dated date_of(const journal::register_entry& e, const tax_head& tax) {
  dated d;
  // Assigns only the day part of the row; the pointer to the entry is set on its own after it.
  static_cast<day&>(d) = day_of(e.at, tax);
  d.e = &e;
  return d;
}

// A lost number stands in its place in the series with no buyer and no amount, so that the series shows no gap.
std::string kind_of(const journal::register_entry& e) {
  std::string kind = e.credit_note ? "credit note" : "invoice";
  return e.lost ? "lost " + kind : kind;
}

// The buyer's column carries the mark for a lost number, so the row explains itself even though
// its other cells have little to show.
std::string buyer_of(const journal::register_entry& e) { return e.lost ? "LOST AT RESTORE" : shown(e.buyer_name); }

// A credit note's amounts are the sales' taken back: negative.
std::int64_t signed_total(const journal::register_entry& e) { return e.credit_note ? -e.total : e.total; }

// Running totals in paisa, used once for the current month and once for the whole period. Credit
// notes come in already negative, so adding is enough: an invoice of 50000 and a credit note
// taking all of it back leave a total of 0.
struct sums {
  std::int64_t total = 0, taxable = 0, vat = 0, refund = 0;
  void add(const text::vat_split& s, std::int64_t t, std::int64_t r) {
    total += t;
    taxable += s.taxable;
    vat += s.vat;
    refund += r;
  }
};

// What an invoice gave back of its VAT for being paid electronically; a credit note gives none back.
std::int64_t refund_of(const journal::register_entry& e, const text::vat_split& split, const tax_head& tax) {
  // The credit note is ruled out first, so the negative total its row shows never reaches the
  // refund's arithmetic.
  return e.credit_note ? 0 : text::vat_refund(split.vat, e.electronic, e.total, tax.vat_refund);
}

// A month of the fiscal year (Shrawan 1) by its BS name.
std::string month_title(int fiscal_month) { return bs_month_name((fiscal_month + 2) % 12 + 1); }

// The day a row shows: BS in a BS shop when the table has it, else AD.
std::string day_shown(const day& d, const tax_head& tax) {
  // The choice is made row by row, so in a BS shop a day the table lacks appears as an AD date
  // among BS ones.
  return tax.calendar == text::calendar::bs && d.bs ? text::iso_text(*d.bs) : text::iso_text(d.when.day);
}

// The book's entries of month (or all), grouped by month of the fiscal year: invoices before credit notes
// within a month, each series in number order, as the journal hands them.
std::vector<dated> in_month_order(const std::vector<journal::register_entry>& entries, const tax_head& tax,
                                  std::optional<int> month, book which) {
  std::vector<dated> rows;
  for (const journal::register_entry& e : entries) {
    // Only the returns book filters by kind; the sales book keeps credit notes too, so that its
    // totals are net of them.
    if (which == book::returns && !e.credit_note) continue;
    dated d = date_of(e, tax);
    if (!month || d.month == *month) rows.push_back(d);
  }
  // The sort must be stable: it compares months alone and relies on the incoming order for
  // everything within a month. A plain sort could mix invoices with credit notes and break the
  // number order.
  std::stable_sort(rows.begin(), rows.end(), [](const dated& a, const dated& b) { return a.month < b.month; });
  return rows;
}


}  // namespace

std::string bs_month_name(int bs_month) {
  static const std::array<const char*, 12> names = {"Baishakh", "Jestha",  "Ashadh", "Shrawan", "Bhadra", "Ashwin",
                                                    "Kartik",   "Mangsir", "Poush",  "Magh",    "Falgun", "Chaitra"};
  // The range is checked before one is subtracted and the result made unsigned; a month of 0 would
  // otherwise become a huge index.
  return bs_month >= 1 && bs_month <= 12 ? names[static_cast<std::size_t>(bs_month - 1)] : "?";
}

// Rows come in the same order as in the text register, but without month or period totals, so a
// spreadsheet can sum a column without counting anything twice.
text::sheet register_sheet(const std::vector<journal::register_entry>& entries, const tax_head& tax,
                           std::optional<int> month, book which) {
  const bool refunds = tax.vat_refund != 0;
  text::sheet s{which == book::returns ? "Sales returns" : "Sales register",
                {"at", "bs_date", "number", "kind", "bill", "buyer_name", "buyer_pan", "total", "taxable", "vat"},
                {}};
  // This condition and the one at the end of each row must stay the same, or the header and the
  // rows would differ in length.
  if (refunds) s.head.emplace_back("vat_refund");
  for (const dated& d : in_month_order(entries, tax, month, which)) {
    const journal::register_entry& e = *d.e;
    std::int64_t total = signed_total(e);
    // The split is taken from the signed total, so a credit note's taxable amount and VAT are
    // worked out from the negative figure.
    text::vat_split split = text::split_vat(total, e.vat);
    std::vector<text::sheet_cell> row = {text::text_cell(shown(text::time_in(tax.zone, e.at))),
                                         text::text_cell(d.bs ? text::iso_text(*d.bs) : ""),
                                         text::text_cell(journal::entry_number(e)),
                                         text::text_cell(kind_of(e)),
                                         e.lost ? text::text_cell("") : text::whole_cell(e.bill),
                                         text::text_cell(buyer_of(e)),
                                         text::text_cell(shown(e.buyer_pan)),
                                         text::money_cell(total),
                                         text::money_cell(split.taxable),
                                         text::money_cell(split.vat)};
    if (refunds) row.push_back(text::money_cell(refund_of(e, split, tax)));
    s.rows.push_back(std::move(row));
  }
  return s;
}

std::string sales_register(const std::vector<journal::register_entry>& entries, const tax_head& tax, int fy,
                           std::optional<int> month, reports::table_form form, book which) {
  // The sheet does its own selecting and grouping, so this returns before any of that is done
  // here. The fiscal year only goes into the text form's title; it does not filter the entries,
  // which the caller must already have limited to that year.
  if (form == reports::table_form::csv) return text::sheet_csv(register_sheet(entries, tax, month, which));
  std::vector<dated> rows = in_month_order(entries, tax, month, which);
  // The refund's column only for a shop that gives it.
  const bool refunds = tax.vat_refund != 0;
  // Gives an empty text when the shop has no refund, so each line can append it without asking
  // again.
  auto refund_cell = [&](std::int64_t r) { return refunds ? right_column(cents_text(r), 10) : std::string(); };
  std::string out = std::string(which == book::returns ? "SALES RETURN REGISTER " : "SALES REGISTER ") +
                    text::fiscal_year_text(fy) + (month ? ", " + month_title(*month) : "") + "\n";
  // The first four widths, 12 + 22 + 20 + 11, make 65, the width the total lines give their label.
  // Changing one of them means changing both labels, or the sums no longer stand under their
  // columns.
  out += left_column("DATE", 12) + left_column("NUMBER", 22) + left_column("BUYER", 20) + left_column("PAN", 11) +
         right_column("TOTAL", 12) + right_column("TAXABLE", 12) + right_column("VAT", 10) +
         (refunds ? right_column("REFUND", 10) : "") + "\n";
  sums month_sums, period;
  auto month_line = [&](int m) {
    // Month 0 needs its own title, because month_title(0) would compute (0 + 2) % 12 + 1 = 3 and
    // call those rows Ashadh. For real months, 1 gives 4, Shrawan, and 10 gives 1, Baishakh.
    std::string name = m == 0 ? std::string("Outside the BS table") : month_title(m);
    out += left_column(name + " total", 65) + right_column(cents_text(month_sums.total), 12) +
           right_column(cents_text(month_sums.taxable), 12) + right_column(cents_text(month_sums.vat), 10) +
           refund_cell(month_sums.refund) + "\n";
    // Cleared here, right after printing, so the next month's first row starts from zero.
    month_sums = {};
  };
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const dated& d = rows[i];
    const journal::register_entry& e = *d.e;
    std::int64_t total = signed_total(e);
    text::vat_split split = text::split_vat(total, e.vat);
    std::int64_t refund = refund_of(e, split, tax);
    out += left_column(day_shown(d, tax), 12) + left_column(journal::entry_number(e), 22) + left_column(buyer_of(e), 20) +
           left_column(shown(e.buyer_pan), 11) + right_column(cents_text(total), 12) +
           right_column(cents_text(split.taxable), 12) + right_column(cents_text(split.vat), 10) + refund_cell(refund) +
           "\n";
    month_sums.add(split, total, refund);
    period.add(split, total, refund);
    // A month closes at the last row or when the next row has another month, which works only
    // because the rows are grouped. The end is tested first, so the row after the last is never
    // read. With no rows at all, no month line appears and the period's total is zero.
    if (i + 1 == rows.size() || rows[i + 1].month != d.month) month_line(d.month);
  }
  out += left_column("Period total", 65) + right_column(cents_text(period.total), 12) +
           right_column(cents_text(period.taxable), 12) + right_column(cents_text(period.vat), 10) +
           refund_cell(period.refund) + "\n";
  return out;
}

// The bytes go through shown before being escaped, so the escaping applies to the text as it is
// displayed and the quotes it adds are not altered afterwards.
std::string json_string(std::string_view bytes) {
  std::string s = shown(bytes);
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      // Quotes and backslashes get a backslash in front, since either would otherwise end the
      // string or change what follows it.
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", c);
      out += escape;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// Does not check for a lost number itself; cbms_lines leaves those out before calling. The result
// has no braces, so a caller can add fields of its own before closing the object.
std::string cbms_record(const journal::register_entry& e, const tax_head& tax, bool realtime) {
  dated d = date_of(e, tax);
  text::vat_split split = text::split_vat(e.total, e.vat);
  std::string bs = d.bs ? text::cbms_date(*d.bs) : "";
  std::string out = "\"seller_pan\":" + json_string(tax.seller_pan) + ",\"buyer_pan\":" + json_string(e.buyer_pan) +
                    ",\"buyer_name\":" + json_string(e.buyer_name) + ",\"fiscal_year\":" +
                    json_string(text::cbms_fiscal_year(e.fiscal_year));
  // A credit note names its invoice and itself where an invoice names itself.
  if (e.credit_note) {
    // The invoice is named by the original's own outlet, fiscal year and serial, while the credit
    // note's number comes from the entry itself.
    out += ",\"ref_invoice_number\":" +
           json_string(text::invoice_number(e.original.outlet, e.original.fiscal_year, e.original.serial)) +
           ",\"credit_note_number\":" + json_string(journal::entry_number(e)) + ",\"credit_note_date\":" + json_string(bs) +
           ",\"reason_for_return\":" + json_string(e.reason);
  } else {
    out += ",\"invoice_number\":" + json_string(journal::entry_number(e)) + ",\"invoice_date\":" + json_string(bs);
  }
  // Every amount is what was sold or taken back, never negative: the endpoint tells a return from a sale.
  return out + ",\"total_sales\":" + cents_text(e.total) + ",\"taxable_sales_vat\":" + cents_text(split.taxable) +
         ",\"vat\":" + cents_text(split.vat) +
         ",\"excisable_amount\":0,\"excise\":0,\"taxable_sales_hst\":0,\"hst\":0,\"amount_for_esf\":0,\"esf\":0,"
         "\"export_sales\":0,\"tax_exempted_sales\":0,\"isrealtime\":" +
         (realtime ? "true" : "false") + ",\"datetimeClient\":" + json_string(text::iso_text(d.when));
}

std::string cbms_lines(const std::vector<journal::register_entry>& entries, const tax_head& tax) {
  std::string out;
  for (const journal::register_entry& e : entries) {
    // A number lost at a restore was never a sale the department is told of.
    if (!e.lost) out += "{" + cbms_record(e, tax, false) + "}\n";
  }
  return out;
}

// Rows stay in the order they were handed over. With a month given, an entry outside the BS table
// is left out, since its month is 0.
text::sheet reverse_sheet(const std::vector<journal::reverse_entry>& entries, const tax_head& tax,
                          std::optional<int> month) {
  text::sheet s{"Reverse entries",
                {"at", "bs_date", "invoice", "bill", "code", "name", "quantity", "amount", "operator", "approved_by"},
                {}};
  for (const journal::reverse_entry& r : entries) {
    day d = day_of(r.at, tax);
    if (month && d.month != *month) continue;
    s.rows.push_back({text::text_cell(shown(text::time_in(tax.zone, r.at))),
                      text::text_cell(d.bs ? text::iso_text(*d.bs) : ""),
                      text::text_cell(text::invoice_number(r.outlet, r.fiscal_year, r.serial)),
                      text::whole_cell(r.bill), text::text_cell(shown(r.code)), text::text_cell(shown(r.name)),
                      text::whole_cell(r.quantity), text::money_cell(r.amount), text::text_cell(shown(r.operator_name)),
                      text::text_cell(shown(r.approved_by))});
  }
  return s;
}

std::string reverse_register(const std::vector<journal::reverse_entry>& entries, const tax_head& tax, int fy,
                             std::optional<int> month, reports::table_form form) {
  if (form == reports::table_form::csv) return text::sheet_csv(reverse_sheet(entries, tax, month));
  // The month filter below must match the one in reverse_sheet, or the text and the CSV would list
  // different entries.
  std::string out = "REVERSE ENTRIES " + text::fiscal_year_text(fy) + (month ? ", " + month_title(*month) : "") + "\n";
  out += left_column("DATE", 12) + left_column("INVOICE", 22) + left_column("CODE", 6) + left_column("NAME", 16) +
         right_column("QTY", 6) + right_column("AMOUNT", 12) + "  " + left_column("BY", 12) + "\n";
  std::int64_t total = 0;
  for (const journal::reverse_entry& r : entries) {
    day d = day_of(r.at, tax);
    if (month && d.month != *month) continue;
    // The approver follows in brackets only when there is one. This column comes last and is not
    // padded, so a long pair of names pushes nothing out of line.
    std::string by = shown(r.operator_name) + (r.approved_by.empty() ? "" : " (" + shown(r.approved_by) + ")");
    out += left_column(day_shown(d, tax), 12) +
           left_column(text::invoice_number(r.outlet, r.fiscal_year, r.serial), 22) + left_column(shown(r.code), 6) +
           left_column(shown(r.name), 16) + right_column(std::to_string(r.quantity), 6) +
           right_column(cents_text(r.amount), 12) + "  " + by + "\n";
    total += r.amount;
  }
  // The label's 62 is the sum of the widths before AMOUNT: 12 + 22 + 6 + 16 + 6.
  return out + left_column("Period total", 62) + right_column(cents_text(total), 12) + "\n";
}

namespace {

// The standard view's columns as the journal names them.
const std::vector<std::string>& standard_head() {
  // The order is relied on elsewhere: is_amount picks positions 5 to 9 and 18, counted from 0, so
  // moving or inserting a name means changing those numbers too. The list is built once and lives
  // as long as the program, which makes returning a reference valid.
  static const std::vector<std::string> head = {
      "Fiscal_Year",     "Bill_no",      "Customer_name",  "Customer_pan",  "Bill_Date",
      "Amount",          "Discount",     "Taxable_Amount", "Tax_Amount",    "Total_Amount",
      "Sync_with_IRD",   "Is_Bill_Printed", "Is_Bill_Active", "Printed_Time", "Entered_By",
      "Printed_By",      "Is_realtime",  "Payment_Method", "VAT_Refund_Amount", "Transaction_Id"};
  return head;
}

// The columns that hold amounts: rupees with two decimals, as the view writes them.
bool is_amount(std::size_t column) { return (column >= 5 && column <= 9) || column == 18; }

// "-412.50" in paisa; nothing for an empty cell or another text.
std::optional<std::int64_t> paisa_of(std::string_view rupees) {
  // For "-412.50" the sign is noted and removed, the point is found at 3 and the length is 6; 6 -
  // 3 = 3 passes, and the digits build 41250, returned as -41250. "412" and "412.5" fail the
  // length test and give nothing, so the caller keeps them as text.
  bool negative = !rupees.empty() && rupees.front() == '-';
  if (negative) rupees.remove_prefix(1);
  std::size_t point = rupees.find('.');
  if (rupees.empty() || point == std::string_view::npos || rupees.size() - point != 3) return std::nullopt;
  std::int64_t n = 0;
  for (char c : rupees) {
    if (c == '.') continue;
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + (c - '0');
  }
  return negative ? -n : n;
}

}  // namespace

std::string standard_table(const std::vector<std::vector<std::string>>& rows) {
  const std::vector<std::string>& head = standard_head();
  std::vector<int> widths(head.size());
  // Widths start from the headings, so a column is never narrower than its name, and they are
  // counted in screen cells rather than bytes, which differ for text outside ASCII.
  for (std::size_t col = 0; col < head.size(); ++col) widths[col] = text::cells(head[col]);
  for (const std::vector<std::string>& row : rows)
    for (std::size_t col = 0; col < row.size() && col < widths.size(); ++col)
      widths[col] = std::max(widths[col], text::cells(row[col]));
  auto line = [&](const std::vector<std::string>& cells) {
    std::string out;
    // A row shorter than the headings ends early, and cells beyond the last heading are dropped,
    // as they have no width.
    for (std::size_t col = 0; col < cells.size() && col < widths.size(); ++col) {
      if (col > 0) out += "  ";
      out += is_amount(col) ? text::right(shown(cells[col]), widths[col]) : text::left(shown(cells[col]), widths[col]);
    }
    // No blanks trail the last column.
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out + "\n";
  };
  std::string out = line(head);
  for (const std::vector<std::string>& row : rows) out += line(row);
  return out;
}

text::sheet standard_sheet(const std::vector<std::vector<std::string>>& rows) {
  text::sheet s{"Standard view", standard_head(), {}};
  for (const std::vector<std::string>& row : rows) {
    std::vector<text::sheet_cell> cells;
    cells.reserve(row.size());
    for (std::size_t col = 0; col < row.size(); ++col) {
      // An amount that does not parse, such as an empty cell, falls back to text, so nothing is
      // turned into a false 0.00. Unlike the table, this keeps cells beyond the last heading.
      std::optional<std::int64_t> paisa = is_amount(col) ? paisa_of(row[col]) : std::nullopt;
      cells.push_back(paisa ? text::money_cell(*paisa) : text::text_cell(shown(row[col])));
    }
    s.rows.push_back(std::move(cells));
  }
  return s;
}

}  // namespace tax
