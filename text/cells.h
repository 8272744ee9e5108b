#pragma once
// The screens' cell rule, for every text the program shows or prints: how
// many terminal cells a character takes, and what is shown as U+FFFD instead
// of reaching a terminal or a printer as it is.
#include <cstddef>
#include <string>
#include <string_view>

namespace text {

struct glyph {
  char32_t c = U' ';
  int width = 1;  // cells: 1 or 2, or 0 for a mark drawn in the cell before it
};

// What c is shown as on a UTF-8 terminal, and in how many cells, by wcwidth
// in the process's (UTF-8) LC_CTYPE: controls, format and bidi characters,
// separators, private-use and unassigned code points become replacement.
glyph glyph_of(char32_t c);

// Sets LC_CTYPE from the environment, or to C.UTF-8 when that is not a UTF-8
// locale, so that wcwidth answers for a command whose output is UTF-8 anyway.
void use_utf8_locale();

// bytes as they are shown: valid UTF-8 in which every character the rule
// replaces, every stray byte and a mark with nothing to join is U+FFFD.
std::string shown(std::string_view bytes);
// Whether shown(bytes) == bytes.
bool shown_as_is(std::string_view bytes);
// The cells shown(text) takes.
int cells(std::string_view text);
// The longest start of text, in whole characters, that takes at most width cells.
std::string cut(std::string_view text, int width);
// text padded with blanks to width cells, on the right or on the left.
std::string left(std::string_view text, int width);
std::string right(std::string_view text, int width);
// A table's column: as left or right, with at least one blank on its open
// side, so that a value that fills its width never runs into its neighbour.
std::string left_column(std::string_view text, int width);
std::string right_column(std::string_view text, int width);

// bytes with what would act on a terminal, hide or is not UTF-8 written as
// an escape: \n, \r, \t, \\, \xNN for a stray byte or an ASCII control,
// \u{hex} for any other character not shown as it is or a space that is not ' '.
std::string escaped(std::string_view bytes);
// A value from a file in a message: escaped, cut after its first shown_bytes
// bytes (marked ...), between double quotes.
std::string quoted(std::string_view value, std::size_t shown_bytes = 40);

}  // namespace text
