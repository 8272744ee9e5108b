#include <climits>
#include <cstdint>
#include <optional>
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
  std::string code = read_code();
  store::lookup found = store::find(code);
  if (found.found) {
    store::item = *found.found;
    display(store::item, first_row, 1);
  } else {
    console::put(28, 30, found.unreadable ? unreadable_message : "No Item Found");
  }
  console::wait_key();
}

void d_rate() {
  dis_con();
  console::put(16, 20, "Enter Lower Range: ");
  std::int64_t lower = console::read_cents(store::max_rate_cents);
  console::put(16, 21, "Enter Upper Range: ");
  std::int64_t upper = console::read_cents(store::max_rate_cents);
  // The bounds are rates as the add screen stores them, so a stored rate equal to one is in range.
  list_pages(store::match::rate_between(store::rate_from_cents(lower), store::rate_from_cents(upper)),
             "Press Any Key To See More.....", 28, 30, " No Item Found ");
}

void d_quan() {
  dis_con();
  console::put(16, 20, "Enter Lower Range: ");
  int lower = console::read_int(INT_MIN, INT_MAX);
  console::put(16, 21, "Enter Upper Range:");
  int upper = console::read_int(INT_MIN, INT_MAX);
  list_pages(store::match::quantity_between(lower, upper), "Press Any Key To See More......", 28, 30,
             " No Items Found.");
}

}  // namespace screens
