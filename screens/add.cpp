#include <string>

#include "console/console.h"
#include "console/window.h"
#include "screens/screens.h"
#include "store/items.h"

namespace screens {
namespace {

constexpr std::string_view name_too_long = "Name Is Too Long";
// Above the name prompt, so that a short terminal, which shows the rows up to
// the cursor's, shows it too.
constexpr int name_note_x = 30;
constexpr int name_note_y = 31;
// Below the last prompt, where the cursor stands once it is written.
constexpr int not_saved_x = 30;
constexpr int not_saved_y = 33;

}  // namespace

std::string read_name(int note_x, int note_y) {
  // A name that does not fit is asked for again, never cut.
  std::string name = console::read_word(store::max_name, [&] { console::put(note_x, note_y, name_too_long); });
  console::put(note_x, note_y, std::string(name_too_long.size(), ' '));
  return name;
}

void add() {
  console::clear_screen();
  console::put(25, 25, "Enter New Record(Y/N)?");
  int key = console::getche();
  while (yes(key)) {
    console::clear_screen();
    store::set_field(store::item.code, c_code());
    console::put(22, 28, "Enter Rate Of The Item:");
    store::item.rate = console::read_float();
    console::put(22, 30, "Enter Quantity Of The Item:");
    store::item.quantity = console::read_int();
    console::put(22, 32, "Enter Name Of The Item:");
    store::set_field(store::item.name, read_name(name_note_x, name_note_y));
    if (!store::append_record(store::item)) {
      console::put(not_saved_x, not_saved_y, "Item Not Saved");
      console::getch();
    }
    console::put(22, 34, "Enter New Record(Y/N)?");
    key = console::getche();
  }
}

std::string c_code() {
  for (;;) {
    console::window(20, 58, 23, 36);
    console::put(32, 18, " ADD ORDERS ");
    console::put(22, 25, "Enter New Code Of Item:");
    std::string code = console::read_rest();
    // A code that cannot fit its field is refused like a taken one, never cut.
    if (code.size() > store::max_code) {
      console::put(26, 30, "Code Is Too Long");
    } else if (store::check(code) == 0) {
      console::put(26, 30, "Code Already Exists");
    } else {
      return code;
    }
    console::put(29, 32, "Enter Again");
    console::getch();
  }
}

}  // namespace screens
