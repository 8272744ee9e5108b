#include "receipt/slip.h"

#include <algorithm>
#include <cctype>

#include "text/cells.h"

namespace receipt {

namespace {
// A dish's lines start with its quantity in this many cells; its name and note go on after it.
constexpr int quantity_cells = 4;
}  // namespace

receipt_layout slip_lines(const journal::kot& k, const receipt_style& style) {
  receipt_layout r;
  const int width = r.width = std::clamp(style.width, 32, 80);
  std::vector<receipt_line>& out = r.lines;
  auto plain = [&](std::string line) { out.push_back({look::plain, std::move(line)}); };
  if (k.voids) out.push_back({look::title, "VOID"});
  std::string station = k.station;
  std::transform(station.begin(), station.end(), station.begin(), [](unsigned char c) { return std::toupper(c); });
  out.push_back({look::title, station});
  if (style.copy > 0) out.push_back({look::bold, "COPY"});
  out.push_back({look::total, "KOT " + std::to_string(k.number)});
  out.push_back({look::total, "TABLE " + std::to_string(k.table)});
  plain(text::cut("Operator: " + text::shown(k.operator_name), width));
  const paper_time when = opened_in(k.at, style.zone, style.calendar);
  plain(text::cut(when.time.empty() ? when.date : when.date + " " + when.time, width));
  const std::string rule(static_cast<std::size_t>(width), '-');
  plain(rule);
  const std::string indent(static_cast<std::size_t>(quantity_cells), ' ');
  // Name and note go on over the next lines, whole characters at a time, under the name.
  auto under_quantity = [&](std::string first, std::string text) {
    do {
      std::string part = text::cut(text, width - quantity_cells);
      if (part.empty()) break;
      plain(first + part);
      text = text.substr(part.size());
      first = indent;
    } while (!text.empty());
  };
  for (const journal::kot_line& l : k.lines) {
    under_quantity(text::left(std::to_string(l.quantity), quantity_cells), text::shown(l.name));
    if (!l.note.empty()) under_quantity(indent, text::shown(l.note));
  }
  plain(rule);
  return r;
}

}  // namespace receipt
