#pragma once
// The item store: what the screens and tools ask of the data file. Any number
// of processes may share the file: every operation holds a lock on it for
// that one operation, reads afresh under it, and never writes into a file a
// deletion has replaced meanwhile.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "store/record.h"
#include "store/result.h"
#include "store/site.h"

namespace store {

// The data file's name in the site, as messages show it.
inline const std::string data_name = "record.txt";
// The surviving records while a deletion runs; it then replaces the data file.
inline const std::string survivors_name = "record1.txt";
// The data file as a whole-file change found it, kept under a second name
// until the second file has caught up: a change that died half way is made
// again from it.
inline const std::string previous_name = "record.txt.prev";

// The records a scan reads at a time: whole records in whole pages, a buffer
// small enough to stay in the cache and large enough that the reads cost little.
inline constexpr std::size_t records_per_read = 8192;

// A change is done (on disk), or not_found (no record carries the code),
// exists (the code is taken already), unreadable (the data file is there but
// cannot be read), not_saved (a write failed; the data file is as it was), or
// the failure its change or a hook gave (then nothing was written).

// The first record with exactly this code; not_found when none has it.
result<record> find(const site& s, std::string_view code);

struct scan_end {
  std::int64_t next = 0;  // the index of the first record not handed to each
  bool at_end = true;     // every record from `from` on was handed over
};

// Which records a scan hands over. It is tested on the file's bytes, so a
// scan decodes only the records it hands over.
struct match {
  enum class field { any, rate, quantity } on = field::any;
  // Both bounds count; a rate that is no number is in no range.
  float lowest_rate = 0, highest_rate = 0;
  std::int32_t lowest_quantity = 0, highest_quantity = 0;
  static match rate_between(float lower, float upper) { return {field::rate, lower, upper, 0, 0}; }
  static match quantity_between(std::int32_t lower, std::int32_t upper) { return {field::quantity, 0, 0, lower, upper}; }
};

// Hands each record that matches, from index `from` on, in file order, to
// each while it returns true; the lock is held only while this runs.
result<scan_end> scan(const site& s, std::int64_t from, const std::function<bool(const record&)>& each,
                      const match& which = {});

// Every record; a missing data file holds none.
result<std::vector<record>> read_all(const site& s);

// Looks a code up in the data file as it stands, under the lock a change holds.
using record_finder = std::function<std::optional<record>(std::string_view code)>;
// The first of records with the code: the data file as a whole-file change holds it.
record_finder finder_over(const std::vector<record>& records);

// What a change does, for those who keep a second file in step with it.
struct change {
  enum class kind { update, append, remove } what = kind::update;
  std::string code;              // the code the change was asked for
  std::optional<record> before;  // as on disk under the lock; none for an append
  std::optional<record> after;   // as it will be written; none for a removal
  // A removal's records, every one that goes: an old file may hold a code twice.
  std::vector<record> removed;
  // Looks codes up in the data file as it stands under the change's lock.
  record_finder find;
};

struct change_hooks {
  // Under the lock, before the data file is written; a failure: nothing is written, and the change fails with it.
  std::function<result<>(const change&)> before_write;
  // Once the change is durable; a failure undoes an update or append, which fails with it.
  // A removal cannot be undone once renamed, so its result is not asked.
  std::function<result<>(const change&)> after_write;
};

// Where codes' records were found, for a caller that changes items again and
// again (a bill): a change reads the record at its place again under the lock
// rather than the whole file, and a code never found is looked for under the
// shared lock only. A place is a first guess; any change may move records.
class places {
 public:
  std::optional<std::int64_t> of(std::string_view code) const;
  void keep(std::string_view code, std::int64_t index);

 private:
  std::unordered_map<std::string, std::int64_t> at_;
};

// Rewrites the first record with this code as change makes it from the record
// on disk at this moment (a failure of change is the update's, with nothing
// written); the record written. A new code another record carries gives exists.
result<record> update(const site& s, std::string_view code, const std::function<result<record>(const record&)>& change,
                      const change_hooks* hooks = nullptr, places* remembered = nullptr);

// Adds r after the last whole record, creating the data file; exists when its
// code is taken.
result<> append(const site& s, const record& r, const change_hooks* hooks = nullptr);

// Rewrites the data file without the records carrying code, by way of the
// temporary file; the data file is either wholly old or wholly new.
result<> remove(const site& s, std::string_view code, const change_hooks* hooks = nullptr);

// Runs work under the data file's exclusive lock with a lookup of the file as
// it stands, writing nothing: what work gives; not_found when there is no
// data file (none is made).
result<> under_lock(const site& s, const std::function<result<>(const record_finder& find)>& work);
// The same under the shared lock a reader takes: no change runs meanwhile,
// and no other reader waits for it.
result<> under_shared_lock(const site& s, const std::function<result<>(const record_finder& find)>& work);

using whole_file_hook = std::function<result<>(const std::vector<record>& before, const std::vector<record>& after)>;
// Puts the records build makes from the current ones (a failure is the
// change's) in the data file's place in one step. before_write may refuse
// with a failure; after_write is told. With keep_previous, the file replaced
// is kept as previous_name before the new one takes its place.
result<> replace_all(const site& s,
                     const std::function<result<std::vector<record>>(const std::vector<record>& now)>& build,
                     const whole_file_hook& before_write = {}, const whole_file_hook& after_write = {},
                     bool keep_previous = false);

// What tells one data file from another: a digest of the bytes records are
// written as. Two different files share one by chance alone (one in 2^64).
std::int64_t digest_of(const std::vector<record>& records);

// A file of records in the site as it is, with its size in bytes and the
// digest of its whole records.
struct file_records {
  std::vector<record> records;
  std::int64_t size = 0;
  std::int64_t digest = 0;
};
// Read without a lock: for the previous data file, which no one writes, or
// the data file itself under a lock this process holds already.
result<file_records> read_unlocked(const site& s, const std::string& name);

}  // namespace store
