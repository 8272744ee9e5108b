// The program's own banner, on every screen that names the cafe, and the frames under it.
#include <string>

#include "console/console.h"
#include "console/window.h"
#include "screens/screens.h"

namespace screens {

void banner(std::string_view text, std::string_view mark) {
  std::string rule;
  for (int i = 0; i < 10; ++i) rule += mark;
  console::put(20, 10, rule + std::string(text) + rule);
}

void window(int left, int right, int top, int bottom) {
  console::clear_screen();
  banner(" WELCOME TO ZEM ", console::blocks(1));
  console::put(30, 11, "CAFETERIA ORDER SYSTEM");
  console::frame(left, right, top, bottom);
}

std::string open_by_code(const code_opening& o) {
  window(o.left, o.right, o.top, o.bottom);
  console::put(o.title_x, 18, o.title);
  console::put(o.prompt_x, o.prompt_y, "Enter Item Code: ");
  return read_code();
}

}  // namespace screens
