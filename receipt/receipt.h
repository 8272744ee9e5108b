#pragma once
// A bill's receipt: lines with a look each, written out as plain text here and
// as ESC/POS by printer/escpos.h.
#include <optional>
#include <string>
#include <vector>

#include "journal/journal.h"
#include "tax/head.h"
#include "text/calendar.h"
#include "text/zone.h"

namespace receipt {

struct receipt_style {
  std::string shop_name = "ZEM CAFE";
  int width = 42;  // cells, 32 to 80
  // Set when the receipts are tax invoices; a bill without an invoice prints as a receipt still.
  std::optional<tax::tax_head> tax{};
  // Which print of an invoice this is: 0 the original, k its k-th copy.
  std::int64_t copy = 0;
  // Only looked at (on a terminal, as a preview): said so, and no print of it counted.
  bool view = false;
  // The shop's clock and calendar for a receipt's time; an invoice takes its tax head's.
  text::calendar calendar = text::calendar::ad;
  text::zone zone{};  // unnamed: the system's
};

// How a printer that can emphasise shows a line; plain text shows them all alike.
enum class look {
  plain,
  title,  // centred, double size and bold
  total,  // double height
  bold,
};

struct receipt_line {
  receipt::look look = look::plain;
  std::string text;  // shown text, at most the receipt's width in cells; a title is not padded
};

struct receipt_layout {
  int width = 42;
  std::vector<receipt_line> lines;
  // What the printer draws as a QR code after the lines; nothing on a plain receipt. On an invoice,
  // KEY:value fields joined by ';': PAN, INV, DATE (BS), BUYER_PAN when recorded, TOTAL and VAT.
  std::optional<std::string> qr{};
};

// A stored time as paper shows it, by the shop's calendar and clock.
struct paper_time {
  std::string date;  // "2083-09-10 BS (2026-12-25)" or "2026-12-25"
  std::string time;  // "14:05"; empty for a text that names no instant
  std::string bs;    // "2083-09-10", or the AD date outside the BS table
};
paper_time opened_in(const std::string& iso, const text::zone& zone, text::calendar calendar);

// The receipt in the bill's own figures: every line is at most style.width cells.
receipt_layout receipt_lines(const journal::bill_record& b, const receipt_style& style);
// A credit note as a tax invoice's counterpart: the seller, the original invoice, the reason and what was taken back.
receipt_layout credit_note_lines(const journal::credit_record& n, const receipt_style& style, const tax::tax_head& tax);
// The layout as plain text, a title centred with blanks.
std::string plain_text(const receipt_layout& r);
// plain_text(receipt_lines(b, style)).
std::string receipt(const journal::bill_record& b, const receipt_style& style);

}  // namespace receipt
