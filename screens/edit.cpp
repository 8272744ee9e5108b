#include <optional>
#include <string>
#include <string_view>

#include "console/console.h"
#include "console/window.h"
#include "screens/screens.h"
#include "store/items.h"

namespace screens {
namespace {

using store::item;

// Above the prompt: a short terminal shows the rows up to the cursor's.
constexpr int name_note_x = 30;
constexpr int name_note_y = 22;

void field_line(int y, std::string_view label, std::string_view text) {
  console::put(25, y, label);
  console::write_data(text);
}

void show(const store::record& r) {
  field_line(27, "name       = ", store::name_of(r));
  field_line(28, "code       = ", store::code_of(r));
  console::gotoxy(25, 29);
  console::print("rate       = %g", static_cast<double>(r.rate));
  console::gotoxy(25, 30);
  console::print("quantity   = %d", r.quantity);
}

void edit_records_frame(int right) {
  console::window(23, right, 20, 40);
  console::put(35, 18, "EDIT RECORDS");
}

// The record r with the one field of this choice replaced; false for any other choice.
bool change(int choice, store::record& r) {
  switch (choice) {
    case 1: {
      edit_records_frame(48);
      console::put(25, 24, " Enter New Name: ");
      return store::set_field(r.name, read_name(name_note_x, name_note_y));
    }
    case 2:
      edit_records_frame(65);
      console::gotoxy(25, 24);
      return store::set_field(r.code, c_code());
    case 3:
      edit_records_frame(65);
      console::put(25, 24, " Enter New Rate: ");
      r.rate = console::read_float();
      return true;
    case 4:
      edit_records_frame(65);
      console::put(25, 24, " Enter New Quantity: ");
      r.quantity = console::read_int();
      return true;
    default:
      return false;
  }
}

}  // namespace

void edit() {
  console::clear_screen();
  console::window(20, 63, 20, 46);
  console::put(35, 18, "EDIT ORDERS");
  console::put(25, 23, "Enter Item Code: ");
  std::string code = console::read_word();
  if (store::check(code) == 1) {
    console::put(32, 30, "Item Does Not Exist.");
    console::put(36, 32, "TRY AGAIN");
    console::getch();
    return;
  }
  store::record_file f = store::record_file::open(store::record_file::mode::update);
  // A file that cannot be updated is still read, so the edit reports the failed write.
  if (!f.is_open()) f = store::record_file::open(store::record_file::mode::scan);
  while (f.next(item)) {
    if (!store::has_code(item, code)) continue;
    show(item);
    console::put(25, 32, "Do You Want To Edit This Record?(y/n):");
    if (!yes(console::getche())) continue;
    console::put(25, 34, "1- Edit Name ");
    console::put(25, 35, "2- Edit Code ");
    console::put(25, 36, "3- Edit Rate ");
    console::put(25, 37, "4- Edit Quantity ");
    console::put(25, 39, " Enter Your Choice(1, 2, 3, 4) ");
    // The code entry scans into item, so the record being edited is kept apart.
    store::record changed = item;
    if (std::optional<int> choice = console::scan_int(); choice && change(*choice, changed)) {
      if (f.rewrite_last(changed)) {
        item = changed;
        console::put(27, 30, "--- Item Edited---");
      } else {
        console::put(27, 30, "-- Edit Not Saved --");
      }
    }
    break;
  }
  console::getch();
}

}  // namespace screens
