#pragma once
// The data file of items, read and written a whole record at a time.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/file.h"
#include "store/record.h"

namespace store {

inline const std::string data_file = "record.txt";
inline const std::string temp_file = "record1.txt";

// The record every scan reads into and the screens print and write from.
extern record item;

// The data file opened for a scan or an update. A missing or unreadable file
// reads as one with no records.
class record_file {
 public:
  enum class mode { scan, update };
  static record_file open(mode how);
  // Reads the next whole record into r; false at the end. A torn tail is the end.
  bool next(record& r);
  // Reads on to the next record with exactly this code (as has_code) into r;
  // false at the end, with r the last record read, as next() leaves it.
  bool find(std::string_view code, record& r);
  void rewind();
  // Writes r over the record next() read last, and makes it durable.
  bool rewrite_last(const record& r);
  bool is_open() const { return file_.has_value(); }
  // A read failed: the scan ended early, not at the end of the file.
  bool failed() const { return failed_; }

 private:
  explicit record_file(std::optional<file> f) : file_(std::move(f)) {}
  bool fill();
  std::optional<file> file_;
  std::vector<unsigned char> buffer_;
  std::size_t at_ = 0;             // next unread byte of buffer_
  std::int64_t buffer_offset_ = 0; // file offset of buffer_[0]
  std::int64_t last_offset_ = -1;  // file offset of the record read last
  bool failed_ = false;
};

// Exactly this code; a code too long for the field matches nothing, even a
// field the file left without its NUL.
bool has_code(const record& r, std::string_view code);

// 0 when a record with exactly this code exists, 1 when none does.
int check(std::string_view code);

// Appends r after the last whole record, creating the file; false on failure.
bool append_record(const record& r);

// Rewrites the data file without the records carrying code, by way of the
// temporary file; the data file is either wholly old or wholly new. False,
// with the data file untouched, when any step fails.
bool remove_records(std::string_view code);

}  // namespace store
