#include <optional>
#include <string>
#include <string_view>

#include "console/console.h"
#include "screens/screens.h"
#include "store/items.h"
#include "till/till.h"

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

// What the add screen says when the item could not be added.
std::string_view refusal_of(till::cause why) {
  switch (why) {
    case till::cause::done: return {};
    // Another counter added the code since it was checked.
    case till::cause::exists: return "Code Already Exists";
    case till::cause::unreadable: return unreadable_message;
    default: return "Item Not Saved";
  }
}

}  // namespace

std::string read_name(int note_x, int note_y) {
  // A name that does not fit is asked for again, never cut.
  std::string name = console::read_shown_text(store::max_name, [&] { console::put(note_x, note_y, name_too_long); });
  console::put(note_x, note_y, std::string(name_too_long.size(), ' '));
  return name;
}

std::string read_code() { return console::read_word(store::max_code); }

void add(const counter& at) {
  console::clear_screen();
  console::put(25, 25, "Enter New Record(Y/N)?");
  int key = console::getche();
  while (yes(key)) {
    console::clear_screen();
    std::optional<std::string> code = c_code(at.till.site());
    if (!code) return;
    store::record item{};
    store::set_field(item.code, *code);
    console::put(22, 28, "Enter Rate Of The Item:");
    item.rate = store::rate_from_cents(console::read_cents(store::max_rate_cents));
    console::put(22, 30, "Enter Quantity Of The Item:");
    item.quantity = console::read_int(store::min_quantity, store::max_quantity);
    console::put(22, 32, "Enter Name Of The Item:");
    store::set_field(item.name, read_name(name_note_x, name_note_y));
    till::result added = at.till.add(item);
    if (std::string_view refusal = refusal_of(added.what); !refusal.empty()) {
      console::put(not_saved_x, not_saved_y, refusal);
      console::wait_key();
    }
    console::put(22, 34, "Enter New Record(Y/N)?");
    key = console::getche();
  }
}

std::optional<std::string> c_code(const store::site& s) {
  for (;;) {
    window(20, 58, 23, 36);
    console::put(32, 18, " ADD ORDERS ");
    console::put(22, 25, "Enter New Code Of Item:");
    std::string code = console::read_word();
    // A code that cannot fit its field is refused like a taken one, never cut.
    store::cause found = code.size() > store::max_code ? store::cause::done : store::find(s, code).what;
    if (code.size() > store::max_code) {
      console::put(26, 30, "Code Is Too Long");
    } else if (found == store::cause::unreadable) {
      // Every code would look new: nothing is added until the file can be read.
      console::put(26, 30, unreadable_message);
      console::wait_key();
      return std::nullopt;
    } else if (found == store::cause::done) {
      console::put(26, 30, "Code Already Exists");
    } else {
      return code;
    }
    console::put(29, 32, "Enter Again");
    console::wait_key();
  }
}

}  // namespace screens
