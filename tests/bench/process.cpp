// Running another program as the benchmark's child, timed, with its peak
// memory. A child's peak counts the heap its parent had when it was started,
// so every command is started by a helper forked while the benchmark was small.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>

#include "tests/bench/bench.h"

extern char** environ;

namespace bench {
namespace {

int requests = -1;  // to the helper: a length, then the directory, input, output and arguments, each ended by a NUL
int replies = -1;   // from the helper: a process_run

bool read_all(int fd, void* to, size_t size) {
  auto* at = static_cast<char*>(to);
  while (size > 0) {
    ssize_t n = ::read(fd, at, size);
    if (n <= 0) return false;
    at += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

process_run spawn(const std::vector<std::string>& fields) {
  const std::string& dir = fields[0];
  const std::string& in = fields[1];
  const std::string& out = fields[2];
  std::vector<char*> args;
  for (size_t i = 3; i < fields.size(); ++i) args.push_back(const_cast<char*>(fields[i].c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addchdir_np(&files, dir.c_str());
  posix_spawn_file_actions_addopen(&files, 0, in.empty() ? "/dev/null" : in.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&files, 1, out.empty() ? "/dev/null" : out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  process_run run;
  auto start = std::chrono::steady_clock::now();
  pid_t pid = -1;
  int spawned = posix_spawnp(&pid, args[0], &files, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&files);
  if (spawned != 0) return run;
  rusage usage{};
  int status = 0;
  // wait4 gives this child's own peak, not the largest of every child so far.
  if (::wait4(pid, &status, 0, &usage) != pid) return run;
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.peak_kib = usage.ru_maxrss;
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

[[noreturn]] void serve(int from, int to) {
  std::uint32_t size = 0;
  while (read_all(from, &size, sizeof size)) {
    std::string message(size, '\0');
    if (!read_all(from, message.data(), size)) break;
    std::vector<std::string> fields;
    for (size_t at = 0; at < message.size();) {
      size_t end = message.find('\0', at);
      fields.push_back(message.substr(at, end - at));
      at = end + 1;
    }
    process_run run = spawn(fields);
    if (::write(to, &run, sizeof run) != static_cast<ssize_t>(sizeof run)) break;
  }
  _exit(0);
}

}  // namespace

void start_process_helper() {
  int ask[2], answer[2];
  if (::pipe2(ask, O_CLOEXEC) != 0 || ::pipe2(answer, O_CLOEXEC) != 0) fail("cannot make the helper's pipes");
  pid_t pid = ::fork();
  if (pid < 0) fail("cannot fork the helper");
  if (pid == 0) {
    ::close(ask[1]);
    ::close(answer[0]);
    serve(ask[0], answer[1]);
  }
  ::close(ask[0]);
  ::close(answer[1]);
  requests = ask[1];
  replies = answer[0];
}

process_run run_process(const std::vector<std::string>& argv, const std::string& in, const std::string& out,
                        const std::string& dir) {
  std::string message = std::filesystem::absolute(dir.empty() ? "." : dir).string();
  for (const std::string* field : {&in, &out}) message.append(1, '\0').append(*field);
  for (const std::string& a : argv) message.append(1, '\0').append(a);
  message.append(1, '\0');
  auto size = static_cast<std::uint32_t>(message.size());
  process_run run;
  if (::write(requests, &size, sizeof size) != static_cast<ssize_t>(sizeof size) ||
      ::write(requests, message.data(), size) != static_cast<ssize_t>(size) || !read_all(replies, &run, sizeof run))
    fail("the helper that starts commands is gone");
  return run;
}

}  // namespace bench
