#pragma once
// The console's cells: 80 columns, rows added as text reaches them. No I/O.
#include <array>
#include <string>
#include <vector>

namespace console {

inline constexpr int columns = 80;
// Rows are addressed by signed 16-bit positions, so the grid never grows past this.
inline constexpr int max_rows = 32767;

// The right half of a wide character: beyond Unicode, so never sent.
inline constexpr char32_t continuation = 0x110000;

// One cell: a character and the marks drawn over it, unused slots 0.
struct cell {
  std::array<char32_t, 4> c{U' ', 0, 0, 0};
  char32_t base() const { return c[0]; }
  bool operator==(const cell&) const = default;
};

inline constexpr cell blank_cell{};

class grid {
 public:
  const cell& at(int x, int y) const;
  // Puts c at (x, y), in two cells when wide; a wide character cut in half by
  // it is blanked whole, as a terminal does.
  void set(int x, int y, char32_t c, bool wide = false);
  void set(int x, int y, const cell& c, bool wide = false);
  // Adds a mark to the character at (x, y); false when its cell has no room.
  bool add_mark(int x, int y, char32_t mark);
  int rows() const { return static_cast<int>(rows_.size()); }
  // Whether row y holds the cells other's row other_y holds; a row never written is blank.
  bool same_row(int y, const grid& other, int other_y) const;
  void clear() { rows_.clear(); }
  // The row as UTF-8 without its trailing blanks; rows never written are empty.
  std::string row_text(int y) const;

 private:
  cell& ref(int x, int y) { return rows_[static_cast<size_t>(y)][static_cast<size_t>(x)]; }
  // Blanks the other half of a wide character that has a half at (x, y).
  void split(int x, int y);
  std::vector<std::array<cell, columns>> rows_;
};

void append_utf8(std::string& out, char32_t c);
// The cell's character and marks as UTF-8; nothing for a continuation.
void append_utf8(std::string& out, const cell& c);

}  // namespace console
