/*
 * Reads the journal's rows in batches for sending, and keeps the marks that say how far each kind
 * has got. A batch read takes a cursor and a limit, walks the rows after the cursor in ascending
 * key order, passes every row it reads to note, and fills the caller's vector only with rows ready
 * to send. The batch_end it returns carries the next cursor and the first unfinished key. After
 * the central commit, record_pushed stores the bill revisions that were sent and advance_marks
 * raises the marks, which read_mark gives back. When a read is refused, its vectors may be partly
 * filled and must not be used.
 */
#include "journal/sync_reads.h"

#include <algorithm>
#include <set>

#include "journal/internal.h"
#include "store/record.h"

namespace journal {

// These words are the keys stored in sync_marks.kind, so changing one would leave its old mark
// unfound and read_mark would start that kind from 0 again.
std::string_view kind_text(sync_kind k) {
  switch (k) {
    case sync_kind::bills: return "bills";
    case sync_kind::moves: return "moves";
    case sync_kind::closes: return "closes";
    case sync_kind::prices: return "prices";
    case sync_kind::credit_notes: return "credit_notes";
  }
  return "bills";
}

result<sync_mark> read_mark(db& d, sync_kind k) {
  sql::statement st(detail::connection_of(d), "SELECT last, at FROM sync_marks WHERE kind = ?1");
  sync_mark out;
  if (st.bind(1, kind_text(k)).row()) {
    out.last = st.integer(0);
    out.at = st.bytes(1);
  }
  // row() is false both for a kind with no mark yet and for a failed read. Only the second is
  // refused; the first returns the default mark, last 0 and an empty at.
  if (st.failed()) return detail::refused(d);
  return out;
}

// With 40 stored, a last of 35 leaves 40 in place but still renews at. The commit is reached only
// when every kind was written, so the marks move together.
result<> advance_marks(db& d, const std::vector<std::pair<sync_kind, std::int64_t>>& lasts, std::string_view at) {
  if (!d.still_sales_db()) return detail::refused(d);
  sql::connection& c = detail::connection_of(d);
  sql::transaction t(c);
  sql::statement st(c,
                    "INSERT INTO sync_marks (kind, last, at) VALUES (?1, ?2, ?3) "
                    "ON CONFLICT (kind) DO UPDATE SET last = max(last, excluded.last), at = excluded.at");
  if (!t.ok()) return detail::refused(d);
  for (const auto& [kind, last] : lasts) {
    // SQLite refuses new bindings on a statement that has been stepped and not reset, so the reset
    // comes before the binds.
    st.reset();
    if (!st.bind(1, kind_text(kind)).bind(2, last).bind(3, at).run()) return detail::refused(d);
  }
  return detail::checked(d, t.commit().done());
}

// Stores the revision that was sent, not the one the bill has now. A bill sent at revision 3 and
// changed to 4 meanwhile gets pushed = 3, so bills_after still selects it.
result<> record_pushed(db& d, const std::vector<pushed_bill>& bills) {
  if (bills.empty()) return {};
  if (!d.still_sales_db()) return detail::refused(d);
  sql::connection& c = detail::connection_of(d);
  sql::transaction t(c);
  sql::statement st(c, "UPDATE bills SET pushed = ?2 WHERE number = ?1");
  if (!t.ok()) return detail::refused(d);
  for (const pushed_bill& b : bills) {
    st.reset();
    if (!st.bind(1, b.number).bind(2, b.revision).run()) return detail::refused(d);
  }
  return detail::checked(d, t.commit().done());
}

namespace {

// The item a movement's column holds, when it holds a whole record.
std::optional<store::record> item_of(sql::statement& st, int column) {
  if (st.is_null(column)) return std::nullopt;
  std::string bytes = st.bytes(column);
  // decode is given only a pointer, so the length has to be checked here, before it.
  if (bytes.size() != store::record_size) return std::nullopt;
  return store::decode(reinterpret_cast<const unsigned char*>(bytes.data()));
}

// Of the unfinished rows sql lists after after (few: one a counter, and the
// dead ones not yet swept), those whose writer is gone (its lock at lock_base
// + id free). Asked before the rows themselves are read, so a row ended
// meanwhile is read ended, never taken for a dead one.
bool writers_gone(db& d, const char* sql, std::int64_t after, std::int64_t lock_base, std::set<std::int64_t>& gone) {
  detail::open_bills live(d.site());
  sql::statement open(detail::connection_of(d), sql);
  open.bind(1, after);
  // Only ids whose lock is free go into gone. A row that appears after this pass is not in the
  // set, so the callers go on treating it as unfinished.
  while (open.row())
    if (!live.alive(lock_base + open.integer(0))) gone.insert(open.integer(0));
  return !open.failed();
}

// The first unfinished row met, and the last row read.
void note(batch_end& end, std::int64_t key, bool finished) {
  // Relies on keys coming in ascending order: the first unfinished one is then the lowest. Rows 5
  // finished, 6 pending, 7 finished give next 7 and unfinished 6.
  end.next = key;
  end.through = key;
  if (!finished && !end.unfinished) end.unfinished = key;
}

}  // namespace

result<batch_end> bills_after(db& d, std::int64_t after, std::size_t limit, std::vector<bill_record>& out) {
  sql::connection& c = detail::connection_of(d);
  std::set<std::int64_t> gone;
  // Found by the open bills' index (the unary + keeps SQLite off the numbers'), whatever the journal's size.
  if (!writers_gone(d, "SELECT id FROM bills WHERE status = 'open' AND +number > ?1", after, 0, gone))
    return detail::refused(d);
  // IS NOT also matches a bill whose pushed is NULL, which <> would drop. The left join keeps
  // bills without an invoice, and a bill with no number yet fails the comparison and stays out.
  sql::statement st(c,
                    "SELECT b.id, b.number, b.opened, IFNULL(b.closed, ''), b.operator, b.status, "
                    "EXISTS (SELECT 1 FROM moves m WHERE m.bill = b.id AND m.state = 'pending'), "
                    "i.outlet, i.fiscal_year, i.serial, b.revision "
                    "FROM bills b LEFT JOIN invoices i ON i.bill = b.id WHERE b.pushed IS NOT b.revision AND b.number > ?1 "
                    "ORDER BY b.number LIMIT ?2");
  sql::statement lines(c,
                       "SELECT serial, code, name, rate, quantity, amount FROM lines WHERE bill = ?1 ORDER BY serial");
  st.bind(1, after).bind(2, static_cast<std::int64_t>(limit));
  out.clear();
  // Starting from after means that a batch with no rows leaves the cursor where it was.
  batch_end end{after, std::nullopt, false, after};
  std::size_t read = 0;
  while (st.row()) {
    ++read;
    std::int64_t id = st.integer(0);
    std::string stored = st.bytes(5);
    // An open bill whose writer is gone counts as ended, and is sent below as interrupted once
    // none of its movements is pending.
    bool open = stored == "open" && gone.count(id) == 0;
    note(end, st.integer(1), !open && st.integer(6) == 0);
    // Skipped only after note has seen it, so the cursor passes the bill while unfinished
    // remembers it.
    if (open || st.integer(6) != 0) continue;
    bill_record b;
    b.number = st.integer(1);
    b.opened = st.bytes(2);
    b.closed = st.bytes(3);
    b.operator_name = st.bytes(4);
    b.status = stored == "closed" ? bill_status::closed : bill_status::interrupted;
    b.revision = st.integer(10);
    // The serial is null when there is no invoice or when it has no number yet; either way the
    // bill goes without one.
    if (!st.is_null(9)) {
      b.invoice.emplace();
      b.invoice->outlet = st.bytes(7);
      b.invoice->fiscal_year = static_cast<int>(st.integer(8));
      b.invoice->serial = st.integer(9);
    }
    // No line of a finished bill is pending, so every one is recorded.
    lines.reset();
    lines.bind(1, id);
    while (lines.row()) {
      b.lines.push_back({lines.integer(0), lines.bytes(1), lines.bytes(2), lines.integer(3), lines.integer(4),
                         lines.integer(5)});
      b.total += b.lines.back().amount;
    }
    if (lines.failed() || !detail::read_payments(c, id, b.payments)) return detail::refused(d);
    b.line_count = static_cast<std::int64_t>(b.lines.size());
    out.push_back(std::move(b));
  }
  // Counts rows read, not rows sent: with a limit of 50, fifty rows of which three are sent still
  // mean more.
  end.more = read == limit;
  if (st.failed()) return detail::refused(d);
  if (!end.more) {
    // The bills after the last one read were all sent as they are.
    sql::statement last(c, "SELECT IFNULL(max(number), 0) FROM bills");
    if (!last.row()) return detail::refused(d);
    // If the last bill read is 14 and the highest number is 20, next stays 14 and through becomes
    // 20. The max keeps through from falling below the cursor.
    end.through = std::max(end.through, last.integer(0));
  }
  return end;
}

result<batch_end> credit_notes_after(db& d, std::int64_t after, std::size_t limit, std::int64_t closed_to,
                                     std::vector<credit_record>& out) {
  sql::connection& c = detail::connection_of(d);
  out.clear();
  std::set<std::int64_t> gone;
  // Credit note locks start at their own base, while bills use base 0, so the two must be asked
  // with different bases.
  if (!writers_gone(d, "SELECT id FROM credit_notes WHERE finished = 0 AND id > ?1", after, detail::credit_note_locks,
                    gone))
    return detail::refused(d);
  sql::statement st(c,
                    "SELECT n.id, n.outlet, n.fiscal_year, n.serial, n.at, n.operator, n.reason, b.number, "
                    "i.outlet, i.fiscal_year, i.serial, n.finished, EXISTS (SELECT 1 FROM credit_lines cl "
                    "JOIN moves m ON m.id = cl.move WHERE cl.note = n.id AND m.state = 'pending') "
                    "FROM credit_notes n JOIN bills b ON b.id = n.bill JOIN invoices i ON i.bill = n.bill "
                    "WHERE n.id > ?1 ORDER BY n.id LIMIT ?2");
  // Only lines whose movement is done are read, so the total summed below leaves out the others.
  sql::statement lines(c,
                       "SELECT cl.serial, cl.code, cl.name, cl.rate, cl.quantity, cl.amount, cl.z FROM credit_lines cl "
                       "JOIN moves m ON m.id = cl.move WHERE cl.note = ?1 AND m.state = 'done' ORDER BY cl.serial");
  st.bind(1, after).bind(2, static_cast<std::int64_t>(limit));
  batch_end end{after, std::nullopt, false, after};
  std::size_t read = 0;
  while (st.row()) {
    ++read;
    std::int64_t id = st.integer(0);
    // Either the note is marked finished or its writer is gone; in both cases a pending line still
    // holds it back.
    bool finished = (st.integer(11) != 0 || gone.count(id) != 0) && st.integer(12) == 0;
    note(end, id, finished);
    // A dead note that never got a line is the sweep's to remove: nothing to send.
    if (!finished || st.is_null(3)) continue;
    credit_record n;
    n.id = id;
    detail::read_credit_head(st, 1, n);
    n.original.outlet = st.bytes(8);
    n.original.fiscal_year = static_cast<int>(st.integer(9));
    n.original.serial = st.integer(10);
    lines.reset();
    lines.bind(1, id);
    while (lines.row()) {
      std::optional<std::int64_t> z = lines.maybe_integer(6);
      // With closed_to 7, a line held by close 8 goes out with no close, and one held by close 7
      // keeps it.
      if (z && *z > closed_to) z.reset();
      n.lines.push_back({lines.bytes(1), lines.bytes(2), lines.integer(3), lines.integer(4), lines.integer(5),
                         lines.integer(0), z});
      n.total += n.lines.back().amount;
    }
    if (lines.failed()) return detail::refused(d);
    out.push_back(std::move(n));
  }
  end.more = read == limit;
  if (st.failed()) return detail::refused(d);
  return end;
}

result<batch_end> moves_after(db& d, std::int64_t after, std::size_t limit, std::vector<sync_move>& out) {
  sql::statement st(detail::connection_of(d),
                    "SELECT m.id, m.at, m.operator, m.code, m.reason, m.before, m.after, b.number, m.state, "
                    "m.before_item, m.after_item FROM moves m LEFT JOIN bills b ON b.id = m.bill WHERE m.id > ?1 ORDER BY m.id LIMIT ?2");
  st.bind(1, after).bind(2, static_cast<std::int64_t>(limit));
  out.clear();
  batch_end end{after, std::nullopt, false, after};
  std::size_t read = 0;
  while (st.row()) {
    ++read;
    bool done = st.bytes(8) == "done";
    // A discount that is done counts as finished here, so leaving it out below does not hold the
    // mark back.
    note(end, st.integer(0), done);
    // A discount moves no stock: the central movements are the items' alone.
    if (!done || st.bytes(4) == reason_text(reason::discount)) continue;
    sync_move m{st.integer(0), st.bytes(1), st.bytes(2), st.bytes(3), st.bytes(4), st.maybe_integer(5),
                st.maybe_integer(6), st.maybe_integer(7), std::nullopt, std::nullopt};
    std::optional<store::record> was = item_of(st, 9), now = item_of(st, 10);
    // The record after the movement gives the name. When there is none, as for a removed item, the
    // one before it does; with neither, the name stays empty.
    if (const auto& item = now ? now : was) m.name = std::string(store::name_of(*item));
    // A movement with code A1 whose later record says B2 gets renamed_to B2. If the codes agree,
    // it stays empty.
    if (now && store::code_of(*now) != m.code) m.renamed_to = std::string(store::code_of(*now));
    out.push_back(std::move(m));
  }
  end.more = read == limit;
  if (st.failed()) return detail::refused(d);
  return end;
}

result<batch_end> closes_after(db& d, std::int64_t after, std::size_t limit, std::vector<close_record>& out,
                               std::vector<closed_line>& lines, std::vector<closed_credit_line>& credit_lines) {
  sql::connection& c = detail::connection_of(d);
  sql::statement st(c,
                    "SELECT number, at, operator, bills, first_bill, last_bill, lines, returns, total, text "
                    "FROM closes WHERE number > ?1 ORDER BY number LIMIT ?2");
  st.bind(1, after).bind(2, static_cast<std::int64_t>(limit));
  out.clear();
  batch_end end{after, std::nullopt, false, after};
  std::size_t read = 0;
  while (st.row()) {
    ++read;
    close_record z;
    z.number = st.integer(0);
    z.at = st.bytes(1);
    z.operator_name = st.bytes(2);
    z.totals.bills = st.integer(3);
    z.totals.first = st.integer(4);
    z.totals.last = st.integer(5);
    z.totals.lines = st.integer(6);
    z.totals.returns = st.integer(7);
    z.totals.total = st.integer(8);
    z.text = st.bytes(9);
    // A close is passed as finished every time, so unfinished stays empty for this kind.
    note(end, z.number, true);
    out.push_back(std::move(z));
  }
  end.more = read == limit;
  if (st.failed()) return detail::refused(d);
  // A line's close is set once, when the close is made, so these never change.
  sql::statement held(c,
                      "SELECT l.z, b.number, l.serial FROM lines l JOIN bills b ON b.id = l.bill "
                      "WHERE l.z > ?1 AND l.z <= ?2 ORDER BY l.z, b.number, l.serial");
  lines.clear();
  // Bounded by the last close read, so the lines match the batch: after 4 with closes 5 and 6
  // read, only lines of 5 and 6 come. With no close read, next equals after and the range is
  // empty.
  held.bind(1, after).bind(2, end.next);
  while (held.row()) lines.push_back({held.integer(0), held.integer(1), held.integer(2)});
  if (held.failed()) return detail::refused(d);
  sql::statement credits(c, "SELECT z, note, serial FROM credit_lines WHERE z > ?1 AND z <= ?2 ORDER BY z, note, serial");
  credit_lines.clear();
  credits.bind(1, after).bind(2, end.next);
  while (credits.row()) credit_lines.push_back({credits.integer(0), credits.integer(1), credits.integer(2)});
  if (credits.failed()) return detail::refused(d);
  return end;
}

// Counts the rows after the mark and takes the age of the oldest. julianday counts in days, so
// half a day times 86400 gives 43200 seconds; with no rows min is NULL and the age becomes 0.
result<backlog> waiting(db& d, sync_kind k, std::int64_t after) {
  // SQLite's julianday reads the journal's times with their UTC offsets.
  const char* query = nullptr;
  switch (k) {
    case sync_kind::bills:
      // A bill's wait runs from its closing, or from its opening when no closing time is stored.
      // No lock is asked here, so a bill still marked open is not counted.
      query =
          "SELECT count(*), CAST(IFNULL(julianday('now') - min(julianday(IFNULL(closed, opened))), 0) * 86400 AS INTEGER) FROM bills "
          "WHERE pushed IS NOT revision AND number > ?1 AND status <> 'open'";
      break;
    case sync_kind::moves:
      query =
          "SELECT count(*), CAST(IFNULL(julianday('now') - min(julianday(at)), 0) * 86400 AS INTEGER) FROM moves "
          "WHERE id > ?1 AND state = 'done'";
      break;
    case sync_kind::closes:
      query = "SELECT count(*), CAST(IFNULL(julianday('now') - min(julianday(at)), 0) * 86400 AS INTEGER) FROM closes WHERE number > ?1";
      break;
    case sync_kind::credit_notes:
      query =
          "SELECT count(*), CAST(IFNULL(julianday('now') - min(julianday(at)), 0) * 86400 AS INTEGER) FROM credit_notes "
          "WHERE id > ?1 AND finished = 1";
      break;
    // Prices are not among pushed_kinds, so nothing of theirs waits; returning here also keeps the
    // null query from being prepared.
    case sync_kind::prices: return backlog{};
  }
  sql::statement st(detail::connection_of(d), query);
  // A count without grouping always yields one row, so getting none means the read failed.
  if (!st.bind(1, after).row()) return detail::refused(d);
  return backlog{st.integer(0), st.integer(1)};
}

}  // namespace journal
