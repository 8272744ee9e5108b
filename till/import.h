#pragma once
// An import of items (cafe-items import): what it does to the data file (the
// records it leaves, what it adds, updates, keeps and removes), planned
// before the lock, and the change itself with its stock movements.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "journal/journal.h"
#include "store/items.h"
#include "store/record.h"

namespace till {

enum class import_mode {
  merge,    // a row updates the record with its code, or is appended
  replace,  // the data file becomes exactly the rows, in their order
};

// What became of each code between two files: a record of either counts
// when it is the first with its code, as lookups find it.
struct code_pairs {
  static constexpr std::int64_t new_code = -1;
  static constexpr std::int64_t repeated = -2;
  // For each record of the new file: the first record of the old one with its code, new_code, or repeated after its first.
  std::vector<std::int64_t> was;
  // For each record of the old file: it is the first with its code, and the new file has none.
  std::vector<bool> gone;
};

struct import_plan {
  std::vector<store::record> after;  // the data file once imported
  std::int64_t added = 0;
  std::int64_t updated = 0;
  std::int64_t unchanged = 0;
  std::vector<std::string> removed;  // codes of the records a replacement drops, in file order
  code_pairs pairs;                  // from the records planned from to after, for the movements
};

// What rows (each code once) make of the records now in the data file. A
// record whose name, rate and quantity the row repeats keeps its bytes.
import_plan plan_import(const std::vector<store::record>& now, const std::vector<store::record>& rows,
                        import_mode mode);

// "3 added, 12 updated, 40 unchanged", then the removed codes when there are any.
std::string summary(const import_plan& plan);

// Plans the import against the data file as read under its shared lock and
// puts the result in its place in one step under the exclusive lock, planned
// again should the file have changed in between: the plan as made from the
// data file it replaced. The hooks are given the file replaced and the plan
// made from it, for a second file kept in step with the change, as the
// store's are. With keep_previous, the data file replaced is kept as the
// store's previous file.
using plan_hook = std::function<store::result<>(const std::vector<store::record>& before, const import_plan& plan)>;
store::result<import_plan> import_items(const store::site& s, const std::vector<store::record>& rows,
                                        import_mode mode, const plan_hook& before_write = {},
                                        const plan_hook& after_write = {}, bool keep_previous = false);

// Hands put the stock movements of a whole-file change one at a time: one for
// each code whose record (the first with it, as lookups find it) changes,
// appears or goes; in the order of the new file, then the codes gone. False
// as soon as put is. Given pairs, those are what became of each code.
bool each_import_move(const std::vector<store::record>& before, const std::vector<store::record>& after,
                      const std::function<bool(const journal::move&)>& put);
bool each_import_move(const std::vector<store::record>& before, const std::vector<store::record>& after,
                      const code_pairs& pairs, const std::function<bool(const journal::move&)>& put);

// The import with its stock movements in sales.db, made by operator_name:
// one intent recorded before the data file is replaced (the file it puts in
// place, and the old one kept beside it), the movements recorded as done with
// the intent once the new file is durable, the intent gone when it is not. A
// journal that cannot be written refuses the import. The rows' details are
// written with the movements, the dropped codes' details gone, or on their own
// when the file comes out as it was.
store::result<import_plan> import(const store::site& s, std::string_view operator_name,
                                  const std::vector<store::record>& rows, import_mode mode,
                                  journal::details_change details = {});

// An import that died half way, settled under the data file's lock: its
// movements, made again from the data file it kept and the one in place,
// when that is the file its intent planned; none when it is still the old one.
store::result<std::optional<journal::move_source>> import_again(const store::site& s,
                                                                const journal::import_intent& intent);

}  // namespace till
