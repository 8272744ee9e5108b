#pragma once
// Sending this outlet's journal to the central database: finished bills (with their payments) and
// credit notes with their lines, stock movements and closes, in batches of one
// transaction each.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "journal/journal.h"
#include "journal/sync_reads.h"
#include "sync/central.h"
#include "text/calendar.h"
#include "text/zone.h"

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
result<> push(journal::db& d, link& l, std::string_view outlet, std::size_t batch, sent& out);

// The push's rules, apart from the journal and the server.
// Where a kind's rows are read from: bills from the first, since one sent may
// change and go again (the journal reads only those waiting); every other kind after its mark.
std::int64_t read_from(journal::sync_kind kind, std::int64_t mark);

// One kind's way through its rows, batch by batch.
struct pass {
  std::int64_t cursor = 0;  // the next batch reads the rows after this one
  std::size_t limit = 0;    // how many it reads
  std::size_t batch = 0;
  // After a refused batch its rows go one at a time up to here, to find the one refused.
  std::int64_t one_at_a_time_until = 0;
  std::optional<std::int64_t> unfinished;  // the first row met not finished yet
  std::int64_t mark = 0;                   // the mark as sales.db keeps it
  bool more = true;
};
pass start_pass(journal::sync_kind kind, std::int64_t mark, std::size_t batch);
// A batch the central side refused: whether its rows go again one at a time
// (not when it was one row already: the refusal stands).
bool after_refusal(pass& p, const journal::batch_end& end);
// A batch committed: the mark it earns, never lower than before and below
// the first row this pass met unfinished, which is sent once it is finished.
std::int64_t after_commit(pass& p, const journal::batch_end& end);

struct kind_status {
  journal::sync_kind kind;
  journal::sync_mark mark;
  journal::backlog waiting;
};
result<> status_of(journal::db& d, std::vector<kind_status>& out);
// How long a row may wait before the status calls it late.
inline constexpr std::int64_t late_seconds = 24 * 60 * 60;
// Whether a row of the kind has waited longer than that.
bool late(const kind_status& k);
// "bills   last sent 12, 3 waiting, last push 2026-12-25T10:47:48+05:45" and
// its newline, the push's time by the shop's clock, in its calendar.
std::string status_line(const kind_status& k, const text::zone& zone, text::calendar calendar);

}  // namespace chain
