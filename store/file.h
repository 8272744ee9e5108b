#pragma once
// The one place that opens, reads, writes, syncs and renames files; tests
// make any of these steps fail here.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace store {

enum class file_step { open, read, write, sync, rename, remove };

// When set, asked before every step; returning true makes that step fail (EIO).
extern bool (*fail_step)(file_step step, const std::string& path);

class file {
 public:
  enum class access { read, update, create_new, append };
  // create_new makes a file that did not exist (never through a link);
  // append creates one if needed, with mode 0644. Only regular files open.
  static std::optional<file> open(const std::string& path, access how);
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
  // Gives this file the permission bits of the file at path, when there is one.
  void take_mode_of(const std::string& path);
  std::optional<std::int64_t> length();
  // False when the close reports a lost write.
  bool close();
  const std::string& path() const { return path_; }

 private:
  file(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  int fd_ = -1;
  std::string path_;
};

// Puts from in the place of to in one step, then makes the rename durable.
bool replace(const std::string& from, const std::string& to);
bool remove_file(const std::string& path);
bool file_exists(const std::string& path);

}  // namespace store
