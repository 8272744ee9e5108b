#pragma once
// The terminal's character set, and what a code point is drawn as on it by
// the cell rule of text/.
#include "text/cells.h"

namespace console {

// The character set text is shown in: UTF-8, or plain ASCII for a terminal
// whose locale is anything else.
enum class charset { utf8, ascii };
// The character set of the locale's LC_CTYPE.
charset locale_charset();
void use_charset(charset c);
charset current_charset();

// What c is drawn as in the current character set, and in how many cells.
text::glyph glyph_of(char32_t c);

}  // namespace console
