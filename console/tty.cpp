#include "console/tty.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "posix/signals.h"

namespace console {
namespace {

// Everything the signal handlers touch: plain data, written only with signals blocked.
struct saved_state {
  termios original{};
  termios raw{};
  char restore[128] = {};
  size_t restore_length = 0;
  volatile sig_atomic_t raw_active = 0;
  volatile sig_atomic_t raw_wanted = 0;  // until the program puts the terminal back for good
  int wake[2] = {-1, -1};  // the handlers' way to wake a waiting read
};
saved_state state;

// Every signal whose default action ends the process: the terminal is put back first.
constexpr int ending_signals[] = {SIGTERM, SIGHUP,  SIGINT,  SIGQUIT, SIGUSR1,   SIGUSR2, SIGALRM, SIGXCPU,
                                  SIGXFSZ, SIGVTALRM, SIGPROF, SIGABRT, SIGSEGV, SIGBUS,  SIGFPE,  SIGILL,
                                  SIGTRAP, SIGSYS};

void block_signals(sigset_t& old) {
  sigset_t all;
  sigfillset(&all);
  sigprocmask(SIG_BLOCK, &all, &old);
}

void write_all(int fd, const char* data, size_t length) {
  while (length > 0) {
    ssize_t n = ::write(fd, data, length);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN) {
        pollfd p{fd, POLLOUT, 0};
        ::poll(&p, 1, 100);
        continue;
      }
      return;  // the terminal is gone; the next read finds out
    }
    data += n;
    length -= static_cast<size_t>(n);
  }
}

// Async-signal-safe: prebuilt bytes and tcsetattr only.
void emergency_restore() {
  if (!state.raw_active) return;
  state.raw_active = 0;
  write_all(STDOUT_FILENO, state.restore, state.restore_length);
  tcsetattr(STDIN_FILENO, TCSANOW, &state.original);
}

constexpr char woken_by_resize = 'w';
constexpr char woken_by_continue = 'c';

void wake_reader(char why) {
  int saved = errno;
  char c = why;
  [[maybe_unused]] ssize_t n = ::write(state.wake[1], &c, 1);
  errno = saved;
}

void on_signal(int sig);

bool in_foreground() { return tcgetpgrp(STDIN_FILENO) == getpgrp(); }

// Back from a stop: raw mode again and a full repaint, but only in the
// foreground. A job continued in the background stops again, as a job that
// wants its terminal does, so that the shell's fg continues it (an orphaned
// group, which cannot stop, leaves the terminal alone).
void resume() {
  if (!state.raw_wanted) return;
  if (!in_foreground()) posix::take_default_action(SIGTTOU);
  if (!in_foreground()) return;
  tcsetattr(STDIN_FILENO, TCSANOW, &state.raw);
  state.raw_active = 1;
  wake_reader(woken_by_continue);
}

void install(int sig) {
  struct sigaction sa{};
  sa.sa_handler = on_signal;
  sigfillset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(sig, &sa, nullptr);
}

void on_signal(int sig) {
  int saved = errno;
  switch (sig) {
    case SIGWINCH:
      wake_reader(woken_by_resize);
      break;
    case SIGCONT:
      resume();
      break;
    case SIGTSTP:
      emergency_restore();
      posix::take_default_action(SIGTSTP);  // stops here until continued
      install(SIGTSTP);
      // An orphaned process group is not stopped at all: carry on as after a stop.
      resume();
      break;
    default:
      emergency_restore();
      posix::take_default_action(sig);
      break;
  }
  errno = saved;
}

// Started in the background: nothing is read, changed or drawn until the
// shell brings the job to the foreground. Refused, with the reason, when that
// can never come: the terminal is not this process's controlling terminal
// (setsid, su -c), or it went away while the program waited.
text::result<> wait_for_foreground() {
  for (;;) {
    pid_t owner = tcgetpgrp(STDIN_FILENO);
    if (owner < 0) {
      // No hangup signal would ever reach a process the terminal does not control.
      return text::failure<>{text::cause::failed,
                             errno == ENOTTY ? "standard input is a terminal, but not this process's controlling terminal"
                                             : "the terminal went away"};
    }
    if (owner == getpgrp()) return {};
    posix::take_default_action(SIGTTOU);
    if (in_foreground()) return {};
    // An orphaned group is not stopped: wait, but no longer than the terminal lasts.
    pollfd hangup{STDIN_FILENO, 0, 0};
    if (::poll(&hangup, 1, 100) > 0 && (hangup.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
      return text::failure<>{text::cause::failed, "the terminal went away"};
    }
  }
}

}  // namespace

text::result<std::unique_ptr<tty>> tty::open() {
  auto refused = [](std::string why) { return text::failure<>{text::cause::failed, std::move(why)}; };
  if (!isatty(STDIN_FILENO)) {
    return refused("standard input is not a terminal");
  }
  if (text::result<> foreground = wait_for_foreground(); !foreground) return foreground.fault();
  if (tcgetattr(STDIN_FILENO, &state.original) != 0) {
    return refused(std::string("cannot read the terminal's settings: ") + std::strerror(errno));
  }
  if (state.wake[0] < 0 && pipe2(state.wake, O_CLOEXEC | O_NONBLOCK) != 0) {
    return refused(std::string("cannot create a pipe: ") + std::strerror(errno));
  }
  state.raw = state.original;
  // Every key, Ctrl-C and Ctrl-Z among them, reaches the program as a byte.
  state.raw.c_iflag &= ~static_cast<tcflag_t>(BRKINT | ICRNL | INPCK | ISTRIP | IXON | INLCR | IGNCR);
  state.raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  state.raw.c_cflag |= CS8;
  state.raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | IEXTEN | ISIG);
  state.raw.c_cc[VMIN] = 1;
  state.raw.c_cc[VTIME] = 0;

  std::unique_ptr<tty> t(new tty());
  sigset_t old;
  block_signals(old);
  for (int sig : ending_signals) install(sig);
  install(SIGTSTP);
  install(SIGCONT);
  install(SIGWINCH);
  signal(SIGPIPE, SIG_IGN);
  if (tcsetattr(STDIN_FILENO, TCSAFLUSH, &state.raw) == 0) {
    state.raw_active = 1;
    state.raw_wanted = 1;
  }
  sigprocmask(SIG_SETMASK, &old, nullptr);
  if (!state.raw_active) {
    return refused(std::string("cannot set up the terminal: ") + std::strerror(errno));
  }
  return t;
}

tty::~tty() { restore(); }

void tty::restore() {
  sigset_t old;
  block_signals(old);
  state.raw_wanted = 0;
  emergency_restore();
  sigprocmask(SIG_SETMASK, &old, nullptr);
}

void tty::set_restore_sequence(std::string_view bytes) {
  sigset_t old;
  block_signals(old);
  state.restore_length = std::min(bytes.size(), sizeof state.restore);
  std::memcpy(state.restore, bytes.data(), state.restore_length);
  sigprocmask(SIG_SETMASK, &old, nullptr);
}

input tty::read_byte(int timeout_ms) {
  for (;;) {
    if (input_at_ < input_end_) return input::of(input_[input_at_++], input_read_at_ms_);
    pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {state.wake[0], POLLIN, 0}};
    int ready = ::poll(fds, 2, timeout_ms);
    if (ready == 0) return input::timed_out();
    if (ready < 0) {
      if (errno == EINTR) continue;
      return input::ended();
    }
    if (fds[1].revents & POLLIN) {
      char drain[64];
      bool continued = false;
      for (ssize_t n; (n = ::read(state.wake[0], drain, sizeof drain)) > 0;)
        continued = continued || std::memchr(drain, woken_by_continue, static_cast<size_t>(n)) != nullptr;
      return {continued ? input::kind::continued : input::kind::resized};
    }
    if (fds[0].revents == 0) continue;
    ssize_t n = ::read(STDIN_FILENO, input_, sizeof input_);
    if (n > 0) {
      input_at_ = 0;
      input_end_ = static_cast<size_t>(n);
      input_read_at_ms_ = std::chrono::duration_cast<std::chrono::milliseconds>(
                              std::chrono::steady_clock::now().time_since_epoch()).count();
    } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
      return input::ended();  // end of input or a hung-up terminal
    }
  }
}

void tty::write(std::string_view bytes) { write_all(STDOUT_FILENO, bytes.data(), bytes.size()); }

terminal_size tty::size() {
  winsize ws{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0 || ws.ws_row == 0) {
    if (ioctl(STDIN_FILENO, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0 || ws.ws_row == 0) return {};
  }
  return {ws.ws_col, ws.ws_row};
}

void tty::input_ended() {
  restore();
  std::exit(exit_terminal_lost);
}

}  // namespace console
