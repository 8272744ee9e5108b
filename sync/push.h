#pragma once
// Sending this outlet's journal to the central database: finished bills and
// credit notes with their lines, stock movements and closes, in batches of one
// transaction each.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "journal/journal.h"
#include "journal/sync_reads.h"
#include "sync/central.h"

namespace chain {

inline constexpr std::size_t default_batch = 5000;

// The rows the central database did not have before.
struct sent {
  std::int64_t bills = 0;
  std::int64_t lines = 0;
  std::int64_t moves = 0;
  std::int64_t closes = 0;
  std::int64_t credit_notes = 0;
  std::int64_t credit_lines = 0;
};
// "12 bills (36 lines), 40 movements, 1 close"; "1 credit note (2 lines)" after the bills when any was sent
std::string summary(const sent& s);

// Everything after the marks, under the outlet's lock on the central side;
// each kind's mark goes up in sales.db only after its batch's commit. A row
// the central side refuses (or holds otherwise under its key) stops the push
// there, the rows before it sent.
result push(journal::db& d, link& l, std::string_view outlet, std::size_t batch, sent& out);

struct kind_status {
  journal::sync_kind kind;
  journal::sync_mark mark;
  journal::backlog waiting;
};
result status_of(journal::db& d, std::vector<kind_status>& out);
// How long a row may wait before the status calls it late.
inline constexpr std::int64_t late_seconds = 24 * 60 * 60;

}  // namespace chain
