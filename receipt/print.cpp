#include "receipt/print.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <string>

extern char** environ;

namespace receipt {


namespace {

long long now_ms() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// The child starts clean: default signal actions, nothing blocked, and only
// the pipe and /dev/null as its standard files.
bool spawn(const store::site& s, const std::vector<std::string>& command, int input, pid_t& child) {
  posix_spawn_file_actions_t files;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&files);
  posix_spawnattr_init(&attributes);
  posix_spawn_file_actions_adddup2(&files, input, STDIN_FILENO);
  posix_spawn_file_actions_addopen(&files, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&files, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  // Run in the cafe's directory, as the program itself is.
  if (s.dir != ".") posix_spawn_file_actions_addchdir_np(&files, s.dir.c_str());
  sigset_t all;
  sigset_t none;
  sigfillset(&all);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  std::vector<char*> argv;
  argv.reserve(command.size() + 1);
  for (const std::string& a : command) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  int rc = posix_spawnp(&child, argv[0], &files, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&files);
  posix_spawnattr_destroy(&attributes);
  return rc == 0;
}

// Writes text to fd until it is all written, the reader is gone or the deadline passes.
bool feed(int fd, std::string_view text, long long deadline) {
  while (!text.empty()) {
    int left = static_cast<int>(deadline - now_ms());
    pollfd p{fd, POLLOUT, 0};
    if (left <= 0 || poll(&p, 1, left) <= 0) return false;
    ssize_t n = write(fd, text.data(), text.size());
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// The child's exit status once it ends, stopping it at the deadline; -1 when it did not exit.
int wait_for(pid_t child, long long deadline) {
  int status = 0;
  for (;;) {
    pid_t done = waitpid(child, &status, WNOHANG);
    if (done == child) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (done < 0 && errno != EINTR) return -1;
    if (now_ms() >= deadline) {
      kill(child, SIGKILL);
      while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
      }
      return -1;
    }
    timespec pause{0, 20'000'000L};
    nanosleep(&pause, nullptr);
  }
}

}  // namespace

bool print_with(const store::site& s, const std::vector<std::string>& command, std::string_view text) {
  if (command.empty() || command.front().empty()) return false;
  int pipe_ends[2];
  if (pipe2(pipe_ends, O_CLOEXEC) != 0) return false;
  pid_t child = -1;
  bool started = spawn(s, command, pipe_ends[0], child);
  close(pipe_ends[0]);
  if (!started) {
    close(pipe_ends[1]);
    return false;
  }
  const long long deadline = now_ms() + s.print_timeout_ms;
  // A reader that quits early gives EPIPE here, never a signal that ends us.
  sigset_t pipe_signal;
  sigset_t before;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_signal, &before);
  fcntl(pipe_ends[1], F_SETFL, O_NONBLOCK);
  bool fed = feed(pipe_ends[1], text, deadline);
  close(pipe_ends[1]);
  // Take back a SIGPIPE our write raised, so unblocking does not deliver it.
  timespec no_wait{0, 0};
  while (sigtimedwait(&pipe_signal, nullptr, &no_wait) > 0) {
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  int status = wait_for(child, deadline);
  return fed && status == 0;
}

store::result<> print_slip(const store::site& s, std::string_view station,
                           const std::optional<std::vector<std::string>>& command, std::string_view bytes) {
  if (command && print_with(s, *command, bytes)) return {};
  return store::failure{store::cause::not_saved, "Order Slip Not Printed: " + std::string(station)};
}

}  // namespace receipt
