#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "console/console.h"
#include "screens/screens.h"
#include "store/items.h"

namespace screens {
namespace {

using store::item;

constexpr int first_line_row = 29;
// Rows 18 and 19 hold the prompts, a long entry can wrap onto row 20, and a
// refused line says so on row 21.
constexpr int first_entry_row = 18;
constexpr int last_entry_row = 21;
constexpr int refusal_x = 25;
constexpr int refusal_y = 21;

// Clears the entry rows whole, so no part of a longer earlier entry stays.
void blank_rows(int first, int last) {
  for (int y = first; y <= last; ++y) console::put(0, y, std::string(console::columns, ' '));
}

// The stock after the order, when it is still a quantity the listing's column holds.
bool lower_stock(store::record& r, int ordered) {
  std::int64_t left = std::int64_t{r.quantity} - ordered;
  if (left < quantity_min || left > quantity_max) return false;
  r.quantity = static_cast<std::int32_t>(left);
  return true;
}

// Money right-aligned in width columns, as "%*.2f" shows it.
std::string money(std::int64_t cents, int width) {
  std::string text = store::cents_text(cents);
  return std::string(static_cast<size_t>(std::max(0, width - static_cast<int>(text.size()))), ' ') + text;
}

void refuse(std::string_view why) {
  console::put(refusal_x, refusal_y, why);
  console::wait_key();
}

// The bill's entries, lines and total.
void take_orders() {
  console::clear_screen();
  dbill();
  console::put(26, 15, "Enter  \"end\" to finish input");
  int row = first_line_row;
  int serial = 1;
  std::int64_t sum = 0;
  bool note_shown = false;
  for (;;) {
    // A note that needs no key stays in sight until the next code is typed.
    blank_rows(first_entry_row, note_shown ? refusal_y - 1 : last_entry_row);
    console::put(25, 18, "Enter Item Code:");
    std::string code = read_code();
    if (note_shown) blank_rows(refusal_y, refusal_y);
    note_shown = false;
    if (code == "end") break;
    console::put(25, 19, "Enter Quantity:");
    int ordered = console::read_int(quantity_min, quantity_max);
    // The stock is lowered from what the file holds now, whatever another counter did meanwhile.
    bool no_rate = false;
    bool overflow = false;
    store::outcome result = store::update(
        code,
        [&](const store::record& now) -> std::optional<store::record> {
          store::record lowered = now;
          no_rate = !store::rate_cents(now);
          overflow = !no_rate && !lower_stock(lowered, ordered);
          if (no_rate || overflow) return std::nullopt;
          return lowered;
        },
        nullptr, &item);
    if (result == store::outcome::not_found) {
      // Blanked with the entry rows at the next entry.
      console::put(refusal_x, refusal_y, "Item Not Found");
      note_shown = true;
      continue;
    }
    if (result == store::outcome::unreadable) {
      refuse(unreadable_message);
      continue;
    }
    if (no_rate) {
      refuse("Item Has No Valid Rate");
      continue;
    }
    // The line is printed only once the lowered stock is on disk.
    if (result != store::outcome::done) {
      refuse("Stock Not Updated");
      continue;
    }
    std::int64_t total = *store::rate_cents(item) * ordered;
    console::gotoxy(11, row);
    console::print("%4d", serial);
    console::write_data(console::right_aligned(store::name_of(item), 9));
    console::print("%13d", ordered);
    console::write(money(*store::rate_cents(item), 15) + money(total, 13));
    sum += total;
    row += 2;
    ++serial;
  }
  if (sum != 0) {
    console::gotoxy(30, row + 5);
    console::write("TOTAL AMOUNT = NRs. " + money(sum, 6));
  }
}

}  // namespace

void dbill() {
  banner(" ZEM ", "-");
  console::put(30, 11, "CAFE");
  console::put(32, 25, "CUSTOMER'S BILL");
  console::put(13, 27, "SN.   Item Name     Quantity     Rate          Total");
}

void bill() {
  take_orders();
  console::wait_key();
}

}  // namespace screens
