// Writing the journal: pending movements, their settling, and the bill at the counter.
#include <algorithm>
#include <functional>

#include "journal/internal.h"
#include "text/calendar.h"
#include "text/numbers.h"
#include "text/cells.h"
#include "text/tax.h"
#include "text/zone.h"
#include "journal/journal.h"
#include "store/file.h"

namespace journal {
namespace {

using detail::checked;
using detail::refused;

const std::string& code_named(const move& m) { return m.before ? m.before->code : m.after->code; }

std::optional<std::int64_t> quantity_of(const std::optional<item>& i) {
  if (!i) return std::nullopt;
  return i->quantity;
}

constexpr std::string_view insert_move_sql =
    "INSERT INTO moves (at, operator, code, reason, before, after, bill, before_item, after_item, state) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, 'pending')";

// Inserts one pending movement made at the time at with st, the statement of
// insert_move_sql prepared once for every movement of a change; its id, or nullopt.
std::optional<std::int64_t> insert_move(sql::statement& st, sql::connection& c, const std::string& at,
                                        std::string_view operator_name, const move& m,
                                        std::optional<std::int64_t> bill) {
  st.reset();
  st.bind(1, at).bind(2, operator_name).bind_blob(3, code_named(m)).bind(4, reason_text(m.why));
  st.bind(5, quantity_of(m.before)).bind(6, quantity_of(m.after)).bind(7, bill);
  if (m.before) st.bind_blob(8, m.before->record);
  else st.bind_null(8);
  if (m.after) st.bind_blob(9, m.after->record);
  else st.bind_null(9);
  if (!st.run()) return std::nullopt;
  return sqlite3_last_insert_rowid(c.handle());
}

bool mark_done(sql::connection& c, std::int64_t move) {
  sql::statement st(c, "UPDATE moves SET state = 'done' WHERE id = ?1 AND state = 'pending'");
  return st.bind(1, move).run().done();
}

bool drop(sql::connection& c, std::int64_t move) {
  // A line whose movement is done is a sale: it stays.
  sql::statement line(c,
                      "DELETE FROM lines WHERE move = ?1 AND "
                      "EXISTS (SELECT 1 FROM moves WHERE id = ?1 AND state = 'pending')");
  sql::statement credit(c,
                        "DELETE FROM credit_lines WHERE move = ?1 AND "
                        "EXISTS (SELECT 1 FROM moves WHERE id = ?1 AND state = 'pending')");
  sql::statement gone(c, "DELETE FROM moves WHERE id = ?1 AND state = 'pending'");
  return line.bind(1, move).run() && credit.bind(1, move).run() && gone.bind(1, move).run();
}

// A bill is numbered with its first recorded line (an open tab only at its
// end): the next number, in this transaction, and its invoice the next in its
// series, so neither has a gap.
bool number_bill(sql::connection& c, std::int64_t bill) {
  sql::statement st(c,
                    "UPDATE bills SET number = (SELECT max(IFNULL(MAX(number), 0), " + std::string(detail::last_lost_bill) +
                        ") + 1 FROM bills) "
                    "WHERE id = ?1 AND number IS NULL AND tab = 0");
  sql::statement invoice(c,
                         "UPDATE invoices SET serial = (SELECT max(IFNULL(MAX(i.serial), 0), " +
                             detail::last_lost("invoice", "invoices") +
                             ") + 1 FROM invoices i WHERE i.outlet = invoices.outlet AND i.fiscal_year = invoices.fiscal_year) "
                         "WHERE bill = ?1 AND serial IS NULL");
  return st.bind(1, bill).run() && invoice.bind(1, bill).run();
}

// A credit note is numbered with its first recorded line, the next in its own series.
bool number_credit_note(sql::connection& c, std::int64_t note) {
  sql::statement st(c,
                    "UPDATE credit_notes SET serial = (SELECT max(IFNULL(MAX(n.serial), 0), " +
                        detail::last_lost("credit_note", "credit_notes") +
                        ") + 1 FROM credit_notes n WHERE n.outlet = credit_notes.outlet AND "
                        "n.fiscal_year = credit_notes.fiscal_year) "
                    "WHERE id = ?1 AND serial IS NULL");
  return st.bind(1, note).run().done();
}

// The BS fiscal year of the instant t in the shop's zone, or nothing outside the calendar's table.
std::optional<int> fiscal_year_at(const text::zone& z, std::time_t t) {
  std::optional<text::date> bs = text::bs_of(text::civil(z, t).day);
  if (!bs) return std::nullopt;
  return text::fiscal_year(*bs);
}

// A new bill's invoice (or credit note) is refused while the clock reads more
// than this before the outlet's last invoice (counters' clocks drift by
// seconds, not minutes), or reads a fiscal year before that invoice's: the
// series only goes forward, and a credit note never dates before what it credits.
constexpr std::time_t clock_slack = std::time_t{5} * 60;

// The last of a series, found on its own index: its instant, its time as stored and its fiscal year.
struct last_of_series {
  const char* sql;
  const char* named;  // "invoice, issued"
};
constexpr last_of_series last_invoice{
    "SELECT CAST(strftime('%s', b.opened) AS INTEGER), b.opened, i.fiscal_year FROM invoices i "
    "JOIN bills b ON b.id = i.bill WHERE i.outlet = ?1 AND i.serial IS NOT NULL "
    "ORDER BY i.fiscal_year DESC, i.serial DESC LIMIT 1",
    "invoice, issued"};
constexpr last_of_series last_credit_note{
    "SELECT CAST(strftime('%s', at) AS INTEGER), at, fiscal_year FROM credit_notes "
    "WHERE outlet = ?1 AND serial IS NOT NULL ORDER BY fiscal_year DESC, serial DESC LIMIT 1",
    "credit note, made"};

std::optional<failure> clock_behind(sql::connection& c, const invoicing& in, std::time_t opened, int fiscal_year,
                                    bool& failed, const last_of_series& last = last_invoice) {
  sql::statement st(c, last.sql);
  bool found = st.bind(1, in.outlet).row();
  failed = st.failed();
  if (!found || (opened + clock_slack >= st.integer(0) && fiscal_year >= st.integer(2))) return std::nullopt;
  return failure{cause::clock_behind, "the clock reads " + text::time_shown(in.zone, in.calendar, local_time(opened)) +
                                          ", more than five minutes before the last " + last.named + " at " +
                                          text::time_shown(in.zone, in.calendar, st.bytes(1)) +
                                          ": nothing is recorded until the clock is set right"};
}

// Within a write transaction under record.txt's exclusive lock: the pending
// movements are done when record.txt holds their result, and dropped (never
// printed nor counted) otherwise. Only a writer holding that lock makes pending
// movements, and the caller holds it now: what is pending was left by a writer
// that failed or died, or is a bill's line written and not yet marked.
bool settle_pending(sql::connection& c, const finder& find, const std::optional<detail::line_scope>& scope = std::nullopt) {
  std::vector<detail::verdict> verdicts;
  if (!detail::judge_pending(c, find, scope, verdicts)) return false;
  for (const detail::verdict& v : verdicts) {
    if (v.done) {
      if (!mark_done(c, v.move) || (v.bill && !number_bill(c, *v.bill)) ||
          (v.credit_note && !number_credit_note(c, *v.credit_note)))
        return false;
    } else if (!drop(c, v.move)) {
      return false;
    }
  }
  return true;
}

}  // namespace

// The mark of a change is durable already (its pending row and its record are synced).
bool detail::commit_unsynced(sql::connection& c, const std::function<bool()>& work) {
  if (!c.exec("PRAGMA synchronous = NORMAL")) return false;
  bool committed = false;
  {
    sql::transaction t(c);
    committed = t.ok() && work() && t.commit();
  }
  return c.exec("PRAGMA synchronous = FULL") && committed;
}

namespace {

using detail::commit_unsynced;

// Whether a movement or an import is pending, in one step.
bool any_pending(sql::connection& c, bool& any) {
  sql::statement st(c,
                    "SELECT EXISTS (SELECT 1 FROM moves WHERE state = 'pending') OR "
                    "EXISTS (SELECT 1 FROM imports WHERE state = 'pending')");
  any = st.row() && st.integer(0) != 0;
  return !st.failed();
}

// A whole-file change's movements go in as done, five hundred to a statement:
// what a statement costs of itself (the id sequence's update among it) comes
// once per five hundred movements rather than once per movement.
constexpr int moves_per_insert = 500;

std::string insert_done_sql(int rows) {
  std::string sql =
      "INSERT INTO moves (at, operator, code, reason, before, after, bill, before_item, after_item, state) VALUES ";
  for (int i = 0; i < rows; ++i) {
    auto at = [&](int column) { return "?" + std::to_string(3 + 6 * i + column); };
    sql += (i ? ", (?1, ?2, " : "(?1, ?2, ") + at(0) + ", " + at(1) + ", " + at(2) + ", " + at(3) + ", NULL, " +
           at(4) + ", " + at(5) + ", 'done')";
  }
  return sql;
}

// Binds m as row of a statement of insert_done_sql; its bytes are not copied,
// so m stays as it is until the statement has run.
void bind_done(sql::statement& st, int row, const move& m) {
  const int first = 3 + 6 * row;
  st.bind_kept_blob(first, code_named(m)).bind(first + 1, reason_text(m.why));
  st.bind(first + 2, quantity_of(m.before)).bind(first + 3, quantity_of(m.after));
  if (m.before) st.bind_kept_blob(first + 4, m.before->record);
  else st.bind_null(first + 4);
  if (m.after) st.bind_kept_blob(first + 5, m.after->record);
  else st.bind_null(first + 5);
}

// Within a write transaction: every movement of moves, made at the time at by operator_name, as done.
bool insert_done(sql::connection& c, const std::string& at, std::string_view operator_name, const move_source& moves) {
  sql::statement full(c, insert_done_sql(moves_per_insert));
  full.bind(1, at).bind(2, operator_name);
  // Assigned in place, so that a movement's strings reuse the room of the one a batch before.
  std::vector<move> batch(moves_per_insert);
  std::size_t filled = 0;
  // The batch's first rows bound to st, a statement of that many rows, and run.
  auto run_batch = [&](sql::statement& st, std::size_t rows) {
    for (std::size_t i = 0; i < rows; ++i) bind_done(st, static_cast<int>(i), batch[i]);
    bool ran = st.run().done();
    st.reset();
    return ran;
  };
  bool recorded = moves([&](const move& m) {
    if (!m.before && !m.after) return true;
    batch[filled++] = m;
    if (filled < batch.size()) return true;
    filled = 0;
    return run_batch(full, batch.size());
  });
  if (!recorded || filled == 0) return recorded;
  // The last few in one statement of their own.
  sql::statement rest(c, insert_done_sql(static_cast<int>(filled)));
  rest.bind(1, at).bind(2, operator_name);
  return run_batch(rest, filled);
}

// Within a write transaction: an import's movements as done, and its intent with them.
bool record_import(sql::connection& c, const import_intent& intent, const move_source& moves) {
  sql::statement done(c, "UPDATE imports SET state = 'done' WHERE id = ?1 AND state = 'pending'");
  const activity logged{0, {}, intent.operator_name, std::string(kinds::import),
                        "record.txt of " + std::to_string(intent.size) + " bytes"};
  return insert_done(c, intent.at, intent.operator_name, moves) && done.bind(1, intent.id).run() &&
         detail::log_activity(c, intent.at, logged);
}

bool drop_intent(sql::connection& c, std::int64_t id) {
  sql::statement gone(c, "DELETE FROM imports WHERE id = ?1 AND state = 'pending'");
  return gone.bind(1, id).run().done();
}

// Within a write transaction under record.txt's exclusive lock: an import
// left pending by a writer that died is recorded when record.txt is the file
// it planned, with the movements made again from the file it replaced, and
// dropped when record.txt is still the file it found.
bool settle_imports(sql::connection& c, const finder& find) {
  std::vector<import_intent> left;
  {
    sql::statement st(c, "SELECT id, at, operator, size, digest FROM imports WHERE state = 'pending' ORDER BY id");
    while (st.row()) left.push_back({st.integer(0), st.bytes(1), st.bytes(2), st.integer(3), st.integer(4)});
    if (st.failed()) return false;
  }
  for (const import_intent& intent : left) {
    if (!find.import) {
      c.note_failure("an import that stopped half way is settled only with record.txt at hand");
      return false;
    }
    result<std::optional<move_source>> replaced = find.import(intent);
    if (!replaced) {
      c.note_failure(replaced.message);
      return false;
    }
    if (*replaced ? !record_import(c, intent, **replaced) : !drop_intent(c, intent.id)) return false;
  }
  return true;
}

// Within a change's own write transaction, given the data file's finder: what
// others left pending is settled, so settling costs no commit of its own.
bool settled_first(sql::connection& c, const finder& find, const std::optional<detail::line_scope>& scope = std::nullopt) {
  bool any = false;
  return !find.record ||
         (any_pending(c, any) && (!any || (settle_pending(c, find, scope) && settle_imports(c, find))));
}

// The finder of a line's change: its own item is the record it holds.
finder with_record(const finder& find, const item& held) {
  finder out = find;
  if (!find.record) return out;
  out.record = [&find, &held](std::string_view code) -> std::optional<std::string> {
    if (code == held.code) return held.record;
    return find.record(code);
  };
  return out;
}

// A bill's invoice row, of its outlet and fiscal year at the rates in force; numbered with the bill.
bool write_invoice(sql::connection& c, std::int64_t bill, const invoicing& inv, int fiscal_year) {
  sql::statement invoice(c,
                         "INSERT INTO invoices (bill, outlet, fiscal_year, vat, vat_refund) VALUES (?1, ?2, ?3, ?4, ?5)");
  invoice.bind(1, bill).bind(2, inv.outlet).bind(3, std::int64_t{fiscal_year}).bind(4, std::int64_t{inv.vat});
  return invoice.bind(5, std::int64_t{inv.vat_refund}).run().done();
}

}  // namespace

result<pending> begin_change(db& d, std::string_view operator_name, const std::vector<move>& moves,
                            const finder& find) {
  return begin_change(
      d, operator_name,
      [&](const std::function<bool(const move&)>& put) { return std::all_of(moves.begin(), moves.end(), put); },
      find);
}

result<pending> begin_change(db& d, std::string_view operator_name, const move_source& moves, const finder& find) {
  if (!d.still_sales_db()) return refused(d);
  sql::connection& c = detail::connection_of(d);
  sql::transaction t(c);
  if (!t.ok() || !settled_first(c, find)) return refused(d);
  pending p;
  sql::statement insert(c, insert_move_sql);
  const std::string at = now(d.site());
  std::int64_t priced = 0;
  bool recorded = moves([&](const move& m) {
    if (!m.before && !m.after) return true;
    std::optional<std::int64_t> id = insert_move(insert, c, at, operator_name, m, std::nullopt);
    if (id) p.moves.push_back(*id);
    if (m.why == reason::prices) ++priced;
    return id.has_value();
  });
  if (!recorded || !t.commit()) return refused(d);
  // Logged once record.txt holds the prices, with their movements' mark.
  if (priced > 0)
    p.log = activity{0, {}, std::string(operator_name), std::string(kinds::prices), std::to_string(priced) + " items"};
  return p;
}

result<> finish_change(db& d, const pending& p) {
  if (!d.still_sales_db()) return refused(d);
  sql::connection& c = detail::connection_of(d);
  if (p.moves.empty()) return {};
  // Made in one transaction, the movements have consecutive ids: marked in one statement.
  bool consecutive = p.moves.back() - p.moves.front() + 1 == static_cast<std::int64_t>(p.moves.size());
  return checked(d, commit_unsynced(c, [&] {
    if (p.log && !detail::log_activity(c, now(d.site()), *p.log)) return false;
    if (consecutive) {
      // Walked by id: the unary + keeps SQLite off the pending index this very update empties.
      sql::statement st(c, "UPDATE moves SET state = 'done' WHERE id BETWEEN ?1 AND ?2 AND +state = 'pending'");
      return st.bind(1, p.moves.front()).bind(2, p.moves.back()).run().done();
    }
    for (std::int64_t id : p.moves)
      if (!mark_done(c, id)) return false;
    return true;
  }));
}

result<> drop_change(db& d, const pending& p) {
  if (!d.still_sales_db()) return refused(d);
  sql::connection& c = detail::connection_of(d);
  sql::transaction t(c);
  if (!t.ok()) return refused(d);
  for (std::int64_t id : p.moves)
    if (!drop(c, id)) return refused(d);
  return checked(d, t.commit().done());
}

result<> settle(db& d, const finder& find) {
  if (!d.still_sales_db()) return refused(d);
  sql::connection& c = detail::connection_of(d);
  bool any = false;
  if (!any_pending(c, any)) return refused(d);
  if (!any) return {};
  sql::transaction t(c);
  return checked(d, t.ok() && detail::sweep(d.site(), c) && settle_pending(c, find) && settle_imports(c, find) &&
                        detail::sweep(d.site(), c) && t.commit());
}

result<import_intent> begin_import(db& d, std::string_view operator_name, std::int64_t size, std::int64_t digest,
                                   const finder& find) {
  if (!d.still_sales_db()) return refused(d);
  sql::connection& c = detail::connection_of(d);
  sql::transaction t(c);
  if (!t.ok() || !settled_first(c, find)) return refused(d);
  import_intent intent{0, now(d.site()), std::string(operator_name), size, digest};
  sql::statement st(c, "INSERT INTO imports (at, operator, size, digest, state) VALUES (?1, ?2, ?3, ?4, 'pending')");
  if (!st.bind(1, intent.at).bind(2, operator_name).bind(3, size).bind(4, digest).run()) return refused(d);
  intent.id = sqlite3_last_insert_rowid(c.handle());
  if (!t.commit()) return refused(d);
  return intent;
}

result<> finish_import(db& d, const import_intent& intent, const move_source& moves, const details_change& details) {
  if (!d.still_sales_db()) return refused(d);
  sql::connection& c = detail::connection_of(d);
  // Each statement of a batch of movements keeps an undo copy of the pages it
  // changes, in a temporary file unless temp_store says memory: a few pages each.
  // Every movement's reason and state are this program's own constants, so
  // SQLite's check of each against its list (a fifth of the insert) is left
  // out for this transaction; integrity_check still finds a value outside it.
  bool recorded = c.exec(detail::import_cache) && c.exec("PRAGMA temp_store = MEMORY") &&
                  c.exec("PRAGMA ignore_check_constraints = ON");
  if (recorded) {
    // Synced like the intent: the data file it replaced may go once this commit stands.
    sql::transaction t(c);
    recorded = t.ok() && record_import(c, intent, moves) && detail::write_details(c, details) && t.commit();
  }
  // Put back for the connection's later changes, whatever became of this one.
  bool restored = c.exec("PRAGMA ignore_check_constraints = OFF").done();
  restored = c.exec(detail::small_cache) && restored;
  restored = c.exec("PRAGMA temp_store = DEFAULT") && restored;
  return checked(d, restored && recorded);
}

result<> drop_import(db& d, const import_intent& intent) {
  if (!d.still_sales_db()) return refused(d);
  sql::connection& c = detail::connection_of(d);
  sql::transaction t(c);
  return checked(d, t.ok() && drop_intent(c, intent.id) && t.commit());
}

result<> sweep_dead_bills(const store::site& s) {
  if (!store::file_exists(s.path(journal_name))) return {};
  result<db> d = open_for_write(s);
  if (!d) return d.fault();
  if (!d->still_sales_db()) return refused(*d);
  sql::transaction t(detail::connection_of(*d));
  return checked(*d, t.ok() && detail::sweep(s, detail::connection_of(*d)) && t.commit());
}

bill_writer::~bill_writer() { detail::release_open_lock(lock_fd_); }

result<> bill_writer::open_row(db& d, sql::connection& c) {
  // One reading of the clock: the fiscal year is the opening's, to the second.
  const std::time_t opened = d.site().now();
  if (is_tab()) {
    sql::statement held(c, "SELECT 1 FROM bills WHERE tab = 1 AND table_no = ?1");
    if (held.bind(1, std::int64_t{table_->table}).row())
      return failure{cause::exists, "table " + std::to_string(table_->table) + " is open at another counter"};
    if (held.failed()) return refused(d);
  }
  // A tab's invoice is made at its end, dated then.
  std::optional<int> fy;
  if (invoicing_ && !is_tab()) {
    fy = fiscal_year_at(invoicing_->zone, opened);
    if (!fy) {
      c.note_failure("the bill's date cannot be numbered: " + text::outside_bs_table());
      return refused(d);
    }
    bool failed = false;
    if (std::optional<failure> behind = clock_behind(c, *invoicing_, opened, *fy, failed)) return *behind;
    if (failed) return refused(d);
  }
  sql::statement st(c, "INSERT INTO bills (opened, operator, status, table_no, tab) VALUES (?1, ?2, 'open', ?3, ?4)");
  st.bind(1, local_time(opened)).bind(2, operator_);
  if (table_) st.bind(3, std::int64_t{table_->table}).bind(4, std::int64_t{is_tab() ? 1 : 0});
  else st.bind_null(3).bind(4, std::int64_t{0});
  if (!st.run()) return refused(d);
  std::int64_t id = sqlite3_last_insert_rowid(c.handle());
  if (fy) {
    if (!write_invoice(c, id, *invoicing_, *fy)) return refused(d);
  }
  // The lock is held before the row can be seen, so no one ever finds this bill without it.
  lock_fd_ = detail::hold_open_lock(d.site(), id);
  if (lock_fd_ < 0) {
    c.note_failure("the bill's lock cannot be taken on its directory");
    return refused(d);
  }
  id_ = id;
  return {};
}

result<> bill_writer::begin_line(db& d, const item& before, const item& after,
                                 std::int32_t quantity, std::int64_t rate, const finder& find,
                                 std::string_view approved_by, std::string_view note) {
  if (!d.still_sales_db()) return refused(d);
  sql::connection& c = detail::connection_of(d);
  pending_.reset();
  // Logged with the line when it takes stock back.
  approver_ = std::string(approved_by);
  sql::transaction t(c);
  // The line before is marked first, so that settling finds it done.
  if (!t.ok() || !mark_written(c) || !settled_first(c, with_record(find, before), detail::line_scope{d.site(), before}))
    return refused(d);
  bool new_bill = !id_;
  if (new_bill) {
    if (result<> opened = open_row(d, c); !opened) return opened;
  }
  move m{quantity < 0 ? reason::returned : reason::sale, before, after};
  sql::statement insert(c, insert_move_sql);
  std::optional<std::int64_t> id = insert_move(insert, c, now(d.site()), operator_, m, id_);
  bool ok = id.has_value();
  if (ok) {
    sql::statement line(c,
                        "INSERT INTO lines (bill, serial, move, code, name, rate, quantity, amount, approved_by, note) "
                        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)");
    line.bind(1, *id_).bind(2, serial_).bind(3, *id).bind_blob(4, before.code);
    line.bind_blob(5, before.name).bind(6, rate).bind(7, std::int64_t{quantity});
    line.bind(8, std::int64_t{quantity} * rate);
    if (approved_by.empty()) line.bind_null(9);
    else line.bind(9, approved_by);
    if (note.empty()) line.bind_null(10);
    else line.bind(10, note);
    ok = line.run() && t.commit();
  }
  if (!ok) {
    if (new_bill) {
      detail::release_open_lock(lock_fd_);
      id_.reset();
    }
    return refused(d);
  }
  pending_ = pending{{*id}};
  taking_back_ = quantity < 0;
  written_.reset();
  return {};
}

bool bill_writer::mark_written(sql::connection& c) const { return !written_ || mark_done(c, *written_); }

result<> bill_writer::finish_line(db& d) {
  if (!pending_ || !id_ || !d.still_sales_db()) return refused(d);
  if (number_ && !taking_back_ && !is_tab()) {
    // A later line's mark rides in the bill's next transaction, so it costs no commit of its own.
    written_ = pending_->moves.front();
  } else {
    // The first numbers the bill at once, so that it is in the reports from
    // its first line; a line taking stock back is logged with its mark.
    sql::connection& c = detail::connection_of(d);
    std::optional<std::int64_t> number = number_;
    bool marked = commit_unsynced(c, [&] {
      if (!mark_done(c, pending_->moves.front())) return false;
      if (!number && !is_tab()) {
        sql::statement st(c, "SELECT number FROM bills WHERE id = ?1");
        if (!number_bill(c, *id_) || !st.bind(1, *id_).row()) return false;
        number = st.maybe_integer(0);
        if (!number) return false;
      }
      return !taking_back_ || log_taken_back(c, d.site(), number);
    });
    if (!marked) return refused(d);
    number_ = number;
  }
  pending_.reset();
  approver_.clear();
  ++serial_;
  return {};
}

bool bill_writer::log_taken_back(sql::connection& c, const store::site& s, std::optional<std::int64_t> number) const {
  // A correction takes back at most what the bill billed of the item before it, as the figures tell them.
  sql::statement st(c,
                    "SELECT l.code, l.quantity, l.quantity + (SELECT IFNULL(sum(e.quantity), 0) FROM lines e "
                    "WHERE e.bill = l.bill AND e.code = l.code AND e.serial < l.serial) >= 0 "
                    "FROM lines l WHERE l.bill = ?1 AND l.serial = ?2");
  if (!st.bind(1, *id_).bind(2, serial_).row()) return false;
  const std::string_view what = st.integer(2) != 0 ? kinds::correction : kinds::returned;
  const activity taken{0, {}, operator_, std::string(what),
                       "code " + text::quoted(st.bytes(0)) + " quantity " + std::to_string(st.integer(1)), number,
                       approver_};
  return detail::log_activity(c, now(s), taken);
}

void bill_writer::drop_line(db& d) {
  // Should this fail, the next settling drops the line.
  if (pending_) (void)drop_change(d, *pending_);
  pending_.reset();
  approver_.clear();
}

std::string discount_name(int percent) { return "Discount " + std::to_string(percent) + "%"; }

result<std::int64_t> bill_writer::discount(db& d, int percent, std::string_view approved_by) {
  // A tab has no number until it ends: its discount is logged by its table.
  if (!id_ || (!number_ && !is_tab()) || pending_)
    return failure{cause::out_of_range, "a discount needs a line before it"};
  if (!d.still_sales_db()) return refused(d);
  sql::connection& c = detail::connection_of(d);
  sql::transaction t(c);
  if (!t.ok() || !mark_written(c)) return refused(d);
  sql::statement sum(c, "SELECT IFNULL(SUM(amount), 0) FROM lines WHERE bill = ?1");
  if (!sum.bind(1, *id_).row()) return refused(d);
  const std::int64_t off = text::discount_of(sum.integer(0), percent);
  if (off <= 0) return failure{cause::out_of_range, "the bill has nothing to discount"};
  const std::string at = now(d.site());
  sql::statement move(c,
                      "INSERT INTO moves (at, operator, code, reason, bill, state) VALUES (?1, ?2, ?3, ?4, ?5, 'done')");
  move.bind(1, at).bind(2, operator_).bind_blob(3, discount_code).bind(4, reason_text(reason::discount)).bind(5, *id_);
  if (!move.run()) return refused(d);
  sql::statement line(c,
                      "INSERT INTO lines (bill, serial, move, code, name, rate, quantity, amount, approved_by) "
                      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, 0, ?7, ?8)");
  line.bind(1, *id_).bind(2, serial_).bind(3, sqlite3_last_insert_rowid(c.handle())).bind_blob(4, discount_code);
  line.bind_blob(5, discount_name(percent)).bind(6, std::int64_t{percent}).bind(7, -off);
  if (approved_by.empty()) line.bind_null(8);
  else line.bind(8, approved_by);
  const activity given{0, {}, operator_, std::string(kinds::discount),
                       std::to_string(percent) + "% amount " + text::cents_text(off) +
                           (is_tab() ? " table " + std::to_string(table_->table) : std::string()),
                       number_, std::string(approved_by)};
  if (!line.run() || !detail::log_activity(c, at, given) || !t.commit()) return refused(d);
  written_.reset();
  ++serial_;
  return off;
}

// Within the end's transaction: whether paid adds up to bill's total to the paisa.
bool pays_in_full(sql::connection& c, std::int64_t bill, const std::vector<payment>& paid, bool& failed) {
  std::int64_t sum = 0;
  for (const payment& p : paid) sum += p.amount;
  sql::statement st(c, "SELECT IFNULL(SUM(amount), 0) FROM lines WHERE bill = ?1");
  bool read = st.bind(1, bill).row();
  failed = !read;
  return read && st.integer(0) == sum;
}

bool insert_payments(sql::connection& c, std::int64_t bill, const std::vector<payment>& paid) {
  sql::statement st(c,
                    "INSERT INTO payments (bill, serial, method, amount, tendered, change, customer) "
                    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
  std::int64_t serial = 1;
  for (const payment& p : paid) {
    st.reset();
    st.bind(1, bill).bind(2, serial++).bind(3, p.method).bind(4, p.amount).bind(5, p.tendered).bind(6, p.change);
    if (p.customer.empty()) st.bind_null(7);
    else st.bind(7, p.customer);
    if (!st.run()) return false;
  }
  return true;
}

bool bill_writer::number_tab(db& d, sql::connection& c, std::optional<failure>& behind) {
  // The tab becomes a bill now, and its invoice is dated now: that is when it is issued.
  const std::time_t at = d.site().now();
  if (invoicing_) {
    std::optional<int> fy = fiscal_year_at(invoicing_->zone, at);
    if (!fy) {
      c.note_failure("the bill's date cannot be numbered: " + text::outside_bs_table());
      return false;
    }
    bool failed = false;
    behind = clock_behind(c, *invoicing_, at, *fy, failed);
    if (behind || failed) return false;
    if (!write_invoice(c, *id_, *invoicing_, *fy)) return false;
  }
  sql::statement ended(c, "UPDATE bills SET tab = 0, opened = ?2 WHERE id = ?1");
  sql::statement number(c, "SELECT number FROM bills WHERE id = ?1");
  if (!ended.bind(1, *id_).bind(2, local_time(at)).run() || !number_bill(c, *id_) || !number.bind(1, *id_).row())
    return false;
  number_ = number.maybe_integer(0);
  return number_.has_value();
}

result<> bill_writer::take_tab(db& d) {
  if (!is_tab() || id_) return {};
  if (!d.still_sales_db()) return refused(d);
  sql::connection& c = detail::connection_of(d);
  // Looked up and taken in one write transaction, so two counters never both take it.
  sql::transaction t(c);
  if (!t.ok()) return refused(d);
  sql::statement st(c,
                    "SELECT id, (SELECT IFNULL(max(serial), 0) FROM lines WHERE bill = bills.id) FROM bills "
                    "WHERE tab = 1 AND table_no = ?1");
  const bool found = st.bind(1, std::int64_t{table_->table}).row();
  if (st.failed()) return refused(d);
  if (!found) return {};
  lock_fd_ = detail::take_up_lock(d.site(), st.integer(0));
  if (lock_fd_ < 0) return failure{cause::exists, "table " + std::to_string(table_->table) + " is open at another counter"};
  id_ = st.integer(0);
  serial_ = st.integer(1) + 1;
  (void)t.commit();
  return {};
}

result<std::vector<bill_line>> bill_writer::recorded_lines(db& d) const {
  std::vector<bill_line> out;
  if (id_ && !detail::read_lines(detail::connection_of(d), *id_, out, detail::line_names::record)) return refused(d);
  return out;
}

result<> bill_writer::move_to(db& d, int table) {
  if (!is_tab()) return failure{cause::out_of_range, "only a table's open tab moves"};
  if (!d.still_sales_db()) return refused(d);
  sql::connection& c = detail::connection_of(d);
  sql::transaction t(c);
  if (!t.ok()) return refused(d);
  sql::statement there(c, "SELECT id FROM bills WHERE tab = 1 AND table_no = ?1");
  const bool found = there.bind(1, std::int64_t{table}).row();
  if (there.failed()) return refused(d);
  if (!found) {
    if (id_) {
      sql::statement move(c, "UPDATE bills SET table_no = ?2 WHERE id = ?1");
      if (!move.bind(1, *id_).bind(2, std::int64_t{table}).run() || !t.commit()) return refused(d);
    }
    table_->table = table;
    return {};
  }
  const std::int64_t into = there.integer(0);
  // Its own table: nowhere to go.
  if (into == id_) return {};
  // A discounted tab takes no line after its discount, a merged one's neither.
  sql::statement discounted(c, "SELECT 1 FROM lines WHERE bill IN (?1, ?2) AND length(code) = 0");
  if (discounted.bind(1, into).bind(2, id_.value_or(0)).row())
    return failure{cause::out_of_range, "a discounted tab takes no line after its discount"};
  if (discounted.failed()) return refused(d);
  int held = detail::take_up_lock(d.site(), into);
  if (held < 0) return failure{cause::exists, "table " + std::to_string(table) + " is open at another counter"};
  sql::statement last(c, "SELECT IFNULL(max(serial), 0) FROM lines WHERE bill = ?1");
  bool ok = last.bind(1, into).row();
  const std::int64_t after = ok ? last.integer(0) : 0;
  if (ok && id_) {
    // After the lines already there, in their order: the serials of both stay unique.
    sql::statement lines(c, "UPDATE lines SET bill = ?2, serial = serial + ?3 WHERE bill = ?1");
    sql::statement moves(c, "UPDATE moves SET bill = ?2 WHERE bill = ?1");
    // Its slips went out for this table's tab, which is now the merged one.
    sql::statement slips(c, "UPDATE kots SET bill = ?2 WHERE bill = ?1");
    sql::statement gone(c, "DELETE FROM bills WHERE id = ?1");
    ok = lines.bind(1, *id_).bind(2, into).bind(3, after).run() && moves.bind(1, *id_).bind(2, into).run() &&
         slips.bind(1, *id_).bind(2, into).run() && gone.bind(1, *id_).run();
  }
  sql::statement count(c, "SELECT IFNULL(max(serial), 0) FROM lines WHERE bill = ?1");
  ok = ok && count.bind(1, into).row() && t.commit();
  if (!ok) {
    detail::release_open_lock(held);
    return refused(d);
  }
  detail::release_open_lock(lock_fd_);
  lock_fd_ = held;
  id_ = into;
  serial_ = count.integer(0) + 1;
  table_->table = table;
  return {};
}

result<> bill_writer::take_from(db& d, bill_writer& tab, std::string_view code, std::int64_t quantity) {
  if (!tab.id_ || quantity <= 0) return failure{cause::not_found, "the tab holds none of " + text::quoted(code)};
  if (!d.still_sales_db()) return refused(d);
  sql::connection& c = detail::connection_of(d);
  sql::transaction t(c);
  if (!t.ok()) return refused(d);
  sql::statement held(c, "SELECT IFNULL(sum(quantity), 0) FROM lines WHERE bill = ?1 AND code = ?2");
  if (!held.bind(1, *tab.id_).bind_blob(2, code).row()) return refused(d);
  if (held.integer(0) < quantity)
    return failure{cause::out_of_range, "the tab holds " + std::to_string(held.integer(0)) + " of " + text::quoted(code)};
  const bool new_bill = !id_;
  if (new_bill) {
    if (result<> opened = open_row(d, c); !opened) return opened;
  }
  auto undo = [&] {
    if (new_bill) {
      detail::release_open_lock(lock_fd_);
      id_.reset();
    }
    return refused(d);
  };
  // Whole lines go as they are; the one cut in two keeps its movement on the
  // tab, and its part here carries a movement that changes no stock.
  sql::statement lines(c,
                       "SELECT l.serial, l.quantity, l.rate, l.move FROM lines l WHERE l.bill = ?1 AND l.code = ?2 "
                       "AND l.quantity > 0 ORDER BY l.serial DESC");
  lines.bind(1, *tab.id_).bind_blob(2, code);
  struct taken {
    std::int64_t serial, quantity, rate, move;
  };
  std::vector<taken> found;
  while (lines.row()) found.push_back({lines.integer(0), lines.integer(1), lines.integer(2), lines.integer(3)});
  if (lines.failed()) return undo();
  std::vector<taken> moved;
  std::int64_t left = quantity;
  for (const taken& l : found) {
    if (left == 0) break;
    moved.push_back({l.serial, std::min(left, l.quantity), l.rate, l.move});
    left -= moved.back().quantity;
  }
  if (left > 0) return undo();
  const std::string at = now(d.site());
  sql::statement whole(c, "UPDATE lines SET bill = ?3, serial = ?4 WHERE bill = ?1 AND serial = ?2");
  sql::statement cut(c, "UPDATE lines SET quantity = quantity - ?3, amount = amount - ?3 * rate WHERE bill = ?1 AND serial = ?2");
  sql::statement still(c,
                       "INSERT INTO moves (at, operator, code, reason, before, after, bill, before_item, after_item, state) "
                       "SELECT ?1, ?2, code, reason, after, after, ?3, after_item, after_item, 'done' FROM moves WHERE id = ?4");
  sql::statement part(c,
                      "INSERT INTO lines (bill, serial, move, code, name, rate, quantity, amount, approved_by, note, sent, kot) "
                      "SELECT ?1, ?2, ?3, code, name, rate, ?4, ?4 * rate, approved_by, note, sent, kot FROM lines "
                      "WHERE bill = ?5 AND serial = ?6");
  sql::statement moves(c, "UPDATE moves SET bill = ?2 WHERE id = ?1");
  // In the tab's order on the new bill.
  for (auto l = moved.rbegin(); l != moved.rend(); ++l) {
    bool ok = false;
    const taken& original = *std::find_if(found.begin(), found.end(), [&](const taken& f) { return f.serial == l->serial; });
    if (l->quantity == original.quantity) {
      whole.reset();
      moves.reset();
      ok = whole.bind(1, *tab.id_).bind(2, l->serial).bind(3, *id_).bind(4, serial_).run() &&
           moves.bind(1, l->move).bind(2, *id_).run();
    } else {
      still.reset();
      part.reset();
      cut.reset();
      ok = still.bind(1, at).bind(2, operator_).bind(3, *id_).bind(4, l->move).run().done();
      const std::int64_t move = sqlite3_last_insert_rowid(c.handle());
      ok = ok && part.bind(1, *id_).bind(2, serial_).bind(3, move).bind(4, l->quantity).bind(5, *tab.id_).bind(6, l->serial).run() &&
           cut.bind(1, *tab.id_).bind(2, l->serial).bind(3, l->quantity).run();
    }
    if (!ok) return undo();
    ++serial_;
  }
  // The split bill is numbered with its first lines, as a counter sale is.
  if (new_bill) {
    sql::statement number(c, "SELECT number FROM bills WHERE id = ?1");
    if (!number_bill(c, *id_) || !number.bind(1, *id_).row()) return undo();
    number_ = number.maybe_integer(0);
  }
  if (!t.commit()) {
    serial_ -= static_cast<std::int64_t>(moved.size());
    if (new_bill) number_.reset();
    return undo();
  }
  return {};
}

result<> bill_writer::end(db& d, const std::vector<payment>& paid) {
  if (!id_) return {};
  sql::connection& c = detail::connection_of(d);
  // A tab is numbered by its end, a counter's bill by its first line; a tab
  // whose lines all went elsewhere leaves nothing.
  bool numbered = number_.has_value();
  if (is_tab()) {
    sql::statement any(c, "SELECT EXISTS (SELECT 1 FROM lines WHERE bill = ?1)");
    if (!any.bind(1, *id_).row()) return refused(d);
    numbered = any.integer(0) != 0;
  }
  if (numbered && !paid.empty() && d.still_sales_db()) {
    // Checked before anything changes, so that a bill not paid in full stays open to be paid.
    bool failed = false;
    if (!pays_in_full(c, *id_, paid, failed)) {
      if (failed) return refused(d);
      return failure{cause::out_of_range, "the payments do not add up to the bill's total"};
    }
    // Credit nobody owes could never be asked back.
    for (const payment& p : paid)
      if (p.method == credit_method && p.customer.empty())
        return failure{cause::out_of_range, "a credit payment names no customer"};
  }
  bool ok = false;
  if (d.still_sales_db()) {
    sql::transaction t(c);
    std::optional<failure> behind;
    if (t.ok() && mark_written(c) && (!numbered || number_ || number_tab(d, c, behind)) &&
        (!numbered || insert_payments(c, *id_, paid))) {
      sql::statement closing(c, numbered ? "UPDATE bills SET status = 'closed', closed = ?2 WHERE id = ?1"
                                        : "DELETE FROM bills WHERE id = ?1 AND NOT EXISTS "
                                          "(SELECT 1 FROM moves WHERE moves.bill = bills.id)");
      closing.bind(1, *id_);
      if (numbered) closing.bind(2, now(d.site()));
      ok = closing.run().done();
      const activity ended{0, {}, operator_, std::string(kinds::bill), std::to_string(lines()) + " lines", number_};
      if (ok && number_) ok = detail::log_activity(c, now(d.site()), ended);
      if (ok && number_ && !buyer_pan_.empty()) {
        sql::statement buyer(c, "UPDATE invoices SET buyer_name = ?2, buyer_pan = ?3 WHERE bill = ?1");
        ok = buyer.bind(1, *id_).bind(2, buyer_name_).bind(3, buyer_pan_).run().done();
      }
      if (ok && number_) ok = detail::enter_invoice(c, *id_, now(d.site()));
      ok = ok && t.commit();
    }
    // A tab not closed stays an open tab, unnumbered, for the next counter.
    if (!ok && is_tab()) number_.reset();
    if (behind) {
      detail::release_open_lock(lock_fd_);
      id_.reset();
      return *behind;
    }
  }
  // A mark not made is made by the next settling, since record.txt holds the line.
  written_.reset();
  // A bill that could not be closed reads as interrupted from here on, and keeps every line.
  detail::release_open_lock(lock_fd_);
  id_.reset();
  return checked(d, ok);
}

result<> record_buyer(db& d, std::int64_t bill, std::string_view name, std::string_view pan) {
  if (!d.still_sales_db()) return refused(d);
  sql::connection& c = detail::connection_of(d);
  sql::transaction t(c);
  if (!t.ok()) return refused(d);
  sql::statement st(c,
                    "SELECT i.bill, IFNULL(i.buyer_name, ''), IFNULL(i.buyer_pan, '') FROM invoices i "
                    "JOIN bills b ON b.id = i.bill WHERE b.number = ?1 AND i.serial IS NOT NULL");
  bool found = st.bind(1, bill).row();
  if (st.failed()) return refused(d);
  if (!found) return failure{cause::not_found, "bill " + std::to_string(bill) + " is no invoice"};
  std::int64_t id = st.integer(0);
  if (!st.bytes(1).empty() || !st.bytes(2).empty()) {
    if (st.bytes(1) == name && st.bytes(2) == pan) return {};
    return failure{cause::exists, "bill " + std::to_string(bill) + " has another buyer already"};
  }
  sql::statement set(c, "UPDATE invoices SET buyer_name = ?2, buyer_pan = ?3 WHERE bill = ?1");
  return checked(d, set.bind(1, id).bind(2, name).bind(3, pan).run() && t.commit());
}

result<print_record> begin_print(db& d, std::int64_t bill, std::string_view operator_name) {
  if (!d.still_sales_db()) return refused(d);
  sql::connection& c = detail::connection_of(d);
  sql::transaction t(c);
  if (!t.ok()) return refused(d);
  sql::statement st(c,
                    "SELECT b.id, (SELECT count(*) FROM prints p WHERE p.bill = b.id AND p.state <> 'failed') "
                    "FROM bills b JOIN invoices i ON i.bill = b.id WHERE b.number = ?1 AND i.serial IS NOT NULL");
  bool found = st.bind(1, bill).row();
  if (st.failed()) return refused(d);
  if (!found) return failure{cause::not_found, "bill " + std::to_string(bill) + " is no invoice"};
  print_record p{0, bill, now(d.site()), std::string(operator_name), st.integer(1), print_state::sent};
  sql::statement add(c, "INSERT INTO prints (bill, at, operator, copy, state) VALUES (?1, ?2, ?3, ?4, 'sent')");
  if (!add.bind(1, st.integer(0)).bind(2, p.at).bind(3, operator_name).bind(4, p.copy).run()) return refused(d);
  p.id = sqlite3_last_insert_rowid(c.handle());
  const activity printed{0, {}, p.operator_name, std::string(p.copy == 0 ? kinds::print : kinds::reprint),
                         p.copy == 0 ? "original" : "copy " + std::to_string(p.copy), bill};
  if (!detail::log_activity(c, p.at, printed) || !t.commit()) return refused(d);
  return p;
}

result<> end_print(db& d, const print_record& p, bool printed) {
  if (!d.still_sales_db()) return refused(d);
  sql::connection& c = detail::connection_of(d);
  sql::transaction t(c);
  sql::statement st(c, "UPDATE prints SET state = ?2 WHERE id = ?1 AND state = 'sent'");
  return checked(d, t.ok() && st.bind(1, p.id).bind(2, printed ? "printed" : "failed").run() && t.commit());
}

namespace {

// The row id of the bill numbered bill when it is an invoice.
std::optional<std::int64_t> invoice_bill(sql::connection& c, std::int64_t bill, bool& failed) {
  sql::statement st(c, "SELECT b.id FROM bills b JOIN invoices i ON i.bill = b.id WHERE b.number = ?1 AND i.serial IS NOT NULL");
  std::optional<std::int64_t> id;
  if (st.bind(1, bill).row()) id = st.integer(0);
  failed = st.failed();
  return id;
}

// What the invoice with row id sold of code less what its credit notes took
// back, and its rate as billed last, less the invoice's discount: what the buyer paid for one.
bool room_for(sql::connection& c, std::int64_t id, std::string_view code, std::int64_t& room,
              std::optional<std::int64_t>& rate) {
  sql::statement st(c,
                    "SELECT (SELECT IFNULL(SUM(l.quantity), 0) FROM lines l JOIN moves m ON m.id = l.move "
                    "        WHERE l.bill = ?1 AND l.code = ?2 AND m.state = 'done') - "
                    "       (SELECT IFNULL(SUM(cl.quantity), 0) FROM credit_lines cl JOIN credit_notes n ON n.id = cl.note "
                    "        JOIN moves m ON m.id = cl.move WHERE n.bill = ?1 AND cl.code = ?2 AND m.state = 'done'), "
                    "       (SELECT l.rate FROM lines l JOIN moves m ON m.id = l.move "
                    "        WHERE l.bill = ?1 AND l.code = ?2 AND m.state = 'done' AND l.quantity > 0 "
                    "        ORDER BY l.serial DESC LIMIT 1), "
                    "       (SELECT IFNULL(SUM(rate), 0) FROM lines WHERE bill = ?1 AND code = ?3)");
  st.bind(1, id).bind_blob(2, code).bind_blob(3, discount_code);
  if (!st.row()) return false;
  room = st.integer(0);
  rate = st.maybe_integer(1);
  if (rate) *rate -= text::discount_of(*rate, static_cast<int>(st.integer(2)));
  return true;
}

}  // namespace

result<std::int64_t> returnable(db& d, std::int64_t bill, std::string_view code) {
  sql::connection& c = detail::connection_of(d);
  bool failed = false;
  std::optional<std::int64_t> id = invoice_bill(c, bill, failed);
  if (failed) return refused(d);
  if (!id) return failure{cause::not_found, "bill " + std::to_string(bill) + " is no invoice"};
  std::int64_t room = 0;
  std::optional<std::int64_t> rate;
  if (!room_for(c, *id, code, room, rate)) return refused(d);
  if (!rate) return failure{cause::not_found, "bill " + std::to_string(bill) + " sold no " + text::quoted(code)};
  return room;
}

result<> credit_writer::begin_line(db& d, const item& before, const item& after, std::int64_t quantity,
                                   const finder& find) {
  if (!d.still_sales_db()) return refused(d);
  sql::connection& c = detail::connection_of(d);
  pending_.reset();
  sql::transaction t(c);
  if (!t.ok() || !settled_first(c, find)) return refused(d);
  bool failed = false;
  std::optional<std::int64_t> bill = invoice_bill(c, bill_, failed);
  if (failed) return refused(d);
  if (!bill) return failure{cause::not_found, "bill " + std::to_string(bill_) + " is no invoice"};
  std::int64_t room = 0;
  std::optional<std::int64_t> rate;
  if (!room_for(c, *bill, before.code, room, rate)) return refused(d);
  if (!rate) return failure{cause::not_found, "bill " + std::to_string(bill_) + " sold no " + text::quoted(before.code)};
  if (quantity < 1 || quantity > room)
    return failure{cause::out_of_range, "at most " + std::to_string(room) + " can be taken back of what invoice " +
                                            std::to_string(bill_) + " sold of it"};
  if (!id_) {
    const std::time_t made = d.site().now();
    std::optional<int> fy = fiscal_year_at(invoicing_.zone, made);
    if (!fy) {
      c.note_failure("the credit note's date cannot be numbered: " + text::outside_bs_table());
      return refused(d);
    }
    // Dated as the clock reads, it would come before the invoices (and notes) already numbered.
    for (const last_of_series* last : {&last_invoice, &last_credit_note}) {
      if (std::optional<failure> behind = clock_behind(c, invoicing_, made, *fy, failed, *last)) return *behind;
      if (failed) return refused(d);
    }
    sql::statement note(c,
                        "INSERT INTO credit_notes (bill, outlet, fiscal_year, at, operator, reason) "
                        "VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
    note.bind(1, *bill).bind(2, invoicing_.outlet).bind(3, std::int64_t{*fy}).bind(4, local_time(made));
    if (!note.bind(5, operator_).bind(6, reason_).run()) return refused(d);
    std::int64_t id = sqlite3_last_insert_rowid(c.handle());
    // The lock is held before the row can be seen, so no one ever finds this note without it.
    lock_fd_ = detail::hold_open_lock(d.site(), detail::credit_note_locks + id);
    if (lock_fd_ < 0) {
      c.note_failure("the credit note's lock cannot be taken on its directory");
      return refused(d);
    }
    id_ = id;
  }
  move m{reason::returned, before, after};
  sql::statement insert(c, insert_move_sql);
  std::optional<std::int64_t> id = insert_move(insert, c, now(d.site()), operator_, m, std::nullopt);
  bool ok = id.has_value();
  if (ok) {
    sql::statement line(c,
                        "INSERT INTO credit_lines (note, serial, move, code, name, rate, quantity, amount) "
                        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
    line.bind(1, *id_).bind(2, serial_).bind(3, *id).bind_blob(4, before.code).bind_blob(5, before.name);
    ok = line.bind(6, *rate).bind(7, quantity).bind(8, quantity * *rate).run() && t.commit();
  }
  if (!ok) {
    if (!recorded_) {
      detail::release_open_lock(lock_fd_);
      id_.reset();
    }
    return refused(d);
  }
  pending_ = pending{{*id}};
  return {};
}

result<> credit_writer::finish_line(db& d) {
  if (!pending_ || !id_ || !d.still_sales_db()) return refused(d);
  sql::connection& c = detail::connection_of(d);
  bool marked = commit_unsynced(c, [&] { return mark_done(c, pending_->moves.front()) && number_credit_note(c, *id_); });
  if (!marked) return refused(d);
  recorded_ = true;
  pending_.reset();
  ++serial_;
  return {};
}

void credit_writer::drop_line(db& d) {
  // Should this fail, the next settling drops the line.
  if (pending_) (void)drop_change(d, *pending_);
  pending_.reset();
  if (id_ && !recorded_) {
    // A note that never got a line leaves nothing.
    sql::statement gone(detail::connection_of(d),
                        "DELETE FROM credit_notes WHERE id = ?1 AND serial IS NULL AND "
                        "NOT EXISTS (SELECT 1 FROM credit_lines WHERE note = ?1)");
    (void)gone.bind(1, *id_).run();
    detail::release_open_lock(lock_fd_);
    id_.reset();
  }
}

credit_writer::~credit_writer() { detail::release_open_lock(lock_fd_); }

result<> credit_writer::end(db& d) {
  if (!recorded_ || lock_fd_ < 0) return {};
  sql::connection& c = detail::connection_of(d);
  // Its lines are durable already; lost with a power cut, the mark is made again by the sweep.
  bool ok = d.still_sales_db() && commit_unsynced(c, [&] {
              sql::statement st(c, "UPDATE credit_notes SET finished = 1 WHERE id = ?1");
              sql::statement serial(c, "SELECT serial FROM credit_notes WHERE id = ?1");
              if (!st.bind(1, *id_).run() || !serial.bind(1, *id_).row()) return false;
              const activity made{0, {}, operator_, std::string(kinds::credit_note),
                                  "credit note " + std::to_string(serial.integer(0)) + ": " + reason_, bill_};
              return detail::log_activity(c, now(d.site()), made) && detail::enter_credit_note(c, *id_, now(d.site()));
            });
  // A note that could not be marked is finished by the sweep from here on, with every line it has.
  detail::release_open_lock(lock_fd_);
  return checked(d, ok);
}

}  // namespace journal
