/*
 * Keeps a queue of numbered invoices and credit notes for the department in the table cbms_outbox,
 * with what came of each post. next_pending hands out one pending row at a time in id order, and
 * record_outcome counts the try and leaves the row pending, held or done. A held row stays out of
 * that path until release_held makes it pending again; nothing here moves a row out of done. Both
 * updates name the state they leave, so acting on an outdated view of a row changes nothing.
 * Invoice and note details are not copied into the queue but joined in at each read.
 */
#include "journal/outbox.h"

#include <sqlite3.h>

#include "journal/internal.h"

namespace journal {
namespace {

// Text other than held or done reads as pending.
outbox_state state_of(std::string_view stored) {
  if (stored == "held") return outbox_state::held;
  if (stored == "done") return outbox_state::done;
  return outbox_state::pending;
}

// The inverse of state_of. These words must stay the same as the literals in the queries below,
// which compare the column with them directly.
std::string_view stored(outbox_state s) {
  switch (s) {
    case outbox_state::pending: return "pending";
    case outbox_state::held: return "held";
    case outbox_state::done: return "done";
  }
  // Reached only by a value outside the enumerators; with no default case above, a compiler can
  // still warn when a new state is left out.
  return "pending";
}

// The outbox's own columns, then its bill's or note's row id.
constexpr std::string_view outbox_columns =
    "SELECT o.id, o.issued, o.state, o.tries, IFNULL(o.due, ''), IFNULL(o.reply, ''), IFNULL(o.why, ''), o.bill, o.note "
    "FROM cbms_outbox o ";

// What the register shows of the invoice whose bill has row id bill.
bool read_invoice(sql::connection& c, std::int64_t bill, register_entry& e) {
  sql::statement st(c,
                    "SELECT i.outlet, i.fiscal_year, i.serial, b.opened, b.number, IFNULL(i.buyer_name, ''), "
                    "IFNULL(i.buyer_pan, ''), " + std::string(detail::bill_total_sql) + ", i.vat, " +
                        std::string(detail::electronic_paid_sql) +
                        " FROM invoices i JOIN bills b ON b.id = i.bill WHERE i.bill = ?1");
  // False covers both a failed query and a bill with no invoice, so read_entry's callers treat
  // either as a refusal.
  if (!st.bind(1, bill).row()) return false;
  e.outlet = st.bytes(0);
  e.fiscal_year = static_cast<int>(st.integer(1));
  e.serial = st.integer(2);
  e.at = st.bytes(3);
  e.bill = st.integer(4);
  e.buyer_name = st.bytes(5);
  e.buyer_pan = st.bytes(6);
  e.total = st.integer(7);
  e.vat = static_cast<int>(st.integer(8));
  e.electronic = st.integer(9);
  return true;
}

// What the register shows of the credit note with row id note.
bool read_credit_note(sql::connection& c, std::int64_t note, register_entry& e) {
  sql::statement st(c,
                    "SELECT n.outlet, n.fiscal_year, n.serial, n.at, b.number, IFNULL(i.buyer_name, ''), "
                    "IFNULL(i.buyer_pan, ''), " + std::string(detail::note_total_sql) + ", i.vat, i.outlet, i.fiscal_year, "
                    "i.serial, n.reason FROM credit_notes n JOIN bills b ON b.id = n.bill JOIN invoices i ON "
                    "i.bill = n.bill WHERE n.id = ?1");
  if (!st.bind(1, note).row()) return false;
  e.credit_note = true;
  e.outlet = st.bytes(0);
  e.fiscal_year = static_cast<int>(st.integer(1));
  e.serial = st.integer(2);
  e.at = st.bytes(3);
  e.bill = st.integer(4);
  e.buyer_name = st.bytes(5);
  e.buyer_pan = st.bytes(6);
  e.total = st.integer(7);
  e.vat = static_cast<int>(st.integer(8));
  // Columns 0 to 2 number the note itself, 9 to 11 the invoice it corrects. Buyer and VAT rate are
  // selected from that invoice, so the fields filled above serve for both.
  e.original = {st.bytes(9), static_cast<int>(st.integer(10)), st.integer(11), e.buyer_name, e.buyer_pan, e.vat};
  e.reason = st.bytes(12);
  return true;
}

// The row st stands on, with its invoice or credit note.
bool read_entry(sql::connection& c, const sql::statement& st, outbox_entry& out) {
  // The indexes follow the order of outbox_columns, whose IFNULLs make a null due, reply or why
  // read as empty text.
  out.id = st.integer(0);
  out.issued = st.bytes(1);
  out.state = state_of(st.bytes(2));
  out.tries = st.integer(3);
  out.due = st.bytes(4);
  out.reply = st.bytes(5);
  out.why = st.bytes(6);
  // A row with a null bill is taken for a credit note's.
  if (std::optional<std::int64_t> bill = st.maybe_integer(7)) return read_invoice(c, *bill, out.entry);
  return read_credit_note(c, st.integer(8), out.entry);
}

}  // namespace

// Without a serial the SELECT yields no row, so an unnumbered invoice is not queued, and that is
// no error. OR IGNORE likewise passes over a row that would break a uniqueness constraint.
bool detail::enter_invoice(sql::connection& c, std::int64_t bill, std::string_view at) {
  sql::statement st(c,
                    "INSERT OR IGNORE INTO cbms_outbox (bill, issued) "
                    "SELECT bill, ?2 FROM invoices WHERE bill = ?1 AND serial IS NOT NULL");
  return st.bind(1, bill).bind(2, at).run().done();
}

bool detail::enter_credit_note(sql::connection& c, std::int64_t note, std::string_view at) {
  sql::statement st(c,
                    "INSERT OR IGNORE INTO cbms_outbox (note, issued) "
                    "SELECT id, ?2 FROM credit_notes WHERE id = ?1 AND serial IS NOT NULL");
  return st.bind(1, note).bind(2, at).run().done();
}

// The id after is exclusive, so a caller can step past a row it leaves pending: with 3, 5 and 8
// pending, after 3 gives 5. due_by is in Unix seconds; null ignores due times, and a row without a
// due is ready at once.
result<std::optional<outbox_entry>> next_pending(db& d, std::int64_t after, std::optional<std::int64_t> due_by) {
  sql::connection& c = detail::connection_of(d);
  // INDEXED BY makes SQLite refuse the query, rather than scan the table, if the index is missing
  // or cannot serve it. In the NOT EXISTS, a held invoice blocks its note just as a pending one
  // does, while an invoice's own row has a null note and is never blocked.
  sql::statement st(c, std::string(outbox_columns) +
                           "INDEXED BY cbms_outbox_pending WHERE o.state = 'pending' AND o.id > ?1 AND "
                           "(?2 IS NULL OR o.due IS NULL OR CAST(strftime('%s', o.due) AS INTEGER) <= ?2) "
                           // A credit note waits for its invoice, which the department must have first.
                           "AND NOT EXISTS (SELECT 1 FROM credit_notes n JOIN cbms_outbox i ON i.bill = n.bill "
                           "WHERE n.id = o.note AND i.state <> 'done') "
                           "ORDER BY o.id LIMIT 1");
  st.bind(1, after).bind(2, due_by);
  if (!st.row()) {
    if (st.failed()) return detail::refused(d);
    return std::optional<outbox_entry>();
  }
  outbox_entry out;
  if (!read_entry(c, st, out)) return detail::refused(d);
  return std::optional<outbox_entry>(std::move(out));
}

// Only a pending row is touched: a second outcome for a row already held or done does not even add
// to tries.
result<> record_outcome(db& d, std::int64_t id, const outbox_outcome& o) {
  if (!d.still_sales_db()) return detail::refused(d);
  sql::connection& c = detail::connection_of(d);
  sql::statement st(c,
                    "UPDATE cbms_outbox SET state = ?2, tries = tries + 1, reply = ?3, why = ?4, due = ?5, "
                    "realtime = ?6, done_at = ?7 WHERE id = ?1 AND state = 'pending'");
  const bool done = o.state == outbox_state::done;
  st.bind(1, id).bind(2, stored(o.state)).bind(3, std::string_view(o.reply).substr(0, max_reply));
  if (o.why.empty()) st.bind_null(4);
  else st.bind(4, o.why);
  // A held one keeps the time of its last try as its due, so that the latest reply can be found.
  st.bind(5, o.state == outbox_state::pending ? std::string_view(o.due) : std::string_view(o.at));
  // done_at stays null unless the post is done, and summarise_outbox relies on that null to fall
  // back on due.
  if (done) st.bind(6, std::int64_t{o.realtime ? 1 : 0}).bind(7, o.at);
  else st.bind_null(6).bind_null(7);
  // Lost with a power cut, the post is made again and the department answers 101: done all the same.
  return detail::checked(d, detail::commit_unsynced(c, [&] { return st.run().done(); }));
}

result<outbox_summary> summarise_outbox(db& d) {
  sql::connection& c = detail::connection_of(d);
  outbox_summary out;
  sql::statement counts(c, "SELECT state, count(*) FROM cbms_outbox GROUP BY state");
  while (counts.row()) {
    // A state with no rows gives no group, so its count stays as outbox_summary starts it.
    outbox_state s = state_of(counts.bytes(0));
    std::int64_t n = counts.integer(1);
    (s == outbox_state::pending ? out.pending : s == outbox_state::held ? out.held : out.done) = n;
  }
  if (counts.failed()) return detail::refused(d);
  // The lowest pending id stands for the oldest; issued times are not compared. With nothing
  // pending, oldest_pending is left as it was.
  sql::statement oldest(c,
                        "SELECT CAST(strftime('%s', issued) AS INTEGER) FROM cbms_outbox INDEXED BY cbms_outbox_pending "
                        "WHERE state = 'pending' ORDER BY id LIMIT 1");
  if (oldest.row()) out.oldest_pending = oldest.integer(0);
  if (oldest.failed()) return detail::refused(d);
  // A done one's reply came at done_at, any other's at its last try (see record_outcome).
  sql::statement last(c,
                      "SELECT reply FROM cbms_outbox WHERE reply IS NOT NULL ORDER BY "
                      "CAST(strftime('%s', IFNULL(done_at, due)) AS INTEGER) DESC, id DESC LIMIT 1");
  if (last.row()) out.last_reply = last.bytes(0);
  if (last.failed()) return detail::refused(d);
  result<std::vector<outbox_entry>> held = list_held(d);
  if (!held) return held.fault();
  out.held_entries = std::move(*held);
  return out;
}

// Each held row runs a further query for its invoice or note; if one cannot be read, the whole
// list is refused rather than returned short.
result<std::vector<outbox_entry>> list_held(db& d) {
  sql::connection& c = detail::connection_of(d);
  std::vector<outbox_entry> out;
  sql::statement held(c, std::string(outbox_columns) + "WHERE o.state = 'held' ORDER BY o.id");
  while (held.row()) {
    outbox_entry e;
    if (!read_entry(c, held, e)) return detail::refused(d);
    out.push_back(std::move(e));
  }
  if (held.failed()) return detail::refused(d);
  return out;
}

// Clearing due makes the row ready at once for next_pending, whatever due_by is. tries and the
// last reply are kept.
result<> release_held(db& d, std::int64_t id) {
  if (!d.still_sales_db()) return detail::refused(d);
  sql::connection& c = detail::connection_of(d);
  sql::statement st(c, "UPDATE cbms_outbox SET state = 'pending', due = NULL, why = NULL WHERE id = ?1 AND state = 'held'");
  if (!st.bind(1, id).run()) return detail::refused(d);
  // Zero changes means an unknown id or a row in another state. The count is of the latest write
  // on this connection, so no other write may come between.
  if (sqlite3_changes(c.handle()) == 0) return failure{cause::not_found, "it is not held"};
  return {};
}

}  // namespace journal
