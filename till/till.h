#pragma once
// Every change that touches both files, record.txt and sales.db: a bill's
// lines, an item added, edited or removed. Each takes the data file's lock,
// settles what a dead writer left, records its intent, writes the record and
// marks it done, in that order; screens and tools ask the till, never the
// store's writes or the journal's transactions.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "journal/journal.h"
#include "store/items.h"
#include "store/record.h"

namespace till {

// What became of one change: done, or the one cause it was not.
enum class cause {
  done,
  not_found,        // no record carries the code
  exists,           // the code is taken already
  no_rate,          // the item's stored rate is no rate
  out_of_range,     // the stock would leave the quantity's range
  journal_refused,  // sales.db could not record it; nothing was changed
  not_saved,        // a write failed; record.txt is as it was
  unreadable,       // record.txt is there but cannot be read
};

struct result {
  cause what = cause::done;
  std::string message;  // for the tools: what went wrong, with the file's name
  bool done() const { return what == cause::done; }
};

// The bill being taken at a counter: each line lowers the stock and is in
// the journal before it is shown.
class bill {
 public:
  bill(const store::site& s, std::string operator_name);
  bill(const bill&) = delete;
  bill& operator=(const bill&) = delete;

  // Sells quantity (a return when negative) of the item with this code;
  // sold is the item as the line left it.
  result sell(std::string_view code, int quantity, store::record& sold);
  // "end": the bill is closed (a bill without lines leaves nothing); its
  // number when it has lines.
  std::optional<std::int64_t> end();

 private:
  const store::site& site_;
  journal::bill_writer recorded_;
  std::optional<journal::db> sales_;  // opened at the first line, again after one it could not record
  store::places places_;              // each item's place, found by its first line
};

// A new item; exists when another counter took its code meanwhile.
result add(const store::site& s, std::string_view operator_name, const store::record& r);
// The item with this code as change makes it from the record on disk at
// this moment; written is what was written.
result edit(const store::site& s, std::string_view operator_name, std::string_view code,
            const std::function<store::record(const store::record& now)>& change, store::record* written);
// Every record carrying the code goes.
result remove(const store::site& s, std::string_view operator_name, std::string_view code);
// Settles in d what writers that died half way left pending, under the data
// file's exclusive lock as every change does; nothing else changes. Without a
// data file there is nothing to settle against, and none is made.
result settle(journal::db& d);


}  // namespace till
