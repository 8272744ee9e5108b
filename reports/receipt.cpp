#include "reports/receipt.h"

#include <algorithm>

#include "text/cells.h"
#include "text/numbers.h"

namespace reports {
namespace {

using text::cells;
using text::cut;
using text::left;
using text::right;
using text::shown;

// "2026-12-23T14:05:02+05:45" as a customer reads it: "2026-12-23 14:05".
std::string date_and_time(const std::string& iso) {
  if (iso.size() < 16) return iso;
  return iso.substr(0, 10) + " " + iso.substr(11, 5);
}

// text on the left and figure on the right of one line, in cells, or the figure on a
// line of its own when both do not fit.
std::string both_ends(const std::string& text, const std::string& figure, int width) {
  if (cells(text) + 1 + cells(figure) <= width) return left(text, width - cells(figure)) + figure + "\n";
  return cut(text, width) + "\n" + right(figure, width) + "\n";
}

}  // namespace

std::string receipt(const journal::bill_record& b, const receipt_style& style) {
  const int width = std::clamp(style.width, 32, 80);
  const std::string rule(static_cast<std::size_t>(width), '-');
  std::string out;
  std::string shop = cut(shown(style.shop_name), width);
  out += std::string(static_cast<std::size_t>((width - cells(shop)) / 2), ' ') + shop + "\n\n";
  out += both_ends("Bill " + std::to_string(b.number), shown(date_and_time(b.opened)), width);
  out += cut("Operator: " + shown(b.operator_name), width) + "\n";
  if (b.status == journal::bill_status::interrupted) out += cut("INTERRUPTED: the bill was never ended", width) + "\n";
  out += rule + "\n";
  std::int64_t items = 0;
  for (const journal::bill_line& l : b.lines) {
    // A name longer than the line goes on over the next lines, whole characters at a time.
    std::string name = shown(l.name);
    do {
      out += cut(name, width) + "\n";
      name = name.substr(cut(name, width).size());
    } while (!name.empty());
    out += both_ends("  " + std::to_string(l.quantity) + " x " + text::cents_text(l.rate),
                     text::cents_text(l.amount), width);
    items += l.quantity;
  }
  out += rule + "\n";
  out += both_ends("Items", std::to_string(items), width);
  out += right("TOTAL  NRs. " + text::cents_text(b.total), width) + "\n";
  return out;
}

}  // namespace reports
