#pragma once
// What cafe-sync reads of sales.db to send to the head office, and the marks
// it keeps there: per kind, the last row the central database is known to hold.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "journal/journal.h"

namespace journal {

// In the order a push sends them; prices is the version of the price list applied.
enum class sync_kind { bills, moves, closes, prices, credit_notes };
inline constexpr sync_kind pushed_kinds[] = {sync_kind::bills, sync_kind::credit_notes, sync_kind::moves,
                                             sync_kind::closes};
std::string_view kind_text(sync_kind k);

struct sync_mark {
  std::int64_t last = 0;  // a bill or close number, a movement's id, a price list's version
  std::string at;         // when it was last confirmed; empty when never
};
result<sync_mark> read_mark(db& d, sync_kind k);
// In one transaction, after the central commit: each kind's mark goes up to
// its last (never down) and every one of kinds is stamped at.
result<> advance_marks(db& d, const std::vector<std::pair<sync_kind, std::int64_t>>& lasts, std::string_view at);

// A batch of rows numbered after a cursor, and where the next batch starts.
// A row not finished yet (a bill or credit note still being made or with a
// line not settled, a movement pending) is not in it; unfinished is the first such,
// so that the mark stays below it and the row is sent once it is finished.
struct batch_end {
  std::int64_t next = 0;  // the last row read
  std::optional<std::int64_t> unfinished;
  bool more = false;  // the limit was reached
  // Every row up to here is in this batch or an earlier one, or was sent as it
  // is: past next when bills not waiting follow the last one read.
  std::int64_t through = 0;
};

struct sync_move {
  std::int64_t id = 0;
  std::string at;
  std::string operator_name;
  std::string code;
  std::string reason;
  std::optional<std::int64_t> before;
  std::optional<std::int64_t> after;
  std::optional<std::int64_t> bill;  // its number
  std::optional<std::string> name;        // the item's after the movement, or before it when it went
  std::optional<std::string> renamed_to;  // the item's code after an edit that changed it
};

// A bill's line, by its bill's number and its serial, that close z holds.
struct closed_line {
  std::int64_t z = 0;
  std::int64_t bill = 0;
  std::int64_t serial = 0;
};

// A credit note's line, by its note's id and its serial, that close z holds.
struct closed_credit_line {
  std::int64_t z = 0;
  std::int64_t note = 0;
  std::int64_t serial = 0;
};

// Bills numbered after after that the head office does not hold as they are
// now (never sent, or changed since), with their lines, invoice numbers and
// revisions, in number order.
result<batch_end> bills_after(db& d, std::int64_t after, std::size_t limit, std::vector<bill_record>& out);
// Finished credit notes with ids after after, with their lines, in id order;
// a line's close is given only up to close closed_to (the closes already
// sent), since a later close sends its own.
result<batch_end> credit_notes_after(db& d, std::int64_t after, std::size_t limit, std::int64_t closed_to,
                                     std::vector<credit_record>& out);
result<batch_end> moves_after(db& d, std::int64_t after, std::size_t limit, std::vector<sync_move>& out);
// Closes numbered after after, and the bills' and credit notes' lines each
// holds; their items are not read.
result<batch_end> closes_after(db& d, std::int64_t after, std::size_t limit, std::vector<close_record>& out,
                               std::vector<closed_line>& lines, std::vector<closed_credit_line>& credit_lines);

// A bill as a push sent it: once the head office committed it, the bill
// waits no more unless its revision has moved since.
struct pushed_bill {
  std::int64_t number = 0;
  std::int64_t revision = 0;
};
result<> record_pushed(db& d, const std::vector<pushed_bill>& bills);

// How many rows of a kind wait after its mark, and how long the oldest has waited.
struct backlog {
  std::int64_t rows = 0;
  std::int64_t oldest_seconds = 0;
};
result<backlog> waiting(db& d, sync_kind k, std::int64_t after);

}  // namespace journal
