#include <string>

#include "console/console.h"
#include "journal/journal.h"
#include "screens/screens.h"
#include "store/items.h"

namespace screens {

void del(const counter& at) {
  std::string code = open_by_code({23, 51, 25, 34, 29, "DELETE ORDERS", 27, 27});
  store::outcome removed = journal::with_move(at.operator_name, journal::reason::deleted,
                                              [&](const store::change_hooks& h) { return store::remove(code, &h); });
  switch (removed) {
    // Said only once the new file has taken the old one's place.
    case store::outcome::done: console::put(27, 29, "---Item Deleted---"); break;
    case store::outcome::not_found:
      console::put(25, 29, "---Item Does Not Exist---");
      console::put(30, 31, "TRY AGAIN");
      break;
    case store::outcome::unreadable: console::put(25, 29, unreadable_message); break;
    default: console::put(26, 29, "---Item Not Deleted---"); break;
  }
  console::wait_key();
}

}  // namespace screens
