#include <algorithm>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

#include "console/console.h"
#include "screens/screens.h"
#include "store/items.h"
#include "till/till.h"
#include "text/numbers.h"

namespace screens {
namespace {

// Above the prompt: a short terminal shows the rows up to the cursor's.
constexpr int name_note_x = 30;
constexpr int name_note_y = 22;

void field_line(int y, std::string_view label, std::string_view text) {
  console::put(25, y, label);
  console::write_data(text);
}

// The rate as %g shows a price (2.5, 10), but exact to the cent at any size.
std::string short_rate(const store::record& r) {
  std::optional<std::int64_t> cents = store::rate_cents(r);
  if (!cents) return std::string(no_rate_text);
  std::string text = text::cents_text(*cents);
  text.erase(text.find_last_not_of('0') + 1);
  if (text.back() == '.') text.pop_back();
  return text;
}

void show(const store::record& r) {
  field_line(27, "name       = ", store::name_of(r));
  field_line(28, "code       = ", store::code_of(r));
  field_line(29, "rate       = ", short_rate(r));
  console::gotoxy(25, 30);
  console::print("quantity   = %d", r.quantity);
}

void edit_records_frame(int right) {
  window(23, right, 20, 40);
  console::put(35, 18, "EDIT RECORDS");
}

// The one field of this choice, asked for on its own frame; false for any
// other choice, or when the new code cannot be asked for.
bool ask_change(const store::site& s, int choice, store::record& r) {
  switch (choice) {
    case 1: {
      edit_records_frame(48);
      console::put(25, 24, " Enter New Name: ");
      return store::set_field(r.name, read_name(name_note_x, name_note_y));
    }
    case 2: {
      // The code entry clears the screen for a frame of its own.
      std::optional<std::string> code = c_code(s);
      return code && store::set_field(r.code, *code);
    }
    case 3:
      edit_records_frame(65);
      console::put(25, 24, " Enter New Rate: ");
      r.rate = store::rate_from_cents(console::read_cents(store::max_rate_cents));
      return true;
    case 4:
      edit_records_frame(65);
      console::put(25, 24, " Enter New Quantity: ");
      r.quantity = console::read_int(store::min_quantity, store::max_quantity);
      return true;
    default:
      return false;
  }
}

// The record on disk now with only the field of this choice taken from typed,
// so a sale made at another counter meanwhile is kept.
store::record with_choice(int choice, store::record now, const store::record& typed) {
  switch (choice) {
    case 1: std::copy(std::begin(typed.name), std::end(typed.name), now.name); break;
    case 2: std::copy(std::begin(typed.code), std::end(typed.code), now.code); break;
    case 3: now.rate = typed.rate; break;
    default: now.quantity = typed.quantity; break;
  }
  return now;
}

std::string_view result_message(till::cause why) {
  switch (why) {
    case till::cause::done: return "--- Item Edited---";
    // Deleted at another counter while this screen was open.
    case till::cause::not_found: return "Item Does Not Exist.";
    // Taken by another counter since the code entry checked it.
    case till::cause::exists: return "Code Already Exists";
    case till::cause::unreadable: return unreadable_message;
    default: return "-- Edit Not Saved --";
  }
}

}  // namespace

void edit(const counter& at) {
  std::string code = open_by_code({20, 63, 20, 46, 35, "EDIT ORDERS", 25, 23});
  store::result<store::record> found = store::find(at.till.site(), code);
  if (found == store::cause::unreadable) {
    console::put(32, 30, unreadable_message);
    console::wait_key();
    return;
  }
  if (!found) {
    console::put(32, 30, "Item Does Not Exist.");
    console::put(36, 32, "TRY AGAIN");
    console::wait_key();
    return;
  }
  const store::record& item = *found;
  show(item);
  console::put(25, 32, "Do You Want To Edit This Record?(y/n):");
  if (yes(console::getche())) {
    console::put(25, 34, "1- Edit Name ");
    console::put(25, 35, "2- Edit Code ");
    console::put(25, 36, "3- Edit Rate ");
    console::put(25, 37, "4- Edit Quantity ");
    console::put(25, 39, " Enter Your Choice(1, 2, 3, 4) ");
    // What is typed, kept apart: the save takes only its one field onto the record as it stands then.
    store::record typed = item;
    if (std::optional<int> choice = console::scan_int(); choice && ask_change(at.till.site(), *choice, typed)) {
      store::result<store::record> edited = at.till.edit(
          code, [&](const store::record& now) { return with_choice(*choice, now, typed); });
      console::put(27, 30, result_message(edited.what));
    }
  }
  console::wait_key();
}

}  // namespace screens
