#pragma once
// CSV cells as every command writes them (RFC 4180), with the formula guard
// that keeps a spreadsheet from running a cell of text.
#include <string>
#include <string_view>
#include <vector>

namespace text {

// A text a spreadsheet would run as a formula (it starts with =, +, -, @, a
// tab or a carriage return) gets a leading apostrophe; so does one that
// starts with an apostrophe an import would take away, so that
// unguard(guard(s)) == s for every byte string.
std::string guard(std::string_view text);
std::string unguard(std::string_view cell);

// One cell of text: guarded, then quoted when it holds a comma, a quote, a
// line break or a leading or trailing blank, its quotes doubled. A number the
// program writes itself is a cell as it is.
std::string csv_cell(std::string_view text);
// Cells already written, as one record ended with CRLF.
std::string csv_row(const std::vector<std::string>& cells);

}  // namespace text
