#include "config/private_file.h"

#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "config/settings.h"

namespace config {
namespace {

// An open file descriptor, closed when done with.
struct descriptor {
  explicit descriptor(int opened) : fd(opened) {}
  ~descriptor() {
    if (fd >= 0) ::close(fd);
  }
  descriptor(const descriptor&) = delete;
  descriptor& operator=(const descriptor&) = delete;
  int fd;
};

}  // namespace

store::result<std::string> read_settings_file(const store::site& s) {
  const std::string path = s.path(settings_name);
  std::string text;
  auto refuse = [&](const std::string& why, store::cause what = store::cause::unreadable) {
    return store::failure{what, settings_name + ": " + why};
  };
  auto cannot_read = [&]() { return refuse(std::string("cannot be read: ") + strerror(errno)); };
  struct stat st{};
  // Looked at before it is opened, so that a FIFO or a device is never opened at all.
  if (::stat(path.c_str(), &st) != 0) {
    store::cause missing = errno == ENOENT ? store::cause::not_found : store::cause::unreadable;
    return refuse(std::string("cannot be read: ") + strerror(errno), missing);
  }
  if (!S_ISREG(st.st_mode)) return refuse("not a regular file");
  int fd;
  do fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) return cannot_read();
  descriptor file(fd);
  if (::fstat(fd, &st) != 0) return cannot_read();
  if (!S_ISREG(st.st_mode)) return refuse("not a regular file");
  // Whoever may change cafe.conf chooses the login and the command a receipt runs.
  if (st.st_uid != ::geteuid() && st.st_uid != 0)
    return refuse("belongs to another user (uid " + std::to_string(st.st_uid) + "); it must be yours or root's");
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
    return refuse("others may change it; make it private with chmod 600 " + settings_name);
  std::string too_large = "larger than 64 KiB, too large for a settings file";
  if (static_cast<std::uintmax_t>(st.st_size) > max_settings_size) return refuse(too_large);
  // One byte more than may be taken, to see a file that grew since.
  text.resize(max_settings_size + 1);
  size_t got = 0;
  while (got < text.size()) {
    ssize_t n = ::read(fd, text.data() + got, text.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return cannot_read();
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  if (got > max_settings_size) return refuse(too_large);
  text.resize(got);
  return text;
}

}  // namespace config
