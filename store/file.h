#pragma once
// The one place that opens, reads, writes, syncs, locks and renames files;
// tests make any of these steps fail here.
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "store/site.h"

namespace store {

class file {
 public:
  enum class access { read, update, create_new, append };
  // create_new makes a file that did not exist (never through a link);
  // append (read and write) creates one if needed, with mode 0644. Only
  // regular files open.
  // On failure errno tells why (ENOENT: there is no such file). Every step
  // of the file asks the site's fault seam first.
  static std::optional<file> open(const site& s, const std::string& path, access how);
  file(file&& other) noexcept;
  file& operator=(file&& other) noexcept;
  file(const file&) = delete;
  file& operator=(const file&) = delete;
  ~file();

  // Reads up to size bytes at offset; the count read, or -1.
  long long read_at(std::int64_t offset, void* data, std::size_t size);
  // Writes all size bytes at offset.
  bool write_at(std::int64_t offset, const void* data, std::size_t size);
  bool sync();
  bool truncate(std::int64_t length);
  std::optional<std::int64_t> length();
  // Waits for a lock on the whole file that belongs to this open file, so no
  // other close in the process drops it; it goes with the last close.
  bool lock(bool exclusive);
  // Whether another open file holds a lock on this one that lock(true) would wait for.
  bool locked_elsewhere();
  // Whether path still names this very file (not one renamed into its place).
  bool is_at(const std::string& path);
  // False when the close reports a lost write.
  bool close();
  const std::string& path() const { return path_; }
  int descriptor() const { return fd_; }

 private:
  file(int fd, std::string path, fault_seam* faults) : fd_(fd), path_(std::move(path)), faults_(faults) {}
  int fd_ = -1;
  std::string path_;
  fault_seam* faults_ = nullptr;
};

// Puts a new file in the place of path in one step: write fills a fresh
// temporary file beside it (made with O_EXCL, so nothing planted is followed
// or waited on; temp_name fixes its name, removing a leftover first), which
// is synced, given the old file's mode, owner and group (mode_if_new when
// there is none), renamed over path, and the directory synced. On any failure
// path is as it was and the temporary file is gone.
bool replace_file(const site& s, const std::string& path, const std::function<bool(file& temp)>& write,
                  mode_t mode_if_new = 0600, const std::string& temp_name = {});
bool remove_file(const site& s, const std::string& path);
// Gives the file at path the second name to (whatever had that name before
// goes), with the directory synced: the file outlives a rename over path.
bool link_file(const site& s, const std::string& path, const std::string& to);
// Run by root, a file just made at path is given to the owner and group of
// its directory, so a cafe's files stay its user's whoever made them; false
// when that fails. Anyone else keeps what they make.
bool own_like_directory(int fd, const std::string& path);
bool file_exists(const std::string& path);

}  // namespace store
