#pragma once
// The grid plus the cursor: text is written at the cursor, which advances,
// wraps at column 80 and goes to column 0 of the next row on a newline.
#include <string>
#include <string_view>

#include "console/grid.h"
#include "console/charset.h"

namespace console {

struct point {
  int x = 0;
  int y = 0;
};

class screen {
 public:
  // The program's own text: newline and tab act on the cursor.
  void write(std::string_view utf8);
  // Text from outside (the data file, the keyboard): every control is replaced.
  void write_data(std::string_view bytes);
  void move_to(int x, int y);
  void clear();
  point cursor() const { return cursor_; }
  const grid& cells() const { return grid_; }

 private:
  void put(text::glyph g);
  void next_row();
  void write_decoded(std::string_view bytes, bool trusted);
  grid grid_;
  point cursor_;
};

// Cells the text takes when written with write_data in the current character set.
int cell_width(std::string_view bytes);
// Text padded on the left to width cells, as "%*s" pads one-byte characters.
std::string right_aligned(std::string_view text, int width);

}  // namespace console
