#include "store/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace store {

namespace {

bool refused(fault_seam* faults, file_step step, const std::string& path) {
  if (faults && faults->fails(step, path)) {
    // A refused open is a file without permission; any other step an I/O error.
    errno = step == file_step::open ? EACCES : EIO;
    return true;
  }
  return false;
}

std::string directory_of(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

std::optional<file> file::open(const site& s, const std::string& path, access how) {
  if (refused(s.faults, file_step::open, path)) return std::nullopt;
  int flags = O_CLOEXEC;
  switch (how) {
    case access::read: flags |= O_RDONLY; break;
    case access::update: flags |= O_RDWR; break;
    case access::create_new: flags |= O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW; break;
    case access::append: flags |= O_RDWR | O_CREAT; break;
  }
  // Non-blocking while it opens, so that a FIFO in the file's place cannot hang the program.
  const auto open_with = [&](int f) {
    int d;
    do d = ::open(path.c_str(), f | O_NONBLOCK, 0644);
    while (d < 0 && errno == EINTR);
    return d;
  };
  // A file that may be made is asked for as a new one first, so that one made here is known.
  int fd = open_with(how == access::append ? flags | O_EXCL : flags);
  bool made = fd >= 0 && (flags & O_CREAT) != 0;
  if (fd < 0 && how == access::append && errno == EEXIST) fd = open_with(flags & ~O_CREAT);
  if (fd < 0) return std::nullopt;
  file opened(fd, path, s.faults);
  if (made && !own_like_directory(fd, path)) {
    ::unlink(path.c_str());
    return std::nullopt;
  }
  struct stat st{};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
    // A directory or a FIFO in a file's place is a file that cannot be read, not a missing one.
    errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    return std::nullopt;
  }
  return opened;
}

file::file(file&& other) noexcept : fd_(other.fd_), path_(std::move(other.path_)), faults_(other.faults_) {
  other.fd_ = -1;
}

file& file::operator=(file&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = other.fd_;
    path_ = std::move(other.path_);
    faults_ = other.faults_;
    other.fd_ = -1;
  }
  return *this;
}

file::~file() { close(); }

long long file::read_at(std::int64_t offset, void* data, std::size_t size) {
  if (refused(faults_, file_step::read, path_)) return -1;
  auto* out = static_cast<char*>(data);
  std::size_t got = 0;
  while (got < size) {
    ssize_t n = ::pread(fd_, out + got, size - got, offset + static_cast<std::int64_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return static_cast<long long>(got);
}

bool file::write_at(std::int64_t offset, const void* data, std::size_t size) {
  if (refused(faults_, file_step::write, path_)) return false;
  const auto* in = static_cast<const char*>(data);
  std::size_t done = 0;
  while (done < size) {
    ssize_t n = ::pwrite(fd_, in + done, size - done, offset + static_cast<std::int64_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool file::sync() {
  if (refused(faults_, file_step::sync, path_)) return false;
  return ::fsync(fd_) == 0;
}

bool file::truncate(std::int64_t length) {
  int result;
  do result = ::ftruncate(fd_, length);
  while (result != 0 && errno == EINTR);
  return result == 0;
}

std::optional<std::int64_t> file::length() {
  struct stat st{};
  if (::fstat(fd_, &st) != 0) return std::nullopt;
  return st.st_size;
}

bool file::lock(bool exclusive) {
  struct flock range{};
  range.l_type = exclusive ? F_WRLCK : F_RDLCK;
  range.l_whence = SEEK_SET;
  int result;
  do result = ::fcntl(fd_, F_OFD_SETLKW, &range);
  while (result != 0 && errno == EINTR);
  return result == 0;
}

bool file::locked_elsewhere() {
  struct flock range{};
  range.l_type = F_WRLCK;
  range.l_whence = SEEK_SET;
  return ::fcntl(fd_, F_OFD_GETLK, &range) == 0 && range.l_type != F_UNLCK;
}

bool file::is_at(const std::string& path) {
  struct stat mine{};
  struct stat named{};
  return ::fstat(fd_, &mine) == 0 && ::stat(path.c_str(), &named) == 0 && mine.st_dev == named.st_dev &&
         mine.st_ino == named.st_ino;
}

bool file::close() {
  if (fd_ < 0) return true;
  int fd = fd_;
  fd_ = -1;
  return ::close(fd) == 0;
}

namespace {

bool rename_over(const site& s, const std::string& from, const std::string& to) {
  if (refused(s.faults, file_step::rename, to)) return false;
  if (::rename(from.c_str(), to.c_str()) != 0) return false;
  // The rename lives in the directory: sync it too. The new file is in place
  // already, so this is best effort and not a failure of the replacement.
  std::string dir = directory_of(to);
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
  return true;
}

// A new file beside path under a name no one could have planted.
std::optional<file> fresh_temp(const site& s, const std::string& path, std::string& name) {
  name = path + ".XXXXXX";
  if (refused(s.faults, file_step::open, name)) return std::nullopt;
  int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  ::close(fd);
  // Opened again through the one open routine, which checks it is a regular file.
  return file::open(s, name, file::access::update);
}

}  // namespace

bool replace_file(const site& s, const std::string& path, const std::function<bool(file& temp)>& write,
                  mode_t mode_if_new, const std::string& temp_name) {
  std::string name = temp_name;
  std::optional<file> temp;
  if (temp_name.empty()) {
    temp = fresh_temp(s, path, name);
  } else {
    // A leftover from an interrupted replacement, or anything planted there, goes first.
    remove_file(s, temp_name);
    temp = file::open(s, temp_name, file::access::create_new);
  }
  if (!temp) return false;
  struct stat old{};
  bool has_old = ::stat(path.c_str(), &old) == 0;
  bool ok = write(*temp);
  // Run by root, a replaced file still belongs to whoever owned it.
  if (ok && has_old && ::geteuid() == 0) ok = ::fchown(temp->descriptor(), old.st_uid, old.st_gid) == 0;
  if (ok && !has_old) ok = own_like_directory(temp->descriptor(), path);
  ok = ok && ::fchmod(temp->descriptor(), has_old ? old.st_mode & 07777 : mode_if_new) == 0;
  ok = ok && temp->sync();
  ok = temp->close() && ok;
  ok = ok && rename_over(s, name, path);
  if (!ok) remove_file(s, name);
  return ok;
}

bool own_like_directory(int fd, const std::string& path) {
  if (::geteuid() != 0) return true;
  struct stat dir{};
  return ::stat(directory_of(path).c_str(), &dir) == 0 && ::fchown(fd, dir.st_uid, dir.st_gid) == 0;
}

bool remove_file(const site& s, const std::string& path) {
  if (refused(s.faults, file_step::remove, path)) return false;
  return ::unlink(path.c_str()) == 0 || errno == ENOENT;
}

bool link_file(const site& s, const std::string& path, const std::string& to) {
  if (!remove_file(s, to)) return false;
  if (refused(s.faults, file_step::link, to) || ::link(path.c_str(), to.c_str()) != 0) return false;
  // Unlike a replacement's rename, what follows counts on this name: the directory's sync is no best effort.
  if (refused(s.faults, file_step::sync, directory_of(to))) return false;
  int fd = ::open(directory_of(to).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  bool synced = ::fsync(fd) == 0;
  ::close(fd);
  return synced;
}

bool file_exists(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0;
}

}  // namespace store
