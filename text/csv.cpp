/*
 * Turns text into CSV cells and records and takes the formula guard off again. csv_cell guards
 * first and decides on quoting afterwards, so a reader undoes them in reverse: quotes first, then
 * unguard. csv_row only joins, so its cells must already be written.
 */
#include "text/csv.h"

namespace text {
namespace {

// The characters that start a formula in a spreadsheet.
constexpr std::string_view formula_starts = "=+-@\t\r";
constexpr char apostrophe = '\'';

bool starts_formula(std::string_view text) {
  return !text.empty() && formula_starts.find(text.front()) != std::string_view::npos;
}

// Whether an apostrophe at the front of text is a guard's.
bool guarded(std::string_view text) {
  // "'=1" counts as guarded, so guard makes it "''=1" and unguard gives "'=1" back; "'tis" and a
  // lone apostrophe pass through both unchanged.
  return text.size() > 1 && text.front() == apostrophe && (text[1] == apostrophe || starts_formula(text.substr(1)));
}

bool blank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

std::string guard(std::string_view text) {
  return starts_formula(text) || guarded(text) ? apostrophe + std::string(text) : std::string(text);
}

std::string unguard(std::string_view cell) { return std::string(guarded(cell) ? cell.substr(1) : cell); }

std::string csv_cell(std::string_view text) {
  std::string cell = guard(text);
  // Judged on the guarded cell: a leading tab now stands behind the apostrophe and needs no
  // quotes.
  bool quote = cell.find_first_of(",\"\r\n") != std::string::npos ||
               (!cell.empty() && (blank(cell.front()) || blank(cell.back())));
  if (!quote) return cell;
  std::string out = "\"";
  for (char c : cell) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

std::string csv_row(const std::vector<std::string>& cells) {
  std::string out;
  for (std::size_t i = 0; i < cells.size(); ++i) out += (i > 0 ? "," : "") + cells[i];
  return out + "\r\n";
}

}  // namespace text
