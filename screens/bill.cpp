#include <cstdint>
#include <limits>
#include <string>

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
void blank_entry() {
  for (int y = first_entry_row; y <= last_entry_row; ++y)
    console::put(0, y, std::string(console::columns, ' '));
}

// The stock after the order, when it is still a quantity the record can hold.
bool lower_stock(store::record& r, int ordered) {
  std::int64_t left = std::int64_t{r.quantity} - ordered;
  if (left < std::numeric_limits<std::int32_t>::min() || left > std::numeric_limits<std::int32_t>::max())
    return false;
  r.quantity = static_cast<std::int32_t>(left);
  return true;
}

// The bill's entries, lines and total, with the data file open for update.
void take_orders() {
  store::record_file f = store::record_file::open(store::record_file::mode::update);
  // A file that cannot be updated is still read, so a billed item reports the failed write.
  if (!f.is_open()) f = store::record_file::open(store::record_file::mode::scan);
  console::clear_screen();
  dbill();
  console::put(26, 15, "Enter  \"end\" to finish input");
  int row = first_line_row;
  int serial = 1;
  float sum = 0;
  for (;;) {
    blank_entry();
    console::put(25, 18, "Enter Item Code:");
    std::string code = console::read_word();
    if (code == "end") break;
    console::put(25, 19, "Enter Quantity:");
    int ordered = console::read_int();
    f.rewind();
    while (f.next(item)) {
      if (!store::has_code(item, code)) continue;
      float total = item.rate * static_cast<float>(ordered);
      // The line is printed only once the lowered stock is on disk.
      if (!lower_stock(item, ordered) || !f.rewrite_last(item)) {
        console::put(refusal_x, refusal_y, "Stock Not Updated");
        console::getch();
        break;
      }
      console::gotoxy(11, row);
      console::print("%4d", serial);
      console::write_data(console::right_aligned(store::name_of(item), 9));
      console::print("%13d%15.2f%13.2f", ordered, static_cast<double>(item.rate), static_cast<double>(total));
      sum += total;
      row += 2;
      ++serial;
      break;
    }
  }
  if (sum != 0) {
    console::gotoxy(30, row + 5);
    console::print("TOTAL AMOUNT = NRs. %6.2f", static_cast<double>(sum));
  }
}

}  // namespace

void dbill() {
  std::string rule(10, '-');
  console::put(20, 10, rule + " ZEM " + rule + "\n\n");
  console::put(30, 11, "CAFE");
  console::put(32, 25, "CUSTOMER'S BILL");
  console::put(13, 27, "SN.   Item Name     Quantity     Rate          Total");
}

void bill() {
  take_orders();
  console::getch();
}

}  // namespace screens
