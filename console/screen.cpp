#include "console/screen.h"

#include <algorithm>

#include "text/utf8.h"

namespace console {

void screen::next_row() {
  cursor_.x = 0;
  cursor_.y = std::min(cursor_.y + 1, max_rows - 1);
}

void screen::put(text::glyph g) {
  // A wide character never straddles the right edge: it goes on the next row.
  if (g.width == 2 && cursor_.x == columns - 1) next_row();
  grid_.set(cursor_.x, cursor_.y, g.c, g.width == 2);
  cursor_.x += g.width;
  if (cursor_.x >= columns) next_row();
}

void screen::write_decoded(std::string_view bytes, bool trusted) {
  point base{-1, -1};  // the cell that a mark joins: the last character written
  while (!bytes.empty()) {
    char32_t c = 0;
    bytes.remove_prefix(text::decode(bytes, c));
    if (trusted && c == U'\n') {
      next_row();
      base = {-1, -1};
      continue;
    }
    if (trusted && c == U'\t') {
      do put(glyph_of(U' '));
      while (cursor_.x % 8 != 0);
      base = {-1, -1};
      continue;
    }
    text::glyph g = glyph_of(c);
    if (g.width == 0) {
      // Marks past what a cell holds are dropped; one with no character to join is replaced.
      if (base.x >= 0) {
        grid_.add_mark(base.x, base.y, g.c);
        continue;
      }
      g = glyph_of(text::replacement);
    }
    if (g.width == 2 && cursor_.x == columns - 1) next_row();
    base = cursor_;
    put(g);
  }
}

void screen::write(std::string_view utf8) { write_decoded(utf8, true); }

void screen::write_data(std::string_view bytes) { write_decoded(bytes, false); }

void screen::move_to(int x, int y) {
  cursor_.x = std::clamp(x, 0, columns - 1);
  cursor_.y = std::clamp(y, 0, max_rows - 1);
}

void screen::clear() {
  grid_.clear();
  cursor_ = {};
}

int cell_width(std::string_view bytes) {
  if (current_charset() == charset::utf8) return text::cells(bytes);
  // Every character is one cell of its own, '?' for what ASCII lacks.
  int cells = 0;
  for (char32_t c = 0; !bytes.empty(); ++cells) bytes.remove_prefix(text::decode(bytes, c));
  return cells;
}

std::string right_aligned(std::string_view text, int width) {
  std::string out(static_cast<size_t>(std::max(0, width - cell_width(text))), ' ');
  out += text;
  return out;
}

}  // namespace console
