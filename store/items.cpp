#include "store/items.h"

#include <bit>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "store/file.h"

namespace store {

namespace {

constexpr std::size_t page_size = 4096;
// A page-aligned buffer that stays in the cache keeps a scan near the speed of the read itself.
constexpr std::size_t buffer_size = records_per_read * record_size;
static_assert(buffer_size % page_size == 0, "whole pages per read");

struct free_buffer {
  void operator()(unsigned char* p) const { std::free(p); }
};

// The data file opened and locked for one operation.
struct locked_file {
  enum class state { open, read_only, missing, unreadable } is = state::missing;
  std::optional<file> f;
};

// A deletion may rename a new file into place while we wait for the lock:
// then the file we hold is no longer the data file, and we open it again.
constexpr int max_reopens = 100;

locked_file open_locked(const site& s, bool exclusive, bool create) {
  const std::string path = s.path(data_name);
  for (int attempt = 0; attempt < max_reopens; ++attempt) {
    locked_file l;
    bool read_only = false;
    l.f = file::open(s, path, !exclusive ? file::access::read : create ? file::access::append : file::access::update);
    if (!l.f && exclusive && (errno == EACCES || errno == EROFS || errno == EPERM)) {
      // Readable but not writable: still read, so that a change reports its failed write.
      l.f = file::open(s, path, file::access::read);
      read_only = true;
    }
    if (!l.f) {
      l.is = errno == ENOENT ? locked_file::state::missing : locked_file::state::unreadable;
      return l;
    }
    // A read-only descriptor can take only a shared lock; it never writes.
    if (!l.f->lock(exclusive && !read_only)) {
      l.is = locked_file::state::unreadable;
      return l;
    }
    if (l.f->is_at(path)) {
      l.is = read_only ? locked_file::state::read_only : locked_file::state::open;
      return l;
    }
  }
  return {locked_file::state::unreadable, std::nullopt};
}

std::uint64_t eight_bytes(const unsigned char* p) {
  std::uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// A code as the record's field holds it, compared in place: the code with its
// NUL as eight bytes in one step. The mask is built byte by byte, so it covers
// the same bytes on any host order.
class code_key {
 public:
  explicit code_key(std::string_view code) {
    static_assert(offsetof(record, code) + 8 <= record_size);
    // Too long for the field, or holding a NUL: no record can carry it.
    matches_nothing_ = code.size() > max_code || code.find('\0') != code.npos;
    if (matches_nothing_) return;
    unsigned char key[8] = {};
    unsigned char key_mask[8] = {};
    std::memcpy(key, code.data(), code.size());
    std::memset(key_mask, 0xFF, code.size() + 1);
    mask_ = eight_bytes(key_mask);
    wanted_ = eight_bytes(key) & mask_;
  }
  bool operator()(const unsigned char* p) const {
    return !matches_nothing_ && (eight_bytes(p + offsetof(record, code)) & mask_) == wanted_;
  }
  bool matches_nothing() const { return matches_nothing_; }

 private:
  bool matches_nothing_ = false;
  std::uint64_t mask_ = 0;
  std::uint64_t wanted_ = 0;
};

// A range of the rate, read from the bytes as decode reads it.
struct rate_test {
  float lower, upper;
  bool operator()(const unsigned char* p) const {
    float rate = std::bit_cast<float>(detail::get_le32(p + offsetof(record, rate)));
    return lower <= rate && rate <= upper;
  }
};

struct quantity_test {
  std::int32_t lower, upper;
  bool operator()(const unsigned char* p) const {
    auto quantity = static_cast<std::int32_t>(detail::get_le32(p + offsetof(record, quantity)));
    return lower <= quantity && quantity <= upper;
  }
};

struct every_record {
  bool operator()(const unsigned char*) const { return true; }
};

// The whole records of an open file, a buffer at a time.
class reader {
 public:
  explicit reader(file& f, std::int64_t first = 0)
      : f_(f), buffer_(static_cast<unsigned char*>(std::aligned_alloc(page_size, buffer_size))),
        offset_(first * static_cast<std::int64_t>(record_size)) {
    failed_ = buffer_ == nullptr;
  }

  // Reads on to the next whole record that passes test, testing the bytes in
  // the buffer so that none is decoded on the way; nullptr at the end (a torn
  // tail is the end) or after a failed read.
  template <class test>
  const unsigned char* next_where(const test& passes) {
    for (;;) {
      if (have_ - at_ < record_size && !fill()) return nullptr;
      const unsigned char* p = buffer_.get() + at_;
      const unsigned char* end = whole_end();
      // Four records tested before one branch, so that the loop runs at the speed of the bytes.
      constexpr std::ptrdiff_t four = 4 * record_size;
      while (end - p >= four &&
             (static_cast<int>(passes(p)) | static_cast<int>(passes(p + record_size)) |
              static_cast<int>(passes(p + 2 * record_size)) | static_cast<int>(passes(p + 3 * record_size))) == 0)
        p += four;
      for (; p < end; p += record_size) {
        if (passes(p)) {
          at_ = static_cast<std::size_t>(p - buffer_.get()) + record_size;
          return p;
        }
      }
      at_ = static_cast<std::size_t>(p - buffer_.get());
    }
  }
  const unsigned char* next() { return next_where(every_record{}); }
  const unsigned char* next_with_code(std::string_view code) {
    code_key key(code);
    if (key.matches_nothing()) return skip_to_end();
    return next_where(key);
  }

  // The whole records of the next buffer read, all taken at once; false at the end.
  bool next_block(const unsigned char*& begin, const unsigned char*& end) {
    if (have_ - at_ < record_size && !fill()) return false;
    begin = buffer_.get() + at_;
    end = whole_end();
    at_ = static_cast<std::size_t>(end - buffer_.get());
    return true;
  }

  // The index of the record returned last.
  std::int64_t index() const {
    return (offset_ + static_cast<std::int64_t>(at_)) / static_cast<std::int64_t>(record_size) - 1;
  }
  bool failed() const { return failed_; }

 private:
  const unsigned char* whole_end() const { return buffer_.get() + have_ - (have_ - at_) % record_size; }

  const unsigned char* skip_to_end() {
    while (fill()) at_ = static_cast<std::size_t>(whole_end() - buffer_.get());
    return nullptr;
  }

  bool fill() {
    if (ended_ || failed_) return false;
    offset_ += static_cast<std::int64_t>(at_);
    long long got = f_.read_at(offset_, buffer_.get(), buffer_size);
    failed_ = got < 0;
    have_ = got > 0 ? static_cast<std::size_t>(got) : 0;
    at_ = 0;
    // A short read is the end of the file; a fragment left there is never a record.
    ended_ = have_ < buffer_size;
    return have_ >= record_size;
  }

  file& f_;
  std::unique_ptr<unsigned char, free_buffer> buffer_;
  std::int64_t offset_;  // file offset of buffer_[0]
  std::size_t have_ = 0;
  std::size_t at_ = 0;
  bool ended_ = false;
  bool failed_ = false;
};

record_bytes bytes_at(const unsigned char* p) {
  record_bytes out{};
  std::memcpy(out.data(), p, record_size);
  return out;
}

// Looks codes up in f as it stands.
record_finder finder_on(file& f) {
  return [&f](std::string_view code) -> std::optional<record> {
    reader r(f);
    const unsigned char* p = r.next_with_code(code);
    if (p == nullptr) return std::nullopt;
    return decode(p);
  };
}

// The hooks' word on a change: before it is written, and once it is durable;
// a change without hooks is always allowed and kept.
result<> may_write(const change_hooks* hooks, const change& what) {
  if (!hooks || !hooks->before_write) return {};
  return hooks->before_write(what);
}
result<> kept(const change_hooks* hooks, const change& what) {
  if (!hooks || !hooks->after_write) return {};
  return hooks->after_write(what);
}

failure not_found() { return {cause::not_found, "no item has this code"}; }
failure exists() { return {cause::exists, "an item has this code already"}; }
failure unreadable() { return {cause::unreadable, data_name + ": cannot be read"}; }
failure not_saved() { return {cause::not_saved, data_name + ": not saved"}; }

// The record at index as the file holds it, or nothing past its end.
std::optional<record_bytes> record_at(file& f, std::int64_t index) {
  record_bytes out{};
  long long got = f.read_at(index * static_cast<std::int64_t>(record_size), out.data(), out.size());
  if (got != static_cast<long long>(record_size)) return std::nullopt;
  return out;
}

// Folds one record's bytes into a running digest, four at a time.
std::uint64_t folded(std::uint64_t h, const unsigned char* p) {
  for (std::size_t at = 0; at < record_size; at += 4) {
    h = (h ^ detail::get_le32(p + at)) * 0x9E3779B97F4A7C15u;
    h ^= h >> 29;
  }
  return h;
}
constexpr std::uint64_t digest_start = 0xCBF29CE484222325u;

// Writes bytes over the record at offset and makes them durable.
bool write_record(file& f, std::int64_t offset, const record_bytes& bytes) {
  return f.write_at(offset, bytes.data(), bytes.size()) && f.sync();
}

}  // namespace

record_finder finder_over(const std::vector<record>& records) {
  return [&records](std::string_view code) -> std::optional<record> {
    for (const record& r : records)
      if (code_of(r) == code) return r;
    return std::nullopt;
  };
}

std::optional<std::int64_t> places::of(std::string_view code) const {
  auto found = at_.find(std::string(code));
  if (found == at_.end()) return std::nullopt;
  return found->second;
}

void places::keep(std::string_view code, std::int64_t index) { at_[std::string(code)] = index; }

result<record> find(const site& s, std::string_view code) {
  locked_file l = open_locked(s, false, false);
  if (l.is == locked_file::state::missing) return not_found();
  if (l.is == locked_file::state::unreadable) return unreadable();
  reader r(*l.f);
  const unsigned char* p = r.next_with_code(code);
  if (p != nullptr) return decode(p);
  return r.failed() ? unreadable() : not_found();
}

result<scan_end> scan(const site& s, std::int64_t from, const std::function<bool(const record&)>& each,
                      const match& which) {
  locked_file l = open_locked(s, false, false);
  if (l.is == locked_file::state::missing) return scan_end{from, true};
  if (l.is == locked_file::state::unreadable) return unreadable();
  reader r(*l.f, from);
  std::int64_t next = from;
  auto hand_over = [&](const auto& passes) -> result<scan_end> {
    while (const unsigned char* p = r.next_where(passes)) {
      next = r.index() + 1;
      if (!each(decode(p))) return scan_end{next, false};
    }
    if (r.failed()) return unreadable();
    return scan_end{next, true};
  };
  switch (which.on) {
    case match::field::rate:
      return hand_over(rate_test{which.lowest_rate, which.highest_rate});
    case match::field::quantity:
      return hand_over(quantity_test{which.lowest_quantity, which.highest_quantity});
    case match::field::any:
      break;
  }
  return hand_over(every_record{});
}

result<std::vector<record>> read_all(const site& s) {
  std::vector<record> out;
  result<scan_end> end = scan(s, 0, [&out](const record& r) {
    out.push_back(r);
    return true;
  });
  if (!end) return end.fault();
  return out;
}

result<record> update(const site& s, std::string_view code, const std::function<result<record>(const record&)>& change,
                      const change_hooks* hooks, places* remembered) {
  std::optional<std::int64_t> place = remembered ? remembered->of(code) : std::nullopt;
  if (!place) {
    // Found under the shared lock first, so that a mistyped code holds up no other counter.
    locked_file l = open_locked(s, false, false);
    if (l.is == locked_file::state::missing) return not_found();
    if (l.is == locked_file::state::unreadable) return unreadable();
    reader r(*l.f);
    if (r.next_with_code(code) == nullptr) return r.failed() ? unreadable() : not_found();
    place = r.index();
  }
  locked_file l = open_locked(s, true, false);
  if (l.is == locked_file::state::missing) return not_found();
  if (l.is == locked_file::state::unreadable) return unreadable();
  // The record at its place, read again under the lock; if another counter moved it, the file is searched.
  std::optional<record_bytes> old_bytes = record_at(*l.f, *place);
  if (!old_bytes || !code_key(code)(old_bytes->data())) {
    reader r(*l.f);
    const unsigned char* p = r.next_with_code(code);
    if (p == nullptr) return r.failed() ? unreadable() : not_found();
    old_bytes = bytes_at(p);
    place = r.index();
  }
  if (remembered) remembered->keep(code, *place);
  const std::int64_t offset = *place * static_cast<std::int64_t>(record_size);
  const record before = decode(old_bytes->data());
  result<record> after = change(before);
  if (!after) return after;
  if (code_of(*after) != code_of(before)) {
    reader others(*l.f);
    if (others.next_with_code(code_of(*after)) != nullptr) return exists();
    if (others.failed()) return unreadable();
  }
  if (l.is == locked_file::state::read_only) return not_saved();
  struct change what{change::kind::update, std::string(code), before, *after, {}, finder_on(*l.f)};
  if (result<> allowed = may_write(hooks, what); !allowed) return allowed.fault();
  // Not durable, or not recorded beside it, so not done: the old record goes back.
  result<> done = write_record(*l.f, offset, encode(*after)) ? kept(hooks, what) : not_saved();
  if (!done) {
    write_record(*l.f, offset, *old_bytes);
    return done.fault();
  }
  return after;
}

result<> append(const site& s, const record& r, const change_hooks* hooks) {
  locked_file l = open_locked(s, true, true);
  if (l.is == locked_file::state::missing) return not_saved();  // it could not be created
  if (l.is == locked_file::state::unreadable) return unreadable();
  reader existing(*l.f);
  if (existing.next_with_code(code_of(r)) != nullptr) return exists();
  if (existing.failed()) return unreadable();
  if (l.is == locked_file::state::read_only) return not_saved();
  std::optional<std::int64_t> length = l.f->length();
  if (!length) return not_saved();
  struct change what{change::kind::append, std::string(code_of(r)), std::nullopt, r, {}, finder_on(*l.f)};
  if (result<> allowed = may_write(hooks, what); !allowed) return allowed;
  // A torn tail from a crash is overwritten, so every record stays aligned.
  std::int64_t at = *length - *length % static_cast<std::int64_t>(record_size);
  result<> done = write_record(*l.f, at, encode(r)) ? kept(hooks, what) : not_saved();
  if (!done) {
    // Not durable, so not added: the file goes back to its old length.
    l.f->truncate(*length);
    l.f->sync();
  }
  return done;
}

result<> remove(const site& s, std::string_view code, const change_hooks* hooks) {
  // The lock is held over the whole copy and rename, so a second deletion
  // waits and then works on the new file.
  locked_file l = open_locked(s, true, false);
  if (l.is == locked_file::state::missing) return not_found();
  if (l.is == locked_file::state::unreadable) return unreadable();
  reader first(*l.f);
  const unsigned char* p = first.next_with_code(code);
  if (p == nullptr) return first.failed() ? unreadable() : not_found();
  // Without the exclusive lock two deletions could overlap.
  if (l.is == locked_file::state::read_only) return not_saved();
  struct change what{change::kind::remove, std::string(code), decode(p), std::nullopt, {}, finder_on(*l.f)};
  const code_key removed(code);
  // The new file is only a temporary until it is renamed: the hook is asked
  // once every removed record is known, before the rename.
  result<> allowed;
  bool copied = replace_file(
      s, s.path(data_name),
      [&](file& out) {
        // The survivors go over as the file holds them, each run between
        // removed records in one write, and no record is decoded.
        std::int64_t written = 0;
        auto put = [&](const unsigned char* from, const unsigned char* to) {
          auto size = static_cast<std::size_t>(to - from);
          if (size == 0) return true;
          written += static_cast<std::int64_t>(size);
          return out.write_at(written - static_cast<std::int64_t>(size), from, size);
        };
        reader in(*l.f);
        const unsigned char* begin = nullptr;
        const unsigned char* end = nullptr;
        while (in.next_block(begin, end)) {
          const unsigned char* run = begin;
          for (const unsigned char* rec = begin; rec < end; rec += record_size) {
            if (!removed(rec)) continue;
            what.removed.push_back(decode(rec));
            if (!put(run, rec)) return false;
            run = rec + record_size;
          }
          if (!put(run, end)) return false;
        }
        if (in.failed()) return false;
        allowed = may_write(hooks, what);
        return allowed.done();
      },
      0644, s.path(survivors_name));
  if (!allowed) return allowed;
  if (!copied) return not_saved();
  // The rename cannot be undone: the hook is told, and a settle completes what it could not record.
  (void)kept(hooks, what);
  return {};
}

namespace {

result<> locked_for(const site& s, bool exclusive, const std::function<result<>(const record_finder& find)>& work) {
  locked_file l = open_locked(s, exclusive, false);
  if (l.is == locked_file::state::missing) return not_found();
  if (l.is == locked_file::state::unreadable) return unreadable();
  return work(finder_on(*l.f));
}

}  // namespace

result<> under_lock(const site& s, const std::function<result<>(const record_finder& find)>& work) {
  return locked_for(s, true, work);
}

result<> under_shared_lock(const site& s, const std::function<result<>(const record_finder& find)>& work) {
  return locked_for(s, false, work);
}

result<> replace_all(const site& s,
                     const std::function<result<std::vector<record>>(const std::vector<record>& now)>& build,
                     const whole_file_hook& before_write, const whole_file_hook& after_write, bool keep_previous) {
  locked_file l = open_locked(s, true, true);
  if (l.is == locked_file::state::missing) return not_saved();
  if (l.is == locked_file::state::unreadable) return unreadable();
  std::vector<record> now;
  reader in(*l.f);
  while (const unsigned char* p = in.next()) now.push_back(decode(p));
  if (in.failed()) return unreadable();
  result<std::vector<record>> next = build(now);
  if (!next) return next.fault();
  if (l.is == locked_file::state::read_only) return not_saved();
  if (before_write) {
    if (result<> allowed = before_write(now, *next); !allowed) return allowed;
  }
  if (keep_previous && !link_file(s, s.path(data_name), s.path(previous_name))) return not_saved();
  bool replaced = replace_file(s, s.path(data_name), [&](file& out) {
    std::vector<unsigned char> bytes;
    bytes.reserve(next->size() * record_size);
    for (const record& r : *next) {
      record_bytes b = encode(r);
      bytes.insert(bytes.end(), b.begin(), b.end());
    }
    return out.write_at(0, bytes.data(), bytes.size());
  });
  if (!replaced) return not_saved();
  if (after_write) (void)after_write(now, *next);
  return {};
}

std::int64_t digest_of(const std::vector<record>& records) {
  std::uint64_t h = digest_start;
  for (const record& r : records) h = folded(h, encode(r).data());
  return static_cast<std::int64_t>(h);
}

result<file_records> read_unlocked(const site& s, const std::string& name) {
  std::optional<file> f = file::open(s, s.path(name), file::access::read);
  if (!f) {
    if (errno == ENOENT) return failure{cause::not_found, name + ": missing"};
    return failure{cause::unreadable, name + ": cannot be read"};
  }
  file_records out;
  std::optional<std::int64_t> length = f->length();
  if (!length) return failure{cause::unreadable, name + ": cannot be read"};
  out.size = *length;
  out.records.reserve(static_cast<std::size_t>(*length) / record_size);
  std::uint64_t h = digest_start;
  reader in(*f);
  while (const unsigned char* p = in.next()) {
    out.records.push_back(decode(p));
    h = folded(h, p);
  }
  if (in.failed()) return failure{cause::unreadable, name + ": cannot be read"};
  out.digest = static_cast<std::int64_t>(h);
  return out;
}

}  // namespace store
