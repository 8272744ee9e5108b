// Reading the journal: bills, periods, closes and movements. Only recorded
// lines and movements count; a pending one is never shown.
#include <map>

#include "journal/internal.h"
#include "journal/journal.h"

namespace journal {
namespace {

bill_status status_of(const std::string& stored, std::int64_t id, const detail::open_bills& live) {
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

// The bills not yet in a close, by number; those still open (or with a line
// not yet settled) only counted, for the next period.
bool gather(sql::connection& c, figures& out, std::vector<std::int64_t>& ids) {
  detail::open_bills live;
  std::map<std::string, item_total> items;
  sql::statement bills(c,
                       "SELECT b.id, b.number, b.opened, b.status, EXISTS (SELECT 1 FROM lines l JOIN moves m "
                       "ON m.id = l.move WHERE l.bill = b.id AND m.state = 'pending') "
                       "FROM bills b WHERE b.number IS NOT NULL AND b.z IS NULL ORDER BY b.number");
  while (bills.row()) {
    std::int64_t id = bills.integer(0);
    bill_status status = status_of(bills.bytes(3), id, live);
    if (status == bill_status::open || bills.integer(4) != 0) {
      ++out.still_open;
      continue;
    }
    std::int64_t number = bills.integer(1);
    if (out.bills == 0) {
      out.first = number;
      out.from = bills.bytes(2);
    }
    out.last = number;
    ++out.bills;
    if (status == bill_status::interrupted) ++out.interrupted;
    ids.push_back(id);
    std::vector<bill_line> lines;
    if (!read_lines(c, id, lines)) return false;
    for (const bill_line& l : lines) {
      ++out.lines;
      if (l.quantity < 0) {
        ++out.returns;
        out.returns_amount += l.amount;
      }
      out.total += l.amount;
      item_total& item = items[l.code];
      item.code = l.code;
      item.name = l.name;
      item.quantity += l.quantity;
      item.amount += l.amount;
    }
  }
  if (bills.failed()) return false;
  // The period runs from the last close; before the first close, from the first bill.
  sql::statement last_close(c, "SELECT at FROM closes ORDER BY number DESC LIMIT 1");
  if (last_close.row()) out.from = last_close.bytes(0);
  if (last_close.failed()) return false;
  for (auto& [code, item] : items) out.items.push_back(item);
  out.to = now();
  return true;
}

}  // namespace

bool list_bills(db& d, const std::string& from, const std::string& to, std::vector<bill_record>& out) {
  sql::connection& c = d.connection();
  detail::open_bills live;
  sql::statement st(c,
                    "SELECT b.id, b.number, b.opened, IFNULL(b.closed, ''), b.operator, b.status, b.z, "
                    "(SELECT count(*) FROM lines l JOIN moves m ON m.id = l.move "
                    " WHERE l.bill = b.id AND m.state = 'done'), "
                    "(SELECT IFNULL(SUM(l.amount), 0) FROM lines l JOIN moves m ON m.id = l.move "
                    " WHERE l.bill = b.id AND m.state = 'done') "
                    "FROM bills b WHERE b.number IS NOT NULL "
                    "AND (?1 = '' OR substr(b.opened, 1, 10) >= ?1) AND (?2 = '' OR substr(b.opened, 1, 10) <= ?2) "
                    "ORDER BY b.number");
  st.bind(1, from).bind(2, to);
  while (st.row()) {
    bill_record b;
    b.number = st.integer(1);
    b.opened = st.bytes(2);
    b.closed = st.bytes(3);
    b.operator_name = st.bytes(4);
    b.status = status_of(st.bytes(5), st.integer(0), live);
    b.z = st.maybe_integer(6);
    b.line_count = st.integer(7);
    b.total = st.integer(8);
    out.push_back(std::move(b));
  }
  return !st.failed();
}

bool find_bill(db& d, std::int64_t number, bill_record& out, bool& found) {
  sql::connection& c = d.connection();
  detail::open_bills live;
  sql::statement st(c,
                    "SELECT id, number, opened, IFNULL(closed, ''), operator, status, z FROM bills "
                    "WHERE number = ?1");
  found = st.bind(1, number).row();
  if (st.failed()) return false;
  if (!found) return true;
  std::int64_t id = st.integer(0);
  out = {};
  out.number = st.integer(1);
  out.opened = st.bytes(2);
  out.closed = st.bytes(3);
  out.operator_name = st.bytes(4);
  out.status = status_of(st.bytes(5), id, live);
  out.z = st.maybe_integer(6);
  if (!read_lines(c, id, out.lines)) return false;
  out.line_count = static_cast<std::int64_t>(out.lines.size());
  for (const bill_line& l : out.lines) out.total += l.amount;
  return true;
}

bool open_period(db& d, figures& out) {
  std::vector<std::int64_t> ids;
  out = {};
  return gather(d.connection(), out, ids);
}

close_outcome close_period(db& d, std::string_view operator_name,
                           const std::function<std::string(const close_record&)>& render, close_record& out) {
  if (!d.still_sales_db()) return close_outcome::failed;
  sql::connection& c = d.connection();
  sql::transaction t(c);
  if (!t.ok() || !detail::sweep(c)) return close_outcome::failed;
  std::vector<std::int64_t> ids;
  out = {};
  if (!gather(c, out.totals, ids)) return close_outcome::failed;
  if (out.totals.bills == 0) return close_outcome::nothing_to_close;
  {
    sql::statement next(c, "SELECT IFNULL(MAX(number), 0) + 1 FROM closes");
    if (!next.row()) return close_outcome::failed;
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
  if (!close.run()) return close_outcome::failed;
  sql::statement item(c, "INSERT INTO close_items (z, code, name, quantity, amount) VALUES (?1, ?2, ?3, ?4, ?5)");
  for (const item_total& i : f.items) {
    item.reset();
    item.bind(1, out.number).bind_blob(2, i.code).bind_blob(3, i.name).bind(4, i.quantity).bind(5, i.amount);
    if (!item.run()) return close_outcome::failed;
  }
  sql::statement mark(c, "UPDATE bills SET z = ?1 WHERE id = ?2");
  for (std::int64_t id : ids) {
    mark.reset();
    if (!mark.bind(1, out.number).bind(2, id).run()) return close_outcome::failed;
  }
  return t.commit() ? close_outcome::closed : close_outcome::failed;
}

bool find_close(db& d, std::optional<std::int64_t> number, close_record& out, bool& found) {
  sql::connection& c = d.connection();
  sql::statement st(c,
                    "SELECT number, at, operator, opened_from, bills, first_bill, last_bill, interrupted, lines, "
                    "returns, returns_amount, total, still_open, text FROM closes "
                    "WHERE ?1 IS NULL OR number = ?1 ORDER BY number DESC LIMIT 1");
  found = st.bind(1, number).row();
  if (st.failed()) return false;
  if (!found) return true;
  out = {};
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
  return !items.failed();
}

bool list_moves(db& d, const std::optional<std::string>& code, std::vector<move_record>& out) {
  static const std::map<std::string, reason> reasons = {
      {"sale", reason::sale},   {"return", reason::returned}, {"add", reason::add},
      {"edit", reason::edit},   {"delete", reason::deleted},  {"import", reason::import}};
  sql::connection& c = d.connection();
  sql::statement st(c,
                    "SELECT m.at, m.operator, m.code, m.reason, m.before, m.after, b.number, m.before_item, "
                    "m.after_item FROM moves m LEFT JOIN bills b ON b.id = m.bill "
                    "WHERE m.state = 'done' ORDER BY m.id");
  while (st.row()) {
    move_record m;
    m.at = st.bytes(0);
    m.operator_name = st.bytes(1);
    m.code = st.bytes(2);
    auto why = reasons.find(st.bytes(3));
    if (why != reasons.end()) m.why = why->second;
    m.before = st.maybe_integer(4);
    m.after = st.maybe_integer(5);
    m.bill = st.maybe_integer(6);
    if (!st.is_null(7)) m.before_item = detail::record_from(st.bytes(7));
    if (!st.is_null(8)) m.after_item = detail::record_from(st.bytes(8));
    // An edit that changed the code belongs to both codes.
    if (code && m.code != *code && !(m.after_item && store::code_of(*m.after_item) == *code)) continue;
    out.push_back(std::move(m));
  }
  return !st.failed();
}

}  // namespace journal
