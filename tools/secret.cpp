#include "tools/secret.h"

#include <signal.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>

#include "posix/signals.h"

namespace tools {
namespace {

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

}  // namespace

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

}  // namespace tools
