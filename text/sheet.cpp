/*
 * Turns a sheet into CSV text, the head first and then one record for each row. The kind set when
 * a cell is made decides which of its fields is read and how it is written.
 */
#include "text/sheet.h"

#include "text/csv.h"
#include "text/numbers.h"

namespace text {

sheet_cell text_cell(std::string text) { return {sheet_cell::kind::text, std::move(text), 0}; }
sheet_cell whole_cell(std::int64_t n) { return {sheet_cell::kind::whole, {}, n}; }
sheet_cell money_cell(std::int64_t paisa) { return {sheet_cell::kind::money, {}, paisa}; }

std::string sheet_csv(const sheet& s) {
  std::string out = csv_row(s.head);
  for (const std::vector<sheet_cell>& row : s.rows) {
    std::vector<std::string> cells;
    cells.reserve(row.size());
    for (const sheet_cell& c : row) {
      switch (c.is) {
        // Only text is guarded; a guard would put an apostrophe before the minus of -3.05.
        case sheet_cell::kind::text: cells.push_back(csv_cell(c.text)); break;
        case sheet_cell::kind::whole: cells.push_back(std::to_string(c.number)); break;
        case sheet_cell::kind::money: cells.push_back(cents_text(c.number)); break;
      }
    }
    out += csv_row(cells);
  }
  return out;
}

}  // namespace text
