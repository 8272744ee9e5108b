// The cafe counter program: log in, then work from the menus until "Exit".
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <variant>

#include "console/console.h"
#include "config/settings.h"
#include "console/terminfo.h"
#include "console/tty.h"
#include "journal/journal.h"
#include "menus/login.h"
#include "menus/menus.h"

namespace {
constexpr int exit_ok = 0;
constexpr int exit_login_refused = 1;
constexpr int exit_cannot_start = 2;
}  // namespace

int main() {
  // Frames and text in the locale's character set: UTF-8, or plain ASCII.
  std::setlocale(LC_CTYPE, "");
  if (std::string why = console::unusable_terminal(std::getenv("TERM")); !why.empty()) {
    std::fprintf(stderr, "cafe: %s\n", why.c_str());
    return exit_cannot_start;
  }
  auto loaded = config::load_settings(config::settings_file);
  if (auto* error = std::get_if<std::string>(&loaded)) {
    std::fprintf(stderr, "cafe: %s\n", error->c_str());
    return exit_cannot_start;
  }
  const config::settings& settings = *std::get_if<config::settings>(&loaded);
  std::string error;
  // A journal this program must not write would refuse every change: say so before the login.
  if (!journal::usable(error)) {
    std::fprintf(stderr, "cafe: %s\n", error.c_str());
    return exit_cannot_start;
  }
  journal::settle_before_changes();
  std::unique_ptr<console::tty> terminal = console::tty::open(error);
  if (!terminal) {
    std::fprintf(stderr, "cafe: %s\n", error.c_str());
    return exit_cannot_start;
  }
  console::attach(*terminal);
  bool logged_in = menus::login(settings);
  if (logged_in) menus::run_menus(
      {settings.expected_user, {settings.shop_name, settings.receipt_width}, settings.receipt_command,
       settings.low_stock});
  console::detach();
  terminal->restore();
  return logged_in ? exit_ok : exit_login_refused;
}
