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

// An entry with its day in the shop's zone.
struct dated {
  const journal::register_entry* e;
  text::civil_time when;
  std::optional<text::date> bs;
  int month = 0;  // in the fiscal year; 0 when the day is outside the BS table
};

dated date_of(const journal::register_entry& e, const tax_head& tax) {
  dated d{&e, {}, std::nullopt, 0};
  if (std::optional<std::int64_t> instant = text::instant_of(e.at)) d.when = text::civil(tax.zone, *instant);
  d.bs = text::bs_of(d.when.day);
  if (d.bs) d.month = text::fiscal_month(d.bs->month);
  return d;
}

// A lost number stands in its place in the series with no buyer and no amount, so that the series shows no gap.
std::string kind_of(const journal::register_entry& e) {
  std::string kind = e.credit_note ? "credit note" : "invoice";
  return e.lost ? "lost " + kind : kind;
}

std::string buyer_of(const journal::register_entry& e) { return e.lost ? "LOST AT RESTORE" : shown(e.buyer_name); }

// A credit note's amounts are the sales' taken back: negative.
std::int64_t signed_total(const journal::register_entry& e) { return e.credit_note ? -e.total : e.total; }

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
  return e.credit_note ? 0 : text::vat_refund(split.vat, e.electronic, e.total, tax.vat_refund);
}


}  // namespace

std::string bs_month_name(int bs_month) {
  static const std::array<const char*, 12> names = {"Baishakh", "Jestha",  "Ashadh", "Shrawan", "Bhadra", "Ashwin",
                                                    "Kartik",   "Mangsir", "Poush",  "Magh",    "Falgun", "Chaitra"};
  return bs_month >= 1 && bs_month <= 12 ? names[static_cast<std::size_t>(bs_month - 1)] : "?";
}

std::string sales_register(const std::vector<journal::register_entry>& entries, const tax_head& tax, int fy,
                           std::optional<int> month, reports::table_form form) {
  std::vector<dated> rows;
  for (const journal::register_entry& e : entries) {
    dated d = date_of(e, tax);
    if (!month || d.month == *month) rows.push_back(d);
  }
  // Invoices before credit notes within a month, each series in number order, as the journal hands them.
  std::stable_sort(rows.begin(), rows.end(), [](const dated& a, const dated& b) { return a.month < b.month; });
  const bool csv = form == reports::table_form::csv;
  // The refund's column only for a shop that gives it.
  const bool refunds = tax.vat_refund != 0;
  auto refund_cell = [&](std::int64_t r) { return refunds ? right_column(cents_text(r), 10) : std::string(); };
  std::string out;
  if (csv) {
    std::vector<std::string> head = {"at", "bs_date", "number", "kind", "bill", "buyer_name", "buyer_pan", "total", "taxable", "vat"};
    if (refunds) head.emplace_back("vat_refund");
    out = text::csv_row(head);
  } else {
    out = "SALES REGISTER " + text::fiscal_year_text(fy) + (month ? ", " + bs_month_name((*month + 2) % 12 + 1) : "") + "\n";
    out += left_column("DATE", 12) + left_column("NUMBER", 22) + left_column("BUYER", 20) + left_column("PAN", 11) +
           right_column("TOTAL", 12) + right_column("TAXABLE", 12) + right_column("VAT", 10) +
           (refunds ? right_column("REFUND", 10) : "") + "\n";
  }
  sums month_sums, period;
  auto month_line = [&](int m) {
    if (csv) return;
    std::string name = m == 0 ? std::string("Outside the BS table") : bs_month_name((m + 2) % 12 + 1);
    out += left_column(name + " total", 65) + right_column(cents_text(month_sums.total), 12) +
           right_column(cents_text(month_sums.taxable), 12) + right_column(cents_text(month_sums.vat), 10) +
           refund_cell(month_sums.refund) + "\n";
    month_sums = {};
  };
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const dated& d = rows[i];
    const journal::register_entry& e = *d.e;
    std::int64_t total = signed_total(e);
    text::vat_split split = text::split_vat(total, e.vat);
    std::int64_t refund = refund_of(e, split, tax);
    std::string ad = text::iso_text(d.when.day);
    std::string bs = d.bs ? text::iso_text(*d.bs) : "";
    if (csv) {
      std::vector<std::string> row = {text::csv_cell(shown(text::time_in(tax.zone, e.at))), bs,
                                      journal::entry_number(e), kind_of(e),
                                      e.lost ? "" : std::to_string(e.bill), text::csv_cell(buyer_of(e)),
                                      text::csv_cell(shown(e.buyer_pan)), cents_text(total), cents_text(split.taxable),
                                      cents_text(split.vat)};
      if (refunds) row.push_back(cents_text(refund));
      out += text::csv_row(row);
    } else {
      std::string day = tax.calendar == text::calendar::bs && d.bs ? bs : ad;
      out += left_column(day, 12) + left_column(journal::entry_number(e), 22) + left_column(buyer_of(e), 20) +
             left_column(shown(e.buyer_pan), 11) + right_column(cents_text(total), 12) +
             right_column(cents_text(split.taxable), 12) + right_column(cents_text(split.vat), 10) + refund_cell(refund) +
             "\n";
    }
    month_sums.add(split, total, refund);
    period.add(split, total, refund);
    if (i + 1 == rows.size() || rows[i + 1].month != d.month) month_line(d.month);
  }
  if (!csv)
    out += left_column("Period total", 65) + right_column(cents_text(period.total), 12) +
           right_column(cents_text(period.taxable), 12) + right_column(cents_text(period.vat), 10) +
           refund_cell(period.refund) + "\n";
  return out;
}

std::string json_string(std::string_view bytes) {
  std::string s = shown(bytes);
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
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

std::string cbms_record(const journal::register_entry& e, const tax_head& tax, bool realtime) {
  dated d = date_of(e, tax);
  text::vat_split split = text::split_vat(e.total, e.vat);
  std::string bs = d.bs ? text::cbms_date(*d.bs) : "";
  std::string out = "\"seller_pan\":" + json_string(tax.seller_pan) + ",\"buyer_pan\":" + json_string(e.buyer_pan) +
                    ",\"buyer_name\":" + json_string(e.buyer_name) + ",\"fiscal_year\":" +
                    json_string(text::cbms_fiscal_year(e.fiscal_year));
  // A credit note names its invoice and itself where an invoice names itself.
  if (e.credit_note) {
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

}  // namespace tax
