#include <string>

#include "console/console.h"
#include "screens/screens.h"
#include "store/items.h"
#include "till/till.h"

namespace screens {

void del(const counter& at) {
  std::string code = open_by_code({23, 51, 25, 34, 29, "DELETE ORDERS", 27, 27});
  switch (at.till.remove(code).what) {
    // Said only once the new file has taken the old one's place.
    case till::cause::done: console::put(27, 29, "---Item Deleted---"); break;
    case till::cause::not_found:
      console::put(25, 29, "---Item Does Not Exist---");
      console::put(30, 31, "TRY AGAIN");
      break;
    case till::cause::unreadable: console::put(25, 29, unreadable_message); break;
    default: console::put(26, 29, "---Item Not Deleted---"); break;
  }
  console::wait_key();
}

}  // namespace screens
