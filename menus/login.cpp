#include "menus/login.h"

#include <string.h>

#include <array>

#include "console/console.h"

namespace menus {
namespace {

// Holds the typed password and wipes it when done.
struct secret {
  ~secret() { explicit_bzero(text.data(), text.size()); }
  std::array<char, max_password + 1> text{};  // always NUL-terminated
  size_t length = 0;
};

void read_password(secret& password) {
  while (password.length < static_cast<size_t>(max_password)) {
    int key = console::getch();
    if (key == console::key_enter) break;
    password.text[password.length++] = static_cast<char>(key);
    console::write("*");
  }
}

}  // namespace

bool login(const config::settings& expected) {
  for (int attempt = 0; attempt < max_attempts; ++attempt) {
    console::write("\n  " + console::blocks(17) + "  LOGIN FORM  " + console::blocks(17) + "   ");
    console::write(" \n\n                  ENTER USERNAME:-");
    std::string user = console::read_word();
    console::write(" \n\n                  ENTER PASSWORD:-");
    secret password;
    read_password(password);
    bool user_ok = user == expected.expected_user;
    // The hash is checked whatever the name, so the time taken tells nothing.
    bool password_ok = config::password_matches(password.text.data(), expected.password_hash);
    if (user_ok && password_ok) {
      console::write("  \n\n\n       WELCOME TO CAFETERIA ORDER SYSTEM !!!! LOGIN IS SUCCESSFUL");
      console::write("\n\n\n\t\t\t\tPress any key to continue...");
      console::getch();
      console::clear_screen();
      return true;
    }
    console::write("\n        SORRY !!!!  LOGIN IS UNSUCESSFUL");
    console::getch();
  }
  console::write("\nSorry you have entered the wrong username and password for four times!!!");
  console::getch();
  console::clear_screen();
  return false;
}

}  // namespace menus
