#pragma once
// Text from the journal or the data file on a web page: shown by the cell
// rule first, so a bidi or other format character is U+FFFD as on a screen,
// then escaped, so nothing of it is markup in HTML or in SVG.
#include <string>
#include <string_view>

namespace text {

std::string html(std::string_view bytes);

}  // namespace text
