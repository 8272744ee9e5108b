#pragma once
// The outbox of invoices and credit notes for the tax department: each is
// entered as it is issued (see bill_writer::end and credit_writer::end), and
// its poster reads the next one, posts with no transaction open, and records
// what came of it in a short transaction of its own.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "journal/journal.h"

namespace journal {

enum class outbox_state { pending, held, done };

struct outbox_entry {
  std::int64_t id = 0;
  register_entry entry;  // the invoice or credit note as the register has it
  std::string issued;    // when it entered the outbox
  outbox_state state = outbox_state::pending;
  std::int64_t tries = 0;
  std::string due;    // a pending one's next try; empty: at once
  std::string reply;  // the last reply as received, cut short
  std::string why;    // a held one's reason in words
};

// The first pending entry after the entry numbered after, in the order they
// were issued; with due_by (seconds since the epoch), only one whose next try
// has come by then. A credit note whose invoice is in the outbox and not done
// is passed over. Nothing when there is none.
result<std::optional<outbox_entry>> next_pending(db& d, std::int64_t after, std::optional<std::int64_t> due_by);

// What one post came to.
struct outbox_outcome {
  outbox_state state = outbox_state::pending;
  std::string at;     // when the reply came
  std::string reply;  // as received, at most max_reply bytes kept
  std::string why;    // for a held one
  std::string due;    // for one left pending: its next try
  bool realtime = true;  // as posted; kept for a done one
};
inline constexpr std::size_t max_reply = 200;
// Recorded on a pending entry in one short transaction; an entry no longer pending is left as it is.
result<> record_outcome(db& d, std::int64_t id, const outbox_outcome& o);

struct outbox_summary {
  std::int64_t pending = 0, held = 0, done = 0;
  std::optional<std::int64_t> oldest_pending;  // when the oldest pending was issued, seconds since the epoch
  std::optional<std::string> last_reply;       // the latest reply recorded, if any
  std::vector<outbox_entry> held_entries;      // in the order issued
};
result<outbox_summary> summarise_outbox(db& d);
// The held entries alone, in the order issued, as the owner's page shows them.
result<std::vector<outbox_entry>> list_held(db& d);

// Puts the held entry numbered id back to be posted at once; not_found when it is not held.
result<> release_held(db& d, std::int64_t id);

}  // namespace journal
