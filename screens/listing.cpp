#include <cstdint>
#include <optional>

#include "console/console.h"
#include "screens/screens.h"
#include "store/items.h"
#include "text/numbers.h"

namespace screens {
namespace {

// Escape or q at a pause ends a listing: a long file need not be paged through.
bool leaves_listing(int key) { return key == console::key_escape || key == 'q' || key == 'Q'; }

}  // namespace

void d_all(const counter& at) {
  dis_con();
  list_pages(at.till.site(), {}, "Press Any Key To See More...........", 24, 30, "-- No Order Found --");
}

void list_pages(const store::site& s, const store::match& which, std::string_view more, int none_x, int none_y,
                std::string_view none) {
  constexpr int first_row = 26;
  int serial = 1;
  int row = first_row;
  // A page at a time, so that no lock is held while the pause waits for a key.
  std::int64_t from = 0;
  for (;;) {
    bool page_full = false;
    store::result<store::scan_end> end = store::scan(
        s, from,
        [&](const store::record& r) {
          display(r, row, serial);
          ++row;
          // The first page holds 19 lines, every later one 20.
          page_full = ++serial % 20 == 0;
          return !page_full;
        },
        which);
    if (!end) {
      // Not a false "nothing found": the operator is told the file could not be read.
      console::wait_key();
      console::put(none_x, none_y, unreadable_message);
      console::wait_key();
      return;
    }
    if (!page_full) break;
    from = end->next;
    console::put(27, 47, more);
    if (leaves_listing(console::wait_key())) return;
    dis_con();
    row = first_row;
  }
  if (leaves_listing(console::wait_key())) return;
  if (serial == 1) console::put(none_x, none_y, none);
  console::wait_key();
}

void dis_con() {
  console::clear_screen();
  banner(" ZEM ", console::blocks(1));
  console::put(30, 11, " CAFE");
  console::put(32, 17, "DISPLAYING ALL ORDERS");
  console::put(18, 23, "SN.   Item Name   Item Code      Rate     Quantity");
}

void display(const store::record& r, int row, int serial) {
  console::gotoxy(16, row);
  console::print("%4d", serial);
  console::write_data(console::right_aligned(store::name_of(r), 9));
  console::write_data(console::right_aligned(store::code_of(r), 12));
  std::optional<std::int64_t> cents = store::rate_cents(r);
  console::write(console::right_aligned(cents ? text::cents_text(*cents) : no_rate_text, 14));
  console::print("%11d", r.quantity);
}

}  // namespace screens
