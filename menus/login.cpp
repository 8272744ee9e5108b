#include "menus/login.h"

#include <optional>
#include <vector>

#include "config/staff.h"
#include "console/console.h"

namespace menus {

std::optional<config::user> login(const config::settings& expected, const attempt_log& log) {
  const std::vector<config::user> users = config::users(expected);
  for (int attempt = 0; attempt < max_attempts; ++attempt) {
    console::write("\n  " + console::blocks(17) + "  LOGIN FORM  " + console::blocks(17) + "   ");
    console::write(" \n\n                  ENTER USERNAME:-");
    // The whole line is the name: one that is no user's is a failed attempt.
    std::string user = console::read_text();
    console::write(" \n\n                  ENTER PASSWORD:-");
    console::secret password;
    console::read_secret(password, static_cast<size_t>(max_password));
    // A hash is checked whatever the name, so the time taken tells nothing.
    std::optional<config::user> who = config::user_matching(users, user, password.text.data());
    // An attempt that cannot be logged lets no one in.
    if (log && !log(user, who ? &*who : nullptr)) return std::nullopt;
    if (who) {
      console::write("  \n\n\n       WELCOME TO CAFETERIA ORDER SYSTEM !!!! LOGIN IS SUCCESSFUL");
      console::write("\n\n\n\t\t\t\tPress any key to continue...");
      console::wait_key();
      console::clear_screen();
      return who;
    }
    console::write("\n        SORRY !!!!  LOGIN IS UNSUCESSFUL");
    console::wait_key();
  }
  console::write("\nSorry you have entered the wrong username and password for four times!!!");
  console::wait_key();
  console::clear_screen();
  return std::nullopt;
}

}  // namespace menus
