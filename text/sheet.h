#pragma once
// A table of typed cells, written as CSV or handed to a spreadsheet, so that
// both forms of a register come from the same rows.
#include <cstdint>
#include <string>
#include <vector>

namespace text {

struct sheet_cell {
  enum class kind { text, whole, money };
  kind is = kind::text;
  std::string text;         // as it is shown, for kind::text
  std::int64_t number = 0;  // a count, or paisa for kind::money
};
sheet_cell text_cell(std::string text);
sheet_cell whole_cell(std::int64_t n);
sheet_cell money_cell(std::int64_t paisa);

struct sheet {
  std::string name;  // the spreadsheet's tab
  std::vector<std::string> head;
  std::vector<std::vector<sheet_cell>> rows;
};

// Its head and rows as CSV: text guarded and quoted, numbers as they are, money in rupees with two decimals.
std::string sheet_csv(const sheet& s);

}  // namespace text
