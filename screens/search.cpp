#include <string>
#include <string_view>

#include "console/console.h"
#include "screens/screens.h"
#include "store/items.h"

namespace screens {
namespace {

using store::item;

constexpr int first_row = 26;

// One line per match, a page at a time as the full listing pages: the first
// page holds 19 lines, every later one 20.
template <class Match>
void list_matches(Match match, std::string_view more, std::string_view none) {
  store::record_file f = store::record_file::open(store::record_file::mode::scan);
  int serial = 1;
  int row = first_row;
  while (f.next(item)) {
    if (!match(item)) continue;
    display(item, row, serial);
    ++row;
    if (++serial % 20 == 0) {
      console::put(27, 47, more);
      console::getch();
      dis_con();
      row = first_row;
    }
  }
  console::getch();
  if (serial == 1) console::put(28, 30, none);
  console::getch();
}

}  // namespace

void d_code() {
  dis_con();
  console::put(16, 20, "Enter Item Code: ");
  std::string code = console::read_word();
  store::record_file f = store::record_file::open(store::record_file::mode::scan);
  bool listed = false;
  while (!listed && f.next(item)) {
    if (!store::has_code(item, code)) continue;
    display(item, first_row, 1);
    listed = true;
  }
  if (!listed) console::put(28, 30, "No Item Found");
  console::getch();
}

void d_rate() {
  dis_con();
  console::put(16, 20, "Enter Lower Range: ");
  float lower = console::read_float();
  console::put(16, 21, "Enter Upper Range: ");
  float upper = console::read_float();
  list_matches([&](const store::record& r) { return lower <= r.rate && r.rate <= upper; },
               "Press Any Key To See More.....", " No Item Found ");
}

void d_quan() {
  dis_con();
  console::put(16, 20, "Enter Lower Range: ");
  int lower = console::read_int();
  console::put(16, 21, "Enter Upper Range:");
  int upper = console::read_int();
  list_matches([&](const store::record& r) { return lower <= r.quantity && r.quantity <= upper; },
               "Press Any Key To See More......", " No Items Found.");
}

}  // namespace screens
