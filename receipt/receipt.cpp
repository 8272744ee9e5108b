#include "receipt/receipt.h"

#include <algorithm>

#include "text/cells.h"
#include "text/numbers.h"
#include "text/tax.h"

namespace receipt {
namespace {

using text::cells;
using text::cut;
using text::left;
using text::right;
using text::shown;

// text on the left and figure on the right of one line, in cells, or the figure on a
// line of its own when both do not fit.
void both_ends(std::vector<receipt_line>& out, const std::string& text, const std::string& figure, int width) {
  if (cells(text) + 1 + cells(figure) <= width) {
    out.push_back({look::plain, left(text, width - cells(figure)) + figure});
    return;
  }
  out.push_back({look::plain, cut(text, width)});
  out.push_back({look::plain, right(figure, width)});
}

// The rule, the bill's lines, the rule and the items' count.
void bill_body(std::vector<receipt_line>& out, const journal::bill_record& b, int width) {
  auto plain = [&](std::string line) { out.push_back({look::plain, std::move(line)}); };
  const std::string rule(static_cast<std::size_t>(width), '-');
  plain(rule);
  std::int64_t items = 0;
  for (const journal::bill_line& l : b.lines) {
    // A discount is no item: its name and amount on one line, as the total's figures align.
    if (l.code == journal::discount_code) {
      both_ends(out, shown(l.name), text::cents_text(l.amount), width);
      continue;
    }
    // A name longer than the line goes on over the next lines, whole characters at a time.
    std::string name = shown(l.name);
    do {
      plain(cut(name, width));
      name = name.substr(cut(name, width).size());
    } while (!name.empty());
    both_ends(out, "  " + std::to_string(l.quantity) + " x " + text::cents_text(l.rate), text::cents_text(l.amount),
              width);
    items += l.quantity;
  }
  plain(rule);
  both_ends(out, "Items", std::to_string(items), width);
}

// text over as many lines as it takes, broken between words.
void wrapped(std::vector<receipt_line>& out, const std::string& text, int width) {
  std::string line;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find(' ', at);
    if (end == std::string::npos) end = text.size();
    std::string word = text.substr(at, end - at);
    at = end + 1;
    if (!line.empty() && cells(line) + 1 + cells(word) > width) {
      out.push_back({look::plain, line});
      line.clear();
    }
    if (!line.empty()) line += ' ';
    line = cut(line += word, width);
  }
  if (!line.empty()) out.push_back({look::plain, line});
}

// "13" for 1300, "12.5" for 1250: a rate in hundredths of a percent as people write it.
std::string percent_text(int rate) {
  std::string out = std::to_string(rate / 100);
  if (int part = rate % 100; part != 0) out += part % 10 == 0 ? "." + std::to_string(part / 10) : (part < 10 ? ".0" : ".") + std::to_string(part);
  return out;
}

}  // namespace

paper_time opened_in(const std::string& iso, const text::zone& zone, text::calendar calendar) {
  std::optional<std::int64_t> instant = text::instant_of(iso);
  if (!instant) return {shown(iso), "", shown(iso)};
  text::civil_time t = text::civil(zone, *instant);
  std::string hhmm = std::string(t.hour < 10 ? "0" : "") + std::to_string(t.hour) + ":" + (t.minute < 10 ? "0" : "") +
                     std::to_string(t.minute);
  std::optional<text::date> bs = text::bs_of(t.day);
  std::string bs_text = bs ? text::iso_text(*bs) : text::iso_text(t.day);
  if (calendar == text::calendar::bs) return {text::bs_with_ad(t.day), hhmm, bs_text};
  return {text::iso_text(t.day), hhmm, bs_text};
}

namespace {

// "KOT: 17, 18": the order slips the bill's lines went out on, over as many lines as they take.
void slips_of(std::vector<receipt_line>& out, const journal::bill_record& b, int width) {
  if (b.kots.empty()) return;
  std::string numbers = "KOT:";
  for (std::size_t i = 0; i < b.kots.size(); ++i) numbers += (i == 0 ? " " : ", ") + std::to_string(b.kots[i]);
  wrapped(out, numbers, width);
}

// The seller's head every tax document starts with, under its heading.
void seller_head(std::vector<receipt_line>& out, const receipt_style& style, const tax::tax_head& tax,
                 const std::string& heading, int width) {
  out.push_back({look::title, cut(shown(style.shop_name), width)});
  if (!tax.address.empty()) out.push_back({look::plain, cut(shown(tax.address), width)});
  out.push_back({look::plain, cut("PAN: " + tax.seller_pan, width)});
  out.push_back({look::bold, heading});
  if (style.view) out.push_back({look::bold, cut("VIEW ONLY, NOT PRINTED", width)});
  else if (style.copy > 0) out.push_back({look::bold, cut("COPY OF ORIGINAL - " + std::to_string(style.copy), width)});
  out.push_back({look::plain, ""});
}

void buyer_of(std::vector<receipt_line>& out, const journal::invoice& inv, int width) {
  if (inv.buyer_name.empty()) return;
  out.push_back({look::plain, cut("Buyer: " + shown(inv.buyer_name), width)});
  out.push_back({look::plain, cut("Buyer's PAN: " + shown(inv.buyer_pan), width)});
}

// The taxable amount and VAT inside total, the VAT refund of what was paid
// electronically, the total, and the total in words. vat is the invoice's rate
// as issued; refund the whole percent of the VAT given back, 0 for none.
void tax_foot(std::vector<receipt_line>& out, std::int64_t total, int vat, int width, std::int64_t electronic = 0,
              int refund = 0) {
  if (vat != 0) {
    text::vat_split split = text::split_vat(total, vat);
    both_ends(out, "Taxable", text::cents_text(split.taxable), width);
    both_ends(out, "VAT " + percent_text(vat) + "%", text::cents_text(split.vat), width);
    if (std::int64_t back = text::vat_refund(split.vat, electronic, total, refund); back != 0) {
      const std::string label = "VAT refund (electronic payment)";
      const std::string figure = "NRs. " + text::cents_text(back);
      if (cells(label) + 1 + cells(figure) <= width) out.push_back({look::plain, right(label + " " + figure, width)});
      else {
        out.push_back({look::plain, label});
        out.push_back({look::plain, right(figure, width)});
      }
    }
  }
  out.push_back({look::total, right("TOTAL  NRs. " + text::cents_text(total), width)});
  out.push_back({look::plain, ""});
  wrapped(out, text::amount_in_words(total), width);
}

// How the bill was paid, under its total: each method and amount, cash with
// what was tendered and the change, credit with whose account it went on.
// Nothing for a bill taken without the payment step.
void payments_of(std::vector<receipt_line>& out, const journal::bill_record& b, int width) {
  if (b.payments.empty()) return;
  out.push_back({look::plain, ""});
  for (const journal::payment& p : b.payments) {
    both_ends(out, "Paid by " + text::method_label(p.method), text::cents_text(p.amount), width);
    if (p.tendered) both_ends(out, "  Tendered", text::cents_text(*p.tendered), width);
    if (p.change) both_ends(out, "  Change", text::cents_text(*p.change), width);
    if (!p.customer.empty()) both_ends(out, "  Account", shown(p.customer), width);
  }
}

// What a phone reads off the paper to check the invoice: the seller, the
// number, its BS day, the buyer's PAN when recorded, the total and its VAT.
std::string qr_payload(const std::string& seller_pan, const std::string& number, const std::string& bs,
                       const journal::invoice& inv, std::int64_t total) {
  std::string out = "PAN:" + seller_pan + ";INV:" + number + ";DATE:" + bs;
  if (!inv.buyer_pan.empty()) out += ";BUYER_PAN:" + shown(inv.buyer_pan);
  return out + ";TOTAL:" + text::cents_text(total) + ";VAT:" + text::cents_text(text::split_vat(total, inv.vat).vat);
}

// The bill, its lines and total, as a tax invoice by Nepal's rules.
receipt_layout invoice_lines(const journal::bill_record& b, const journal::invoice& inv, const receipt_style& style,
                             const tax::tax_head& tax, int width) {
  receipt_layout r;
  r.width = width;
  std::vector<receipt_line>& out = r.lines;
  auto plain = [&](std::string line) { out.push_back({look::plain, std::move(line)}); };
  const std::string number = text::invoice_number(inv.outlet, inv.fiscal_year, inv.serial);
  const paper_time when = opened_in(b.opened, tax.zone, tax.calendar);
  seller_head(out, style, tax, inv.vat == 0 ? "INVOICE" : "TAX INVOICE", width);
  plain(cut("Invoice: " + shown(number), width));
  plain(cut("Date: " + when.date, width));
  both_ends(out, "Bill " + std::to_string(b.number), when.time, width);
  plain(cut("Operator: " + shown(b.operator_name), width));
  if (b.table) plain(cut("TABLE " + std::to_string(*b.table), width));
  slips_of(out, b, width);
  buyer_of(out, inv, width);
  if (b.status == journal::bill_status::interrupted) plain(cut("INTERRUPTED: the bill was never ended", width));
  bill_body(out, b, width);
  std::int64_t electronic = 0;
  for (const journal::payment& p : b.payments)
    if (text::electronic(p.method)) electronic += p.amount;
  tax_foot(out, b.total, inv.vat, width, electronic, tax.vat_refund);
  payments_of(out, b, width);
  if (inv.vat != 0 && b.total <= tax::buyer_needed_above && inv.buyer_name.empty()) plain("Abbreviated Tax Invoice");
  if (b.total > tax::buyer_needed_above && inv.buyer_name.empty()) {
    const std::string ask = "Buyer's name and PAN required above Rs 10,000";
    // Broken where it reads well: the amount stays whole.
    if (cells(ask) <= width) plain(ask);
    else {
      plain("Buyer's name and PAN required");
      plain("above Rs 10,000");
    }
  }
  r.qr = qr_payload(tax.seller_pan, number, when.bs, inv, b.total);
  return r;
}

}  // namespace

receipt_layout receipt_lines(const journal::bill_record& b, const receipt_style& style) {
  if (style.tax && b.invoice) return invoice_lines(b, *b.invoice, style, *style.tax, std::clamp(style.width, 32, 80));
  receipt_layout r;
  const int width = r.width = std::clamp(style.width, 32, 80);
  std::vector<receipt_line>& out = r.lines;
  auto plain = [&](std::string line) { out.push_back({look::plain, std::move(line)}); };
  out.push_back({look::title, cut(shown(style.shop_name), width)});
  plain("");
  const paper_time when = opened_in(b.opened, style.zone, style.calendar);
  both_ends(out, "Bill " + std::to_string(b.number), when.time.empty() ? when.date : when.date + " " + when.time, width);
  plain(cut("Operator: " + shown(b.operator_name), width));
  if (b.table) plain(cut("TABLE " + std::to_string(*b.table), width));
  slips_of(out, b, width);
  if (b.status == journal::bill_status::interrupted) plain(cut("INTERRUPTED: the bill was never ended", width));
  bill_body(out, b, width);
  out.push_back({look::total, right("TOTAL  NRs. " + text::cents_text(b.total), width)});
  payments_of(out, b, width);
  return r;
}

std::string plain_text(const receipt_layout& r) {
  std::string out;
  for (const receipt_line& l : r.lines) {
    if (l.look == look::title) out += std::string(static_cast<std::size_t>(std::max(0, (r.width - cells(l.text)) / 2)), ' ');
    out += l.text + "\n";
  }
  return out;
}

std::string receipt(const journal::bill_record& b, const receipt_style& style) {
  return plain_text(receipt_lines(b, style));
}

receipt_layout credit_note_lines(const journal::credit_record& n, const receipt_style& style, const tax::tax_head& tax) {
  receipt_layout r;
  const int width = r.width = std::clamp(style.width, 32, 80);
  std::vector<receipt_line>& out = r.lines;
  auto plain = [&](std::string line) { out.push_back({look::plain, std::move(line)}); };
  const paper_time when = opened_in(n.at, tax.zone, tax.calendar);
  seller_head(out, style, tax, "CREDIT NOTE", width);
  plain(cut("Credit note: " + shown(text::credit_note_number(n.outlet, n.fiscal_year, n.serial)), width));
  plain(cut("Date: " + when.date, width));
  both_ends(out, "Invoice: " + shown(text::invoice_number(n.original.outlet, n.original.fiscal_year, n.original.serial)),
            "Bill " + std::to_string(n.bill), width);
  plain(cut("Operator: " + shown(n.operator_name), width));
  buyer_of(out, n.original, width);
  wrapped(out, "Reason: " + shown(n.reason), width);
  // The items taken back, laid out as a bill's lines.
  journal::bill_record taken;
  for (const journal::credit_line& l : n.lines) taken.lines.push_back({0, l.code, l.name, l.rate, l.quantity, l.amount});
  bill_body(out, taken, width);
  tax_foot(out, n.total, n.original.vat, width);
  return r;
}

}  // namespace receipt
