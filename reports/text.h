#pragma once
// Text as the reports write it: names and codes from the files made safe to
// print, columns padded by characters, and RFC 4180 rows.
#include <string>
#include <string_view>
#include <vector>

namespace reports {

// bytes as valid UTF-8 in which nothing can act on a terminal or a printer:
// control, format and bidi characters and invalid bytes become U+FFFD.
std::string shown(std::string_view bytes);
// The characters of shown text, each taken as one column.
int columns(std::string_view text);
// The first width characters of text.
std::string cut(std::string_view text, int width);
// text padded with blanks to width columns, on the right or on the left.
std::string left(std::string_view text, int width);
std::string right(std::string_view text, int width);

// One CSV record ended with CRLF; a field is quoted when it holds a comma, a
// quote or a line break, and its quotes doubled.
std::string csv_row(const std::vector<std::string>& fields);

}  // namespace reports
