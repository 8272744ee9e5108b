#include <string>
#include <string_view>

#include "console/console.h"
#include "screens/screens.h"
#include "store/items.h"

namespace screens {
namespace {

constexpr int first_row = 26;

}  // namespace

void d_code() {
  dis_con();
  console::put(16, 20, "Enter Item Code: ");
  std::string code = console::read_word();
  store::lookup found = store::find(code);
  if (found.found) {
    store::item = *found.found;
    display(store::item, first_row, 1);
  } else {
    console::put(28, 30, found.unreadable ? unreadable_message : "No Item Found");
  }
  console::getch();
}

void d_rate() {
  dis_con();
  console::put(16, 20, "Enter Lower Range: ");
  float lower = console::read_float();
  console::put(16, 21, "Enter Upper Range: ");
  float upper = console::read_float();
  list_pages([&](const store::record& r) { return lower <= r.rate && r.rate <= upper; },
             "Press Any Key To See More.....", 28, 30, " No Item Found ");
}

void d_quan() {
  dis_con();
  console::put(16, 20, "Enter Lower Range: ");
  int lower = console::read_int();
  console::put(16, 21, "Enter Upper Range:");
  int upper = console::read_int();
  list_pages([&](const store::record& r) { return lower <= r.quantity && r.quantity <= upper; },
             "Press Any Key To See More......", 28, 30, " No Items Found.");
}

}  // namespace screens
