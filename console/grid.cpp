/*
 * Stores the screen's text as rows of cells and turns it back into UTF-8. Writing through set adds
 * the rows it needs, while reads beyond them yield blanks. A wide character fills two cells, the
 * second holding continuation, so set calls split on each cell before overwriting it, lest a lone
 * half remain.
 */
#include "console/grid.h"

#include <cstring>
#include <type_traits>

namespace console {

// The reference may point into rows_, so a set that adds rows can leave it dangling.
const cell& grid::at(int x, int y) const {
  if (x < 0 || x >= columns || y < 0 || y >= rows()) return blank_cell;
  return rows_[static_cast<size_t>(y)][static_cast<size_t>(x)];
}

bool grid::same_row(int y, const grid& other, int other_y) const {
  static const std::array<cell, columns> blank_row = [] {
    std::array<cell, columns> row;
    row.fill(blank_cell);
    return row;
  }();
  auto row_of = [](const grid& g, int at) -> const std::array<cell, columns>& {
    return at >= 0 && at < g.rows() ? g.rows_[static_cast<size_t>(at)] : blank_row;
  };
  // Cells without padding compare as their bytes, a whole row in one go.
  static_assert(std::has_unique_object_representations_v<cell>);
  return std::memcmp(row_of(*this, y).data(), row_of(other, other_y).data(), sizeof(blank_row)) == 0;
}

// Needs x and y in range, since ref checks nothing. With a wide character at columns 4 and 5, a
// write at 5 blanks 4, and a write at 4 blanks 5.
void grid::split(int x, int y) {
  if (ref(x, y).base() == continuation) {
    if (x > 0) ref(x - 1, y) = blank_cell;
    ref(x, y) = blank_cell;
  } else if (x + 1 < columns && ref(x + 1, y).base() == continuation) {
    ref(x + 1, y) = blank_cell;
  }
}

void grid::set(int x, int y, char32_t c, bool wide) {
  cell one;
  one.c[0] = c;
  set(x, y, one, wide);
}

void grid::set(int x, int y, const cell& c, bool wide) {
  // A wide character at column 79 is dropped, having no cell for its right half.
  if (x < 0 || x >= columns || y < 0 || y >= max_rows || (wide && x + 1 >= columns)) return;
  if (y >= rows()) {
    std::array<cell, columns> blank;
    blank.fill(blank_cell);
    rows_.resize(static_cast<size_t>(y) + 1, blank);
  }
  split(x, y);
  // Another wide character may start here: one at 5 and 6 loses its half at 6 when a wide one goes
  // to 4.
  if (wide) split(x + 1, y);
  ref(x, y) = c;
  if (wide) {
    cell tail;
    tail.c[0] = continuation;
    ref(x + 1, y) = tail;
  }
}

bool grid::add_mark(int x, int y, char32_t mark) {
  if (x < 0 || x >= columns || y < 0 || y >= rows()) return false;
  // A mark aimed at a right half joins the left one, because append_utf8 skips continuation cells.
  cell& target = ref(x, y).base() == continuation && x > 0 ? ref(x - 1, y) : ref(x, y);
  // Slot 0 is the base character, so three marks fit.
  for (size_t i = 1; i < target.c.size(); ++i) {
    if (target.c[i] == 0) {
      target.c[i] = mark;
      return true;
    }
  }
  return false;
}

std::string grid::row_text(int y) const {
  std::string out;
  int last = columns - 1;
  while (last >= 0 && at(last, y) == blank_cell) --last;
  for (int x = 0; x <= last; ++x) append_utf8(out, at(x, y));
  return out;
}

void append_utf8(std::string& out, const cell& c) {
  if (c.base() == continuation) return;
  for (char32_t part : c.c) {
    if (part == 0) break;
    append_utf8(out, part);
  }
}

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    // U+00E9 becomes 0xC3 0xA9.
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace console
