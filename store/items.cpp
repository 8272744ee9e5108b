#include "store/items.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace store {

record item{};

namespace {
// Whole records per read; large reads keep a scan near the disk's own speed.
constexpr std::size_t records_per_read = 4096;
}  // namespace

record_file record_file::open(mode how) {
  return record_file(file::open(data_file, how == mode::scan ? file::access::read : file::access::update));
}

bool record_file::fill() {
  std::int64_t offset = buffer_offset_ + static_cast<std::int64_t>(buffer_.size());
  buffer_.resize(records_per_read * record_size);
  long long got = file_->read_at(offset, buffer_.data(), buffer_.size());
  failed_ = got < 0;
  buffer_.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  buffer_offset_ = offset;
  at_ = 0;
  return buffer_.size() >= record_size;
}

bool record_file::next(record& r) {
  if (!file_ || failed_) return false;
  if (buffer_.size() - at_ < record_size) {
    // A short buffer means the file ended; a fragment left there is never a record.
    bool at_end = buffer_.size() < records_per_read * record_size && !buffer_.empty();
    if (at_end || !fill()) return false;
  }
  r = decode(buffer_.data() + at_);
  last_offset_ = buffer_offset_ + static_cast<std::int64_t>(at_);
  at_ += record_size;
  return true;
}

void record_file::rewind() {
  buffer_.clear();
  at_ = 0;
  buffer_offset_ = 0;
  last_offset_ = -1;
  failed_ = false;
}

bool record_file::rewrite_last(const record& r) {
  if (!file_ || last_offset_ < 0) return false;
  // The record as the file holds it, put back when the change cannot be made durable.
  record_bytes before{};
  if (file_->read_at(last_offset_, before.data(), before.size()) != static_cast<long long>(before.size())) return false;
  record_bytes bytes = encode(r);
  if (!file_->write_at(last_offset_, bytes.data(), bytes.size()) || !file_->sync()) {
    file_->write_at(last_offset_, before.data(), before.size());
    return false;
  }
  // Keep the buffer true to the file; a failed next() may have moved it past this record.
  std::int64_t at = last_offset_ - buffer_offset_;
  if (at >= 0 && static_cast<std::size_t>(at) + record_size <= buffer_.size())
    std::memcpy(buffer_.data() + at, bytes.data(), bytes.size());
  return true;
}

bool has_code(const record& r, std::string_view code) {
  return code.size() <= max_code && code_of(r) == code;
}

namespace {
// The eight bytes from p, as one number, to compare a code field in one step.
std::uint64_t eight_bytes(const unsigned char* p) {
  std::uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
}  // namespace

bool record_file::find(std::string_view code, record& r) {
  // The code with its NUL, compared in place, so that only the record found is decoded.
  bool in_place = code.size() <= max_code && code.find('\0') == code.npos;
  unsigned char key[8] = {};
  unsigned char key_mask[8] = {};
  std::memcpy(key, code.data(), std::min(code.size(), max_code));
  // The mask is built byte by byte too, so it covers the same bytes on any host order.
  std::memset(key_mask, 0xFF, std::min(code.size(), max_code) + 1);
  std::uint64_t mask = eight_bytes(key_mask);
  std::uint64_t wanted = eight_bytes(key) & mask;
  static_assert(offsetof(record, code) + 8 <= record_size);
  for (;;) {
    // The last whole record of the buffer is always read, so r ends as next() leaves it.
    const unsigned char* p = buffer_.data() + at_;
    for (std::size_t whole = (buffer_.size() - at_) / record_size; in_place && whole > 1; --whole) {
      if ((eight_bytes(p + offsetof(record, code)) & mask) == wanted) break;
      p += record_size;
    }
    at_ = static_cast<std::size_t>(p - buffer_.data());
    if (!next(r)) return false;
    if (has_code(r, code)) return true;
  }
}

int check(std::string_view code) {
  record_file f = record_file::open(record_file::mode::scan);
  return f.find(code, item) ? 0 : 1;
}

bool append_record(const record& r) {
  std::optional<file> f = file::open(data_file, file::access::append);
  if (!f) return false;
  std::optional<std::int64_t> length = f->length();
  if (!length) return false;
  // A torn tail from a crash is overwritten, so every record stays aligned.
  std::int64_t at = *length - *length % static_cast<std::int64_t>(record_size);
  record_bytes bytes = encode(r);
  if (f->write_at(at, bytes.data(), bytes.size()) && f->sync()) return true;
  // Not durable, so not added: the file goes back to its old length.
  f->truncate(*length);
  return false;
}

bool remove_records(std::string_view code) {
  // A leftover from an interrupted deletion, or anything planted there, goes first.
  remove_file(temp_file);
  std::optional<file> out = file::open(temp_file, file::access::create_new);
  if (!out) return false;
  out->take_mode_of(data_file);
  record_file in = record_file::open(record_file::mode::scan);
  // Without the old records the new file would be a loss, not a deletion.
  bool ok = in.is_open();
  std::int64_t written = 0;
  std::vector<unsigned char> batch;
  auto drain = [&] {
    ok = ok && out->write_at(written, batch.data(), batch.size());
    written += static_cast<std::int64_t>(batch.size());
    batch.clear();
  };
  while (ok && in.next(item)) {
    if (has_code(item, code)) continue;
    record_bytes bytes = encode(item);
    batch.insert(batch.end(), bytes.begin(), bytes.end());
    if (batch.size() >= records_per_read * record_size) drain();
  }
  drain();
  ok = ok && !in.failed() && out->sync() && out->close() && replace(temp_file, data_file);
  if (!ok) remove_file(temp_file);
  return ok;
}

}  // namespace store
