#include "config/private_file.h"

#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "config/settings.h"
#include "text/cells.h"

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

// How private a file must be: whose it may be, what mode, how large.
struct privacy {
  bool root_may_own;
  bool exactly_0600;  // else only group and others may not write it
  std::size_t max_size;
  std::string too_large;
};

// The bytes of the file name in the site, taken only as private as p says.
store::result<std::string> read_private(const store::site& s, const std::string& name, const privacy& p) {
  const std::string path = s.path(name);
  std::string text;
  auto refuse = [&](const std::string& why, store::cause what = store::cause::unreadable) {
    return store::failure{what, name + ": " + why};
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
  if (st.st_uid != ::geteuid() && (!p.root_may_own || st.st_uid != 0))
    return refuse("belongs to another user (uid " + std::to_string(st.st_uid) + "); it must be yours" +
                  (p.root_may_own ? " or root's" : ""));
  if (p.exactly_0600 && (st.st_mode & 07777) != 0600)
    return refuse("others may read or change it; make it private with chmod 600 " + name);
  if (!p.exactly_0600 && (st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
    return refuse("others may change it; make it private with chmod 600 " + name);
  if (static_cast<std::uintmax_t>(st.st_size) > p.max_size) return refuse(p.too_large);
  // One byte more than may be taken, to see a file that grew since.
  text.resize(p.max_size + 1);
  size_t got = 0;
  while (got < text.size()) {
    ssize_t n = ::read(fd, text.data() + got, text.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return cannot_read();
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  if (got > p.max_size) return refuse(p.too_large);
  text.resize(got);
  return text;
}

}  // namespace

store::result<std::string> read_settings_file(const store::site& s) {
  // Whoever may change cafe.conf chooses the login and the command a receipt runs.
  return read_private(s, settings_name, {true, false, max_settings_size, "larger than 64 KiB, too large for a settings file"});
}

store::result<std::string> read_cbms_secret(const store::site& s) {
  constexpr std::size_t max_secret = 1024;
  store::result<std::string> read = read_private(s, cbms_secret_name, {false, true, max_secret, "larger than 1 KiB, too large for a password"});
  if (!read) return read;
  std::string password = *read;
  if (!password.empty() && password.back() == '\n') password.pop_back();
  if (!password.empty() && password.back() == '\r') password.pop_back();
  auto refuse = [](const std::string& why) { return store::failure{store::cause::unreadable, cbms_secret_name + ": " + why}; };
  if (password.empty()) return refuse("holds no password");
  // Sent as it is within a JSON string: a line of characters shown as they are.
  if (!text::shown_as_is(password) ||
      std::any_of(password.begin(), password.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }))
    return refuse("the password must be its one line, of characters shown as they are");
  return password;
}

}  // namespace config
