#pragma once
// Lets a caught signal take its course: the console's terminal restore and cafe-passwd's
// echo both need it, and neither may depend on the other's folder.
#include <signal.h>

namespace posix {

// From a signal handler: lets sig do what it does by default (end or stop the
// process); returns only after a stop, once continued.
inline void take_default_action(int sig) {
  signal(sig, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(sig);
}

}  // namespace posix
