#pragma once
// How far a long step is, on standard error: the counter before its screen
// starts and every companion command say it alike.
#include <unistd.h>

#include <cstdio>
#include <string>

namespace posix {

// "prefix: what: 45%". On a terminal each figure is written over the one before
// and the line ends at 100; elsewhere (a log) only each tenth gets a line.
inline void progress_on_stderr(const std::string& prefix, const std::string& what, int percent) {
  static const bool terminal = ::isatty(STDERR_FILENO) == 1;
  if (terminal) {
    std::fprintf(stderr, "\r%s: %s: %d%%%s", prefix.c_str(), what.c_str(), percent, percent == 100 ? "\n" : "");
  } else if (percent % 10 == 0) {
    std::fprintf(stderr, "%s: %s: %d%%\n", prefix.c_str(), what.c_str(), percent);
  }
  std::fflush(stderr);
}

}  // namespace posix
