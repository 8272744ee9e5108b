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

// A bound of the field as typed: a rate in cents, or a quantity.
std::int64_t read_bound(store::match::field on) {
  if (on == store::match::field::rate) return console::read_cents(store::max_rate_cents);
  return console::read_int(INT_MIN, INT_MAX);
}

// The rate and quantity searches: two bounds of one field, then the items within them.
void range_search(const store::site& s, store::match::field on, std::string_view upper_prompt,
                  std::string_view more, std::string_view none) {
  dis_con();
  console::put(16, 20, "Enter Lower Range: ");
  std::int64_t lower = read_bound(on);
  console::put(16, 21, upper_prompt);
  std::int64_t upper = read_bound(on);
  // Rate bounds are rates as the add screen stores them, so a stored rate equal to one is in range.
  store::match which = on == store::match::field::rate
                           ? store::match::rate_between(store::rate_from_cents(lower), store::rate_from_cents(upper))
                           : store::match::quantity_between(static_cast<std::int32_t>(lower),
                                                            static_cast<std::int32_t>(upper));
  list_pages(s, which, more, 28, 30, none);
}

}  // namespace

void d_code(const counter& at) {
  dis_con();
  console::put(16, 20, "Enter Item Code: ");
  std::string code = read_code();
  store::result<store::record> found = store::find(at.till.site(), code);
  if (found) {
    display(*found, first_row, 1);
  } else {
    console::put(28, 30, found == store::cause::unreadable ? unreadable_message : "No Item Found");
  }
  console::wait_key();
}

void d_rate(const counter& at) {
  range_search(at.till.site(), store::match::field::rate, "Enter Upper Range: ", "Press Any Key To See More.....",
               " No Item Found ");
}

void d_quan(const counter& at) {
  range_search(at.till.site(), store::match::field::quantity, "Enter Upper Range:", "Press Any Key To See More......",
               " No Items Found.");
}

}  // namespace screens
