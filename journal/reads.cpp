// Reading the journal: bills, periods, closes and movements. Only recorded
// lines and movements count; a pending one is never shown.
#include <algorithm>
#include <map>
#include <utility>
#include <unordered_map>

#include "journal/internal.h"
#include "journal/journal.h"

namespace journal {
namespace {

using detail::checked;
using detail::refused;

bill_status status_of(const std::string& stored, std::int64_t id, detail::open_bills& live) {
  if (stored == "closed") return bill_status::closed;
  if (stored == "open" && live.alive(id)) return bill_status::open;
  return bill_status::interrupted;
}

constexpr const char* recorded_lines =
    "SELECT l.serial, l.code, l.name, l.rate, l.quantity, l.amount FROM lines l "
    "JOIN moves m ON m.id = l.move WHERE l.bill = ?1 AND m.state = 'done' ORDER BY l.serial";

bool read_lines(sql::connection& c, std::int64_t bill, std::vector<bill_line>& out) {
  sql::statement st(c, recorded_lines);
  st.bind(1, bill);
  while (st.row())
    out.push_back({st.integer(0), st.bytes(1), st.bytes(2), st.integer(3), st.integer(4), st.integer(5)});
  return !st.failed();
}

// SQL's live_bill(id) while this lives: whether an open bill's process still
// holds its lock, asked once per bill, so that the figures and the marking of
// a close see the same bills whatever dies meanwhile.
class liveness {
 public:
  liveness(const store::site& s, sql::connection& c) : c_(c), live_(s) {
    ok_ = sqlite3_create_function_v2(c.handle(), "live_bill", 1, SQLITE_UTF8, this, &ask, nullptr, nullptr,
                                     nullptr) == SQLITE_OK;
    if (!ok_) c.note_failure();
  }
  liveness(const liveness&) = delete;
  liveness& operator=(const liveness&) = delete;
  ~liveness() {
    if (ok_) sqlite3_create_function_v2(c_.handle(), "live_bill", 1, SQLITE_UTF8, nullptr, nullptr, nullptr, nullptr, nullptr);
  }
  bool ok() const { return ok_; }

 private:
  static void ask(sqlite3_context* context, int, sqlite3_value** args) {
    auto* self = static_cast<liveness*>(sqlite3_user_data(context));
    std::int64_t id = sqlite3_value_int64(args[0]);
    auto [known, added] = self->known_.try_emplace(id, false);
    if (added) known->second = self->live_.alive(id);
    sqlite3_result_int(context, known->second ? 1 : 0);
  }
  sql::connection& c_;
  bool ok_ = false;
  detail::open_bills live_;
  std::unordered_map<std::int64_t, bool> known_;
};

// The bills whose lines wait for a later period: those still open, or with a
// line not yet settled. A bill's liveness is asked only when its row says open.
constexpr std::string_view later =
    "WITH later(id) AS (SELECT id FROM bills WHERE status = 'open' AND live_bill(id) "
    "UNION SELECT bill FROM moves WHERE state = 'pending' AND bill IS NOT NULL) ";

// The figures of the period: every line in no close yet, of the bills not
// later. A line recorded after a close goes into the next one, even when its
// bill was in that close already (taken for dead while it lived). One pass
// over the lines in bill order, each bill counted at its first line; a bill
// not later has no pending line, so each of its lines is recorded.
bool gather(const store::site& s, sql::connection& c, figures& out) {
  sql::statement lines(c, std::string(later) +
                              "SELECT l.bill, b.number, b.status, l.bill IN later, l.code, l.name, l.quantity, "
                              "l.amount, l.serial FROM lines l JOIN bills b ON b.id = l.bill "
                              "WHERE l.z IS NULL AND b.number IS NOT NULL ORDER BY l.bill");
  struct item_sold {
    item_total total;
    std::pair<std::int64_t, std::int64_t> named_at;  // the bill number and line of its name
  };
  // By code, as the reports list them; no more entries than there are items.
  std::map<std::string, item_sold> items;
  std::optional<std::int64_t> bill;
  bool waits = false;
  while (lines.row()) {
    std::int64_t number = lines.integer(1);
    if (lines.integer(0) != bill) {
      bill = lines.integer(0);
      waits = lines.integer(3) != 0;
      if (waits) {
        ++out.still_open;
      } else {
        out.first = out.bills == 0 ? number : std::min(out.first, number);
        out.last = std::max(out.last, number);
        ++out.bills;
        if (lines.bytes(2) != "closed") ++out.interrupted;
      }
    }
    if (waits) continue;
    std::int64_t quantity = lines.integer(6);
    std::int64_t amount = lines.integer(7);
    ++out.lines;
    if (quantity < 0) {
      ++out.returns;
      out.returns_amount += amount;
    }
    out.total += amount;
    auto [at, added] = items.try_emplace(lines.bytes(4));
    item_sold& item = at->second;
    item.total.quantity += quantity;
    item.total.amount += amount;
    // The name as billed last: in the bill numbered last, its last line.
    std::pair<std::int64_t, std::int64_t> here{number, lines.integer(8)};
    if (added || item.named_at < here) {
      item.total.name = lines.bytes(5);
      item.named_at = here;
    }
  }
  if (lines.failed()) return false;
  for (auto& [code, item] : items) {
    item.total.code = code;
    out.items.push_back(std::move(item.total));
  }
  // The period runs from the last close; before the first close, from the first bill.
  sql::statement from(c,
                      "SELECT at FROM (SELECT at FROM closes ORDER BY number DESC LIMIT 1) "
                      "UNION ALL SELECT opened FROM bills WHERE number = ?1 LIMIT 1");
  if (from.bind(1, out.first).row()) out.from = from.bytes(0);
  if (from.failed()) return false;
  out.to = now(s);
  return true;
}

}  // namespace

result<> list_bills(db& d, std::optional<std::int64_t> from, std::optional<std::int64_t> to,
                    const std::function<void(const bill_record&)>& each) {
  sql::connection& c = detail::connection_of(d);
  detail::open_bills live(d.site());
  sql::statement st(c,
                    // The few pending movements are looked up, not each line's.
                    "WITH pending(id) AS (SELECT id FROM moves WHERE state = 'pending') "
                    "SELECT b.id, b.number, b.opened, IFNULL(b.closed, ''), b.operator, b.status, b.z, "
                    "count(l.move) FILTER (WHERE l.move NOT IN pending), "
                    "IFNULL(sum(l.amount) FILTER (WHERE l.move NOT IN pending), 0) "
                    "FROM bills b LEFT JOIN lines l ON l.bill = b.id "
                    "WHERE b.number IS NOT NULL "
                    // SQLite reads the offset of a time it is given, so this compares instants.
                    "AND (?1 IS NULL OR CAST(strftime('%s', b.opened) AS INTEGER) >= ?1) "
                    "AND (?2 IS NULL OR CAST(strftime('%s', b.opened) AS INTEGER) < ?2) "
                    "GROUP BY b.number ORDER BY b.number");
  st.bind(1, from).bind(2, to);
  bill_record b;
  while (st.row()) {
    b.number = st.integer(1);
    b.opened = st.bytes(2);
    b.closed = st.bytes(3);
    b.operator_name = st.bytes(4);
    b.status = status_of(st.bytes(5), st.integer(0), live);
    b.z = st.maybe_integer(6);
    b.line_count = st.integer(7);
    b.total = st.integer(8);
    each(b);
  }
  return checked(d, !st.failed());
}

result<bill_record> find_bill(db& d, std::int64_t number) {
  sql::connection& c = detail::connection_of(d);
  detail::open_bills live(d.site());
  sql::statement st(c,
                    "SELECT id, number, opened, IFNULL(closed, ''), operator, status, z FROM bills "
                    "WHERE number = ?1");
  bool found = st.bind(1, number).row();
  if (st.failed()) return refused(d);
  if (!found) return failure{cause::not_found, "no such bill: " + std::to_string(number)};
  std::int64_t id = st.integer(0);
  bill_record out;
  out.number = st.integer(1);
  out.opened = st.bytes(2);
  out.closed = st.bytes(3);
  out.operator_name = st.bytes(4);
  out.status = status_of(st.bytes(5), id, live);
  out.z = st.maybe_integer(6);
  if (!read_lines(c, id, out.lines)) return refused(d);
  out.line_count = static_cast<std::int64_t>(out.lines.size());
  for (const bill_line& l : out.lines) out.total += l.amount;
  return out;
}

result<figures> open_period(db& d) {
  figures out;
  liveness live(d.site(), detail::connection_of(d));
  if (!live.ok() || !gather(d.site(), detail::connection_of(d), out)) return refused(d);
  return out;
}

result<close_record> close_period(db& d, std::string_view operator_name,
                                  const std::function<std::string(const close_record&)>& render) {
  if (!d.still_sales_db()) return refused(d);
  sql::connection& c = detail::connection_of(d);
  sql::transaction t(c);
  if (!t.ok() || !detail::sweep(d.site(), c)) return refused(d);
  liveness live(d.site(), c);
  close_record out;
  if (!live.ok() || !gather(d.site(), c, out.totals)) return refused(d);
  if (out.totals.bills == 0) return failure{cause::not_found, "nothing to close"};
  {
    sql::statement next(c, "SELECT IFNULL(MAX(number), 0) + 1 FROM closes");
    if (!next.row()) return refused(d);
    out.number = next.integer(0);
  }
  out.at = out.totals.to;
  out.operator_name = operator_name;
  out.text = render(out);
  const figures& f = out.totals;
  sql::statement close(c,
                       "INSERT INTO closes (number, at, operator, opened_from, bills, first_bill, last_bill, "
                       "interrupted, lines, returns, returns_amount, total, still_open, text) "
                       "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14)");
  close.bind(1, out.number).bind(2, out.at).bind(3, operator_name).bind(4, f.from).bind(5, f.bills);
  close.bind(6, f.first).bind(7, f.last).bind(8, f.interrupted).bind(9, f.lines).bind(10, f.returns);
  close.bind(11, f.returns_amount).bind(12, f.total).bind(13, f.still_open).bind(14, out.text);
  if (!close.run()) return refused(d);
  sql::statement item(c, "INSERT INTO close_items (z, code, name, quantity, amount) VALUES (?1, ?2, ?3, ?4, ?5)");
  for (const item_total& i : f.items) {
    item.reset();
    item.bind(1, out.number).bind_blob(2, i.code).bind_blob(3, i.name).bind(4, i.quantity).bind(5, i.amount);
    if (!item.run()) return refused(d);
  }
  // A bill's z is the last close it was in; each line of the period's bills is
  // this close's. An unnumbered bill has only pending lines, so it is later.
  sql::statement bills(c, std::string(later) +
                              "UPDATE bills SET z = ?1 WHERE id IN (SELECT bill FROM lines WHERE z IS NULL) "
                              "AND number IS NOT NULL AND id NOT IN later");
  sql::statement lines(c, std::string(later) + "UPDATE lines SET z = ?1 WHERE z IS NULL AND bill NOT IN later");
  if (!bills.bind(1, out.number).run() || !lines.bind(1, out.number).run() || !t.commit()) return refused(d);
  return out;
}

result<close_record> find_close(db& d, std::optional<std::int64_t> number) {
  sql::connection& c = detail::connection_of(d);
  sql::statement st(c,
                    "SELECT number, at, operator, opened_from, bills, first_bill, last_bill, interrupted, lines, "
                    "returns, returns_amount, total, still_open, text FROM closes "
                    "WHERE ?1 IS NULL OR number = ?1 ORDER BY number DESC LIMIT 1");
  bool found = st.bind(1, number).row();
  if (st.failed()) return refused(d);
  if (!found) return failure{cause::not_found, number ? "no such close: Z " + std::to_string(*number) : "no close yet"};
  close_record out;
  out.number = st.integer(0);
  out.at = st.bytes(1);
  out.operator_name = st.bytes(2);
  figures& f = out.totals;
  f.from = st.bytes(3);
  f.to = out.at;
  f.bills = st.integer(4);
  f.first = st.integer(5);
  f.last = st.integer(6);
  f.interrupted = st.integer(7);
  f.lines = st.integer(8);
  f.returns = st.integer(9);
  f.returns_amount = st.integer(10);
  f.total = st.integer(11);
  f.still_open = st.integer(12);
  out.text = st.bytes(13);
  sql::statement items(c, "SELECT code, name, quantity, amount FROM close_items WHERE z = ?1 ORDER BY code");
  items.bind(1, out.number);
  while (items.row()) f.items.push_back({items.bytes(0), items.bytes(1), items.integer(2), items.integer(3)});
  if (items.failed()) return refused(d);
  return out;
}

result<> list_closes(db& d, const std::function<void(const close_record&)>& each) {
  sql::statement st(detail::connection_of(d), "SELECT number, at, operator, bills, total FROM closes ORDER BY number");
  close_record z;
  while (st.row()) {
    z.number = st.integer(0);
    z.at = st.bytes(1);
    z.operator_name = st.bytes(2);
    z.totals.bills = st.integer(3);
    z.totals.total = st.integer(4);
    each(z);
  }
  return checked(d, !st.failed());
}

result<std::int64_t> pending_moves(db& d) {
  sql::statement st(detail::connection_of(d), "SELECT count(*) FROM moves WHERE state = 'pending'");
  if (!st.row()) return refused(d);
  return st.integer(0);
}

result<> list_moves(db& d, const std::optional<std::string>& code,
                    const std::function<void(const move_record&)>& each, std::optional<std::int64_t> from,
                    std::optional<std::int64_t> to) {
  sql::connection& c = detail::connection_of(d);
  constexpr std::string_view columns =
      "SELECT m.at, m.operator, m.code, m.reason, m.before, m.after, b.number, m.before_item, "
      "m.after_item FROM moves m LEFT JOIN bills b ON b.id = m.bill WHERE m.state = 'done' ";
  // With a code, only its own rows and the edits, which may have changed a code
  // into it; each found by its index, so one item's movements cost its own.
  // A time written with an offset lies within a day of its UTC date: the text
  // range finds the candidates on the index, the instant decides.
  const bool period = from && to;
  const std::string days = period ? " AND at >= date(?2, 'unixepoch', '-1 day') AND at < date(?3, 'unixepoch', "
                                    "'+1 day') || 'U' AND CAST(strftime('%s', at) AS INTEGER) >= ?2 AND "
                                    "CAST(strftime('%s', at) AS INTEGER) < ?3"
                                  : "";
  // Each half on its own index: an OR of the two would read every movement.
  const std::string own = code ? "AND m.id IN (SELECT id FROM moves WHERE state = 'done' AND code = ?1" + days +
                                     " UNION ALL SELECT id FROM moves WHERE state = 'done' AND reason = 'edit'" +
                                     days + ") "
                               : (period ? "AND m.id IN (SELECT id FROM moves WHERE state = 'done'" + days + ") " : "");
  sql::statement st(c, std::string(columns) + own + "ORDER BY m.id");
  if (code) st.bind_blob(1, *code);
  if (period) st.bind(2, *from).bind(3, *to);
  while (st.row()) {
    move_record m;
    m.at = st.bytes(0);
    m.operator_name = st.bytes(1);
    m.code = st.bytes(2);
    m.why = reason_of(st.bytes(3));
    m.before = st.maybe_integer(4);
    m.after = st.maybe_integer(5);
    m.bill = st.maybe_integer(6);
    if (!st.is_null(7) && st.bytes(7).size() == store::record_size) m.before_item = st.bytes(7);
    if (!st.is_null(8) && st.bytes(8).size() == store::record_size) m.after_item = st.bytes(8);
    // An edit that changed the code belongs to both codes.
    if (code && m.code != *code && !(m.after_item && detail::code_in(*m.after_item) == *code)) continue;
    each(m);
  }
  return checked(d, !st.failed());
}

}  // namespace journal
