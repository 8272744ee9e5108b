#pragma once
// The one cell rule: how many terminal cells a code point takes, and what is
// shown in place of one that must not reach the terminal as it is.
#include <cstddef>
#include <string_view>

namespace console {

// The character set text is shown in: UTF-8, or plain ASCII for a terminal
// whose locale is anything else.
enum class charset { utf8, ascii };
// The character set of the locale's LC_CTYPE.
charset locale_charset();
void use_charset(charset c);
charset current_charset();

// Shown in place of anything that must not reach the terminal as it is.
inline constexpr char32_t replacement = U'\uFFFD';

struct glyph {
  char32_t c = U' ';
  int width = 1;  // cells: 1 or 2, or 0 for a mark drawn in the cell before it
};

// What c is shown as, and in how many cells.
glyph glyph_of(char32_t c);

// Decodes one UTF-8 character at the front of bytes (not empty): its length,
// with c set; a malformed sequence gives replacement and a length of one.
size_t decode(std::string_view bytes, char32_t& c);

}  // namespace console
