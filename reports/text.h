#pragma once
// Text as the reports write it: names and codes from the files made safe to
// print, columns padded by characters, and RFC 4180 rows.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace reports {

// The code point of the well-formed UTF-8 sequence at the start of bytes,
// and its length; 0 when the bytes there are not one.
std::size_t decode_utf8(std::string_view bytes, char32_t& c);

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

// One CSV field: quoted when it holds a comma, a quote, a line break or a
// leading or trailing blank, its quotes doubled.
std::string csv_field(std::string_view text);
// One CSV record of such fields, ended with CRLF.
std::string csv_row(const std::vector<std::string>& fields);

}  // namespace reports
