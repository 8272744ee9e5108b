// Sets the login of the cafe program in the working directory's cafe.conf.
#include <signal.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>

#include "config/password.h"
#include "config/private_file.h"
#include "config/settings.h"
#include "config/write.h"
#include "posix/signals.h"
#include "tools/command_line.h"

namespace {

constexpr int exit_failed = 1;
constexpr int exit_usage = tools::exit_usage;

// The terminal's settings while a password is typed without echo.
termios echoing{};
termios quiet{};

// Interrupted at a password prompt: echo back on before the signal takes its course.
void on_signal(int sig) {
  tcsetattr(STDIN_FILENO, TCSANOW, &echoing);
  posix::take_default_action(sig);
  // Only a stop comes back here: quiet again for the rest of the password.
  signal(sig, on_signal);
  tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
}

constexpr int prompt_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP};

// Reads a line from the terminal without echo; from standard input when that
// is not a terminal, so that scripts can set a login.
bool read_secret(const char* prompt, std::string& out) {
  bool interactive = isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &echoing) == 0;
  if (interactive) {
    std::fprintf(stderr, "%s", prompt);
    quiet = echoing;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    quiet.c_lflag |= ECHONL;
    for (int sig : prompt_signals) signal(sig, on_signal);
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
  }
  bool ok = static_cast<bool>(std::getline(std::cin, out));
  if (interactive) {
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &echoing);
    for (int sig : prompt_signals) signal(sig, SIG_DFL);
  }
  return ok;
}

void wipe(std::string& s) { explicit_bzero(s.data(), s.size()); }

int set_login(const store::site& site, int argc, char** argv) {
  CLI::App app{"Sets the user and password the cafe program accepts, in ./cafe.conf."};
  tools::set_up(app, "cafe-passwd");
  std::string user;
  app.add_option("USER", user, "the user name (asked for when not given)");
  if (std::optional<int> status = tools::parse(app, argc, argv)) return *status;
  if (app.count("USER") == 0) {
    if (isatty(STDIN_FILENO)) std::fprintf(stderr, "User name: ");
    if (!std::getline(std::cin, user)) return exit_failed;
  }
  if (!config::sound_user(user)) {
    std::fprintf(stderr, "cafe-passwd: the user name must be one word of 1 to %zu printable bytes\n", config::max_user);
    return exit_usage;
  }
  // Read first, so that a file that would not be taken stops before any prompt,
  // and so that its other lines (comments, the shop's settings) are kept.
  store::result<std::string> existing = config::read_settings_file(site);
  if (!existing && existing.what != store::cause::not_found) {
    std::fprintf(stderr, "cafe-passwd: %s; nothing changed\n", existing.message.c_str());
    return exit_failed;
  }
  std::string password, again;
  if (!read_secret("New password: ", password) || !read_secret("Retype new password: ", again)) {
    std::fprintf(stderr, "cafe-passwd: no password given\n");
    return exit_failed;
  }
  bool same = password == again;
  wipe(again);
  if (!same) {
    wipe(password);
    std::fprintf(stderr, "cafe-passwd: the passwords differ; nothing changed\n");
    return exit_failed;
  }
  // The login reads at most this many keys and keeps one byte of each, so a
  // longer password, or one with other characters, could never be typed.
  bool typable = std::all_of(password.begin(), password.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
  if (password.empty() || password.size() > static_cast<size_t>(config::max_password) || !typable) {
    wipe(password);
    std::fprintf(stderr, "cafe-passwd: the password must be 1 to %d printable ASCII characters\n",
                 config::max_password);
    return exit_usage;
  }
  std::string hash = config::hash_password(password);
  wipe(password);
  std::string text = config::with_login(existing ? *existing : std::string(), {user, hash});
  // The other lines kept may be wrong; writing them would leave a file the program refuses.
  store::result<config::settings> parsed = config::parse_settings(text);
  if (!parsed && !hash.empty()) {
    std::fprintf(stderr, "cafe-passwd: %s: %s; nothing changed\n", config::settings_name.c_str(),
                 parsed.message.c_str());
    return exit_failed;
  }
  if (hash.empty() || !config::write_settings_file(site, text)) {
    std::fprintf(stderr, "cafe-passwd: cannot write %s: %s\n", config::settings_name.c_str(), strerror(errno));
    return exit_failed;
  }
  std::fprintf(stderr, "cafe-passwd: login set for user %s in %s\n", user.c_str(), config::settings_name.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    // The login is the working directory's.
    return set_login(store::site{}, argc, argv);
  } catch (const std::exception& e) {
    // Out of memory, most likely; cafe.conf is written in one step, so it is as it was.
    std::fprintf(stderr, "cafe-passwd: %s\n", e.what());
    return exit_failed;
  }
}
