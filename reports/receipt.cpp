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
void both_ends(std::vector<receipt_line>& out, const std::string& text, const std::string& figure, int width) {
  if (cells(text) + 1 + cells(figure) <= width) {
    out.push_back({look::plain, left(text, width - cells(figure)) + figure});
    return;
  }
  out.push_back({look::plain, cut(text, width)});
  out.push_back({look::plain, right(figure, width)});
}

}  // namespace

receipt_layout receipt_lines(const journal::bill_record& b, const receipt_style& style) {
  receipt_layout r;
  const int width = r.width = std::clamp(style.width, 32, 80);
  std::vector<receipt_line>& out = r.lines;
  auto plain = [&](std::string line) { out.push_back({look::plain, std::move(line)}); };
  const std::string rule(static_cast<std::size_t>(width), '-');
  out.push_back({look::title, cut(shown(style.shop_name), width)});
  plain("");
  both_ends(out, "Bill " + std::to_string(b.number), shown(date_and_time(b.opened)), width);
  plain(cut("Operator: " + shown(b.operator_name), width));
  if (b.status == journal::bill_status::interrupted) plain(cut("INTERRUPTED: the bill was never ended", width));
  plain(rule);
  std::int64_t items = 0;
  for (const journal::bill_line& l : b.lines) {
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
  out.push_back({look::total, right("TOTAL  NRs. " + text::cents_text(b.total), width)});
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

}  // namespace reports
