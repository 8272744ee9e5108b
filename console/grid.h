#pragma once
// The console's cells: 80 columns, rows added as text reaches them. No I/O.
#include <array>
#include <string>
#include <vector>

namespace console {

inline constexpr int columns = 80;
// Rows are addressed by signed 16-bit positions, so the grid never grows past this.
inline constexpr int max_rows = 32767;

class grid {
 public:
  char32_t at(int x, int y) const;
  void set(int x, int y, char32_t c);
  int rows() const { return static_cast<int>(rows_.size()); }
  void clear() { rows_.clear(); }
  // The row as UTF-8 without its trailing blanks; rows never written are empty.
  std::string row_text(int y) const;

 private:
  std::vector<std::array<char32_t, columns>> rows_;
};

void append_utf8(std::string& out, char32_t c);

}  // namespace console
