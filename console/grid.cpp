#include "console/grid.h"

namespace console {

char32_t grid::at(int x, int y) const {
  if (x < 0 || x >= columns || y < 0 || y >= rows()) return U' ';
  return rows_[static_cast<size_t>(y)][static_cast<size_t>(x)];
}

void grid::set(int x, int y, char32_t c) {
  if (x < 0 || x >= columns || y < 0 || y >= max_rows) return;
  if (y >= rows()) {
    std::array<char32_t, columns> blank;
    blank.fill(U' ');
    rows_.resize(static_cast<size_t>(y) + 1, blank);
  }
  rows_[static_cast<size_t>(y)][static_cast<size_t>(x)] = c;
}

std::string grid::row_text(int y) const {
  std::string out;
  int last = columns - 1;
  while (last >= 0 && at(last, y) == U' ') --last;
  for (int x = 0; x <= last; ++x) append_utf8(out, at(x, y));
  return out;
}

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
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
