// Reading the journal: bills, periods, closes and movements. Only recorded
// lines and movements count; a pending one is never shown.
#include <algorithm>
#include <map>
#include <set>
#include <utility>
#include <unordered_map>

#include "journal/internal.h"
#include "journal/journal.h"
#include "text/tax.h"

namespace journal {

bool detail::read_payments(sql::connection& c, std::int64_t bill, std::vector<payment>& out) {
  sql::statement st(c,
                    "SELECT method, amount, tendered, change, IFNULL(customer, '') FROM payments WHERE bill = ?1 "
                    "ORDER BY serial");
  st.bind(1, bill);
  while (st.row()) out.push_back({st.bytes(0), st.integer(1), st.maybe_integer(2), st.maybe_integer(3), st.bytes(4)});
  return !st.failed();
}

namespace {

using detail::checked;
using detail::refused;

bill_status status_of(const std::string& stored, std::int64_t id, detail::open_bills& live) {
  if (stored == "closed") return bill_status::closed;
  if (stored == "open" && live.alive(id)) return bill_status::open;
  return bill_status::interrupted;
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

// The bills whose lines wait for a later period: those still open (an open
// tab whether its counter lives or not), or with a line not yet settled. A bill's liveness is asked only when its row says open.
constexpr std::string_view later =
    "WITH later(id) AS (SELECT id FROM bills WHERE status = 'open' AND (tab = 1 OR live_bill(id)) "
    "UNION SELECT bill FROM moves WHERE state = 'pending' AND bill IS NOT NULL) ";

// A bill's figures are taken from its lines in no close yet; a bill later has
// its lines wait. The lines of a bill come together, in their order, so that a
// correction is told from a return by what the bill billed before it. A line
// recorded after a close goes into the next one, even when its bill was in that
// close already (taken for dead while it lived). A bill not later has no
// pending line, so each of its lines is recorded. The lines are found by their
// index of what no close holds: left to itself, SQLite walks every line ever
// billed for the order.
constexpr std::string_view unclosed_lines =
    ", unsettled(id) AS (SELECT id FROM moves WHERE state = 'pending') "
    "SELECT l.bill, b.number, b.status, l.bill IN later, l.code, l.name, l.quantity, "
    "l.amount, l.serial, l.move IN unsettled, b.operator FROM lines l INDEXED BY lines_unclosed JOIN bills b ON b.id = l.bill "
    "WHERE l.z IS NULL ";

struct item_sold {
  item_total total;
  std::pair<std::int64_t, std::int64_t> named_at;  // the bill number and line of its name
};

// Some bills' part of the period's figures, credit notes aside.
struct bills_tally {
  figures f;
  // By code, as the reports list them; no more entries than there are items.
  std::map<std::string, item_sold> items;
  std::map<std::string, user_total> users;  // by the operator's name
};

void add(bills_tally& into, const bills_tally& part) {
  figures& f = into.f;
  const figures& p = part.f;
  if (p.bills > 0) {
    f.first = f.bills == 0 ? p.first : std::min(f.first, p.first);
    f.last = std::max(f.last, p.last);
  }
  f.bills += p.bills;
  f.interrupted += p.interrupted;
  f.lines += p.lines;
  f.returns += p.returns;
  f.returns_amount += p.returns_amount;
  f.corrections += p.corrections;
  f.corrections_amount += p.corrections_amount;
  f.discounts += p.discounts;
  f.discounts_amount += p.discounts_amount;
  f.total += p.total;
  f.still_open += p.still_open;
  for (const auto& [name, sold] : part.users) {
    user_total& u = into.users[name];
    u.bills += sold.bills;
    u.total += sold.total;
  }
  for (const auto& [code, sold] : part.items) {
    auto [at, added] = into.items.try_emplace(code, sold);
    if (added) continue;
    at->second.total.quantity += sold.total.quantity;
    at->second.total.amount += sold.total.amount;
    // The name as billed last: in the bill numbered last, its last line.
    if (at->second.named_at < sold.named_at) {
      at->second.total.name = sold.total.name;
      at->second.named_at = sold.named_at;
    }
  }
}

// A bill as its first line shows it.
struct bill_seen {
  std::int64_t id = 0;
  bool numbered = false;
  bool ended = false;  // closed at its counter, not interrupted or open
  bool later = false;
};

// Tallies the bills whose lines the query hands over into the tally where()
// gives each (none: not counted).
bool tally_lines(sql::statement& lines, const std::function<bills_tally*(const bill_seen&)>& where) {
  std::optional<std::int64_t> bill;
  bills_tally* into = nullptr;
  user_total* by = nullptr;  // the bill's operator's
  // What the bill has billed of each code so far, for telling a correction from a return.
  std::map<std::string, std::int64_t> on_bill;
  while (lines.row()) {
    std::int64_t number = lines.integer(1);
    if (lines.integer(0) != bill) {
      bill = lines.integer(0);
      on_bill.clear();
      bill_seen seen{*bill, !lines.is_null(1), lines.bytes(2) == "closed", lines.integer(3) != 0};
      into = where(seen);
      if (into && seen.later) {
        ++into->f.still_open;
        into = nullptr;
      } else if (into) {
        figures& out = into->f;
        out.first = out.bills == 0 ? number : std::min(out.first, number);
        out.last = std::max(out.last, number);
        ++out.bills;
        if (!seen.ended) ++out.interrupted;
        by = &into->users[lines.bytes(10)];
        ++by->bills;
      }
    }
    // A pending line of a bill not held back is one a report was shown dropped.
    if (!into || lines.integer(9) != 0) continue;
    figures& out = into->f;
    std::int64_t quantity = lines.integer(6);
    std::int64_t amount = lines.integer(7);
    out.total += amount;
    by->total += amount;
    if (lines.bytes(4) == discount_code) {
      ++out.discounts;
      out.discounts_amount += amount;
      continue;
    }
    ++out.lines;
    std::int64_t& billed = on_bill[lines.bytes(4)];
    if (quantity < 0) {
      ++out.returns;
      out.returns_amount += amount;
      if (corrects(quantity, billed)) {
        ++out.corrections;
        out.corrections_amount += amount;
      }
    }
    billed += quantity;
    auto [at, added] = into->items.try_emplace(lines.bytes(4));
    item_sold& item = at->second;
    item.total.quantity += quantity;
    item.total.amount += amount;
    std::pair<std::int64_t, std::int64_t> here{number, lines.integer(8)};
    if (added || item.named_at < here) {
      item.total.name = lines.bytes(5);
      item.named_at = here;
    }
  }
  return !lines.failed();
}

// The figures of the period from its bills' tally: the credit notes recorded
// in it, its items, and when it runs from.
bool finish(const store::site& s, sql::connection& c, bills_tally t, figures& out) {
  out = std::move(t.f);
  // A credit note's line is a return of the period it is recorded in, found
  // by its index of what no close holds rather than by every movement; it is
  // taken off the total of the user who gave it.
  sql::statement credits(c,
                         "SELECT cl.code, cl.name, cl.quantity, cl.amount, m.operator FROM credit_lines cl INDEXED BY credit_lines_unclosed "
                         "CROSS JOIN moves m ON m.id = cl.move WHERE cl.z IS NULL AND m.state = 'done'");
  while (credits.row()) {
    ++out.returns;
    out.returns_amount -= credits.integer(3);
    out.total -= credits.integer(3);
    t.users[credits.bytes(4)].total -= credits.integer(3);
    auto [at, added] = t.items.try_emplace(credits.bytes(0));
    if (added) at->second.total.name = credits.bytes(1);
    at->second.total.quantity -= credits.integer(2);
    at->second.total.amount -= credits.integer(3);
  }
  if (credits.failed()) return false;
  // The period's lines of each invoice, as the tally counts them (a bill still being taken waits), and of each
  // credit note (taken back), on the indexes of what no close holds.
  sql::statement taxed(c,
                       std::string(later) +
                       "SELECT i.vat, sum(l.amount) FROM lines l INDEXED BY lines_unclosed CROSS JOIN moves m ON "
                       "m.id = l.move JOIN bills b ON b.id = l.bill JOIN invoices i ON i.bill = l.bill WHERE l.z IS NULL "
                       "AND m.state = 'done' AND b.number IS NOT NULL AND i.serial IS NOT NULL AND l.bill NOT IN later "
                       "GROUP BY l.bill UNION ALL SELECT i.vat, -sum(cl.amount) FROM credit_lines "
                       "cl INDEXED BY credit_lines_unclosed CROSS JOIN moves m ON m.id = cl.move JOIN credit_notes n ON "
                       "n.id = cl.note JOIN invoices i ON i.bill = n.bill WHERE cl.z IS NULL AND m.state = 'done' "
                       "GROUP BY cl.note");
  out.taxable = out.vat = 0;
  while (taxed.row()) {
    text::vat_split split = text::split_vat(taxed.integer(1), static_cast<int>(taxed.integer(0)));
    out.taxable += split.taxable;
    out.vat += split.vat;
  }
  if (taxed.failed()) return false;
  // A bill's payments are written with its end, so a paid bill is in the period until a close marks it;
  // found on the bills' index of their close, not by every line of the period.
  sql::statement paid(c,
                      "SELECT method, count(*), sum(amount) FROM payments WHERE bill IN "
                      "(SELECT id FROM bills WHERE z IS NULL) GROUP BY method ORDER BY method");
  out.payments.clear();
  while (paid.row()) out.payments.push_back({paid.bytes(0), paid.integer(1), paid.integer(2)});
  if (paid.failed()) return false;
  sql::statement on_account(c,
                            "SELECT method, count(*), sum(amount) FROM account_payments INDEXED BY account_payments_unclosed "
                            "WHERE z IS NULL GROUP BY method ORDER BY method");
  out.on_account.clear();
  while (on_account.row()) out.on_account.push_back({on_account.bytes(0), on_account.integer(1), on_account.integer(2)});
  if (on_account.failed()) return false;
  // Open tabs are no sale yet: told apart, with what they hold so far (one a split emptied holds nothing).
  sql::statement tabs(c,
                      "SELECT count(*), IFNULL(sum(" + std::string(detail::bill_total_sql) +
                          "), 0) FROM bills b WHERE b.tab = 1 AND EXISTS (SELECT 1 FROM lines WHERE lines.bill = b.id)");
  if (!tabs.row()) return false;
  out.open_tabs = tabs.integer(0);
  out.open_tabs_amount = tabs.integer(1);
  out.items.clear();
  for (auto& [code, item] : t.items) {
    item.total.code = code;
    out.items.push_back(std::move(item.total));
  }
  out.users.clear();
  for (auto& [name, u] : t.users) {
    u.name = name;
    out.users.push_back(std::move(u));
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

// The figures of the period: every line in no close yet, of the bills not later.
bool gather(const store::site& s, sql::connection& c, figures& out) {
  sql::statement lines(c, std::string(later) + std::string(unclosed_lines) +
                              "AND b.number IS NOT NULL ORDER BY l.bill, l.serial");
  bills_tally all;
  return tally_lines(lines, [&](const bill_seen&) { return &all; }) && finish(s, c, std::move(all), out);
}

// Bill ids as runs of consecutive ones: the ended bills of a period are nearly all of them, in order.
class id_runs {
 public:
  bool has(std::int64_t id) const {
    auto at = runs_.upper_bound(id);
    return at != runs_.begin() && id <= std::prev(at)->second;
  }
  void add(std::int64_t id) {
    if (has(id)) return;
    auto after = runs_.upper_bound(id);
    bool joins_before = after != runs_.begin() && std::prev(after)->second == id - 1;
    bool joins_after = after != runs_.end() && after->first == id + 1;
    if (joins_before && joins_after) {
      std::prev(after)->second = after->second;
      runs_.erase(after);
    } else if (joins_before) {
      std::prev(after)->second = id;
    } else if (joins_after) {
      std::int64_t last = after->second;
      runs_.erase(after);
      runs_.emplace(id, last);
    } else {
      runs_.emplace(id, id);
    }
  }

 private:
  std::map<std::int64_t, std::int64_t> runs_;  // first id to last
};

// One read's view of sales.db, so that what the memo reads in several
// statements is of one moment whatever the counters write meanwhile.
class snapshot {
 public:
  explicit snapshot(sql::connection& c) : c_(c), open_(c.exec("BEGIN")) {}
  snapshot(const snapshot&) = delete;
  snapshot& operator=(const snapshot&) = delete;
  ~snapshot() {
    if (open_) c_.exec("COMMIT");
  }
  bool ok() const { return open_; }

 private:
  sql::connection& c_;
  bool open_;
};

// One integer a query gives, or nothing when it gives no row.
bool one_integer(sql::connection& c, const char* query, std::optional<std::int64_t> bound,
                 std::optional<std::int64_t>& out) {
  sql::statement st(c, query);
  if (bound) st.bind(1, *bound);
  out = st.row() && !st.is_null(0) ? std::optional<std::int64_t>(st.integer(0)) : std::nullopt;
  return !st.failed();
}

// A line as the memo knows it again: by its place, its bill, its movement and
// that movement's time, so that a sales.db put back from a backup, whose
// places and numbers run again, is not taken for the one read.
struct line_mark {
  std::int64_t rowid = 0, bill = 0, move = 0;
  std::string at;
  bool operator==(const line_mark&) const = default;
};

// The line at rowid, or the newest when none is given; nothing when there is none.
bool mark_of(sql::connection& c, std::optional<std::int64_t> rowid, std::optional<line_mark>& out) {
  sql::statement st(c, rowid ? "SELECT l.rowid, l.bill, l.move, m.at FROM lines l CROSS JOIN moves m ON m.id = l.move "
                               "WHERE l.rowid = ?1"
                             : "SELECT l.rowid, l.bill, l.move, m.at FROM lines l CROSS JOIN moves m ON m.id = l.move "
                               "ORDER BY l.rowid DESC LIMIT 1");
  if (rowid) st.bind(1, *rowid);
  out = st.row() ? std::optional<line_mark>({st.integer(0), st.integer(1), st.integer(2), st.bytes(3)}) : std::nullopt;
  return !st.failed();
}

}  // namespace

namespace detail {
bool read_lines(sql::connection& c, std::int64_t bill, std::vector<bill_line>& out, line_names names) {
  // Paper shows an item's full name where it has one; the counter's screens the record's.
  const std::string name = names == line_names::paper ? paper_name_sql("l.code", "l.name") : std::string("l.name");
  sql::statement st(c, "SELECT l.serial, l.code, " + name +
                           ", l.rate, l.quantity, l.amount, IFNULL(l.note, ''), l.sent FROM lines l "
                           "JOIN moves m ON m.id = l.move WHERE l.bill = ?1 AND m.state = 'done' ORDER BY l.serial");
  st.bind(1, bill);
  while (st.row())
    out.push_back({st.integer(0), st.bytes(1), st.bytes(2), st.integer(3), st.integer(4), st.integer(5), st.bytes(6),
                   st.integer(7) != 0});
  return !st.failed();
}

// The ended bills' tally as of the last read, and what tells whether it still
// holds: the close it follows and the newest line it read. An ended bill's
// lines change only at a close; a line removed is a pending one, of a bill
// not ended.
struct period_tally {
  bool read = false;
  std::optional<std::int64_t> close;  // the last close's number
  std::optional<line_mark> newest;    // none when there was no line
  bills_tally ended;
  id_runs ended_ids;
  std::set<std::int64_t> unended;  // bills with lines in the period and not ended
};
}  // namespace detail

namespace {

// Reads the bills not ended yet and those with a line since the last read,
// or every bill when what was kept no longer holds, and moves into the kept
// tally the ones that ended; the figures are the kept tally and the rest.
bool gather(const store::site& s, sql::connection& c, detail::period_tally& kept, figures& out) {
  snapshot now_(c);
  if (!now_.ok()) return false;
  std::optional<std::int64_t> close;
  if (!one_integer(c, "SELECT MAX(number) FROM closes", std::nullopt, close)) return false;
  bool holds = kept.read && close == kept.close;
  if (holds && kept.newest) {
    std::optional<line_mark> now;
    if (!mark_of(c, kept.newest->rowid, now)) return false;
    holds = now == kept.newest;
  }
  std::set<std::int64_t> to_read;
  if (holds) {
    // Not DISTINCT, which SQLite answers by walking an index of every line.
    sql::statement added(c, "SELECT bill FROM lines WHERE rowid > ?1");
    added.bind(1, kept.newest ? kept.newest->rowid : 0);
    while (holds && added.row()) {
      holds = !kept.ended_ids.has(added.integer(0));
      to_read.insert(added.integer(0));
    }
    if (added.failed()) return false;
  }
  bills_tally rest;
  std::set<std::int64_t> unended;
  auto where = [&](const bill_seen& b) -> bills_tally* {
    if (!b.numbered) {
      unended.insert(b.id);
      return nullptr;
    }
    if (b.ended && !b.later) {
      kept.ended_ids.add(b.id);
      return &kept.ended;
    }
    unended.insert(b.id);
    return &rest;
  };
  if (holds) {
    to_read.insert(kept.unended.begin(), kept.unended.end());
    sql::statement lines(c, std::string(later) + std::string(unclosed_lines) + "AND l.bill = ?1 ORDER BY l.serial");
    for (std::int64_t id : to_read) {
      lines.reset();
      lines.bind(1, id);
      if (!tally_lines(lines, where)) return false;
    }
  } else {
    kept = detail::period_tally{};
    kept.close = close;
    sql::statement lines(c, std::string(later) + std::string(unclosed_lines) + "ORDER BY l.bill, l.serial");
    if (!tally_lines(lines, where)) return false;
  }
  kept.unended = std::move(unended);
  if (!mark_of(c, std::nullopt, kept.newest)) return false;
  kept.read = true;
  bills_tally all = kept.ended;
  add(all, rest);
  return finish(s, c, std::move(all), out);
}

}  // namespace

result<std::vector<tab_record>> open_tabs(db& d) {
  sql::connection& c = detail::connection_of(d);
  sql::statement st(c,
                    "SELECT b.table_no, b.opened, b.operator, count(m.id), IFNULL(sum(l.amount), 0) FROM bills b "
                    "LEFT JOIN lines l ON l.bill = b.id LEFT JOIN moves m ON m.id = l.move AND m.state = 'done' "
                    "WHERE b.tab = 1 GROUP BY b.id HAVING count(l.move) > 0 ORDER BY b.table_no");
  std::vector<tab_record> out;
  while (st.row())
    out.push_back({static_cast<int>(st.integer(0)), st.bytes(1), st.bytes(2), st.integer(3), st.integer(4)});
  if (st.failed()) return refused(d);
  return out;
}

result<> list_bills(db& d, std::optional<std::int64_t> from, std::optional<std::int64_t> to,
                    const std::function<void(const bill_record&)>& each) {
  sql::connection& c = detail::connection_of(d);
  detail::open_bills live(d.site());
  // A day's bills are found on bills_opened, not by reading every bill's time: the numbers of the
  // bills opened in the bounds, taken there, narrow the walk in number order to them, without a sort.
  const std::string bounds = (from ? "AND " + detail::opened_from(1) : std::string()) +
                             (to ? "AND " + detail::opened_before(2) : std::string());
  const bool bounded = from || to;
  sql::statement st(c,
                    // The few pending movements are looked up, not each line's.
                    "WITH pending(id) AS (SELECT id FROM moves WHERE state = 'pending') " +
                        (bounded ? ", span(low, high) AS MATERIALIZED (SELECT min(number), max(number) FROM bills b "
                                   "INDEXED BY bills_opened WHERE b.number IS NOT NULL " + bounds + ") "
                                 : std::string()) +
                    "SELECT b.id, b.number, b.opened, IFNULL(b.closed, ''), b.operator, b.status, b.z, "
                    "count(l.move) FILTER (WHERE l.move NOT IN pending), "
                    "IFNULL(sum(l.amount) FILTER (WHERE l.move NOT IN pending), 0) "
                    "FROM bills b LEFT JOIN lines l ON l.bill = b.id WHERE b.number IS NOT NULL " +
                        (bounded ? "AND b.number BETWEEN (SELECT low FROM span) AND (SELECT high FROM span) "
                                 : std::string()) +
                        bounds +
                        "GROUP BY b.number ORDER BY b.number");
  if (from) st.bind(1, *from);
  if (to) st.bind(2, *to);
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
                    "SELECT id, number, opened, IFNULL(closed, ''), operator, status, z, table_no FROM bills "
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
  if (std::optional<std::int64_t> table = st.maybe_integer(7)) out.table = static_cast<int>(*table);
  if (!detail::read_lines(c, id, out.lines, detail::line_names::paper) || !detail::read_payments(c, id, out.payments))
    return refused(d);
  sql::statement invoice(c,
                         "SELECT outlet, fiscal_year, serial, IFNULL(buyer_name, ''), IFNULL(buyer_pan, ''), vat "
                         "FROM invoices WHERE bill = ?1 AND serial IS NOT NULL");
  if (invoice.bind(1, id).row()) {
    out.invoice = journal::invoice{invoice.bytes(0), static_cast<int>(invoice.integer(1)), invoice.integer(2),
                                   invoice.bytes(3), invoice.bytes(4), static_cast<int>(invoice.integer(5))};
  }
  if (invoice.failed()) return refused(d);
  sql::statement slips(c, "SELECT DISTINCT k.serial FROM lines l JOIN kots k ON k.id = l.kot WHERE l.bill = ?1 ORDER BY k.serial");
  slips.bind(1, id);
  while (slips.row()) out.kots.push_back(slips.integer(0));
  if (slips.failed()) return refused(d);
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

period_memo::period_memo() : kept_(std::make_unique<detail::period_tally>()) {}
period_memo::~period_memo() = default;

result<figures> open_period(db& d, period_memo& memo) {
  figures out;
  liveness live(d.site(), detail::connection_of(d));
  if (!live.ok() || !gather(d.site(), detail::connection_of(d), *memo.kept_, out)) {
    // What was kept may be half updated.
    *memo.kept_ = detail::period_tally{};
    return refused(d);
  }
  return out;
}

result<close_record> close_period(db& d, std::string_view operator_name,
                                  const std::function<std::string(const close_record&)>& render,
                                  std::optional<std::int64_t> counted_cash) {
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
  out.counted_cash = counted_cash;
  out.text = render(out);
  const figures& f = out.totals;
  sql::statement close(c,
                       "INSERT INTO closes (number, at, operator, opened_from, bills, first_bill, last_bill, "
                       "interrupted, lines, returns, returns_amount, total, still_open, text, corrections, corrections_amount, "
                       "counted_cash) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17)");
  close.bind(1, out.number).bind(2, out.at).bind(3, operator_name).bind(4, f.from).bind(5, f.bills);
  close.bind(6, f.first).bind(7, f.last).bind(8, f.interrupted).bind(9, f.lines).bind(10, f.returns);
  close.bind(11, f.returns_amount).bind(12, f.total).bind(13, f.still_open).bind(14, out.text);
  close.bind(15, f.corrections).bind(16, f.corrections_amount).bind(17, counted_cash);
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
  sql::statement credits(c,
                         "UPDATE credit_lines SET z = ?1 WHERE z IS NULL AND "
                         "EXISTS (SELECT 1 FROM moves m WHERE m.id = credit_lines.move AND m.state = 'done')");
  sql::statement on_account(c, "UPDATE account_payments SET z = ?1 WHERE z IS NULL");
  const activity closed{0, {}, out.operator_name, std::string(kinds::close), "Z " + std::to_string(out.number)};
  if (!bills.bind(1, out.number).run() || !lines.bind(1, out.number).run() || !credits.bind(1, out.number).run() ||
      !on_account.bind(1, out.number).run() ||
      !detail::log_activity(c, out.at, closed) || !t.commit())
    return refused(d);
  return out;
}

result<close_record> find_close(db& d, std::optional<std::int64_t> number) {
  sql::connection& c = detail::connection_of(d);
  sql::statement st(c,
                    "SELECT number, at, operator, opened_from, bills, first_bill, last_bill, interrupted, lines, "
                    "returns, returns_amount, total, still_open, text, corrections, corrections_amount, counted_cash FROM closes "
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
  f.corrections = st.integer(14);
  f.corrections_amount = st.integer(15);
  out.counted_cash = st.maybe_integer(16);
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

result<std::int64_t> pending_imports(db& d) {
  sql::statement st(detail::connection_of(d), "SELECT count(*) FROM imports WHERE state = 'pending'");
  if (!st.row()) return refused(d);
  return st.integer(0);
}

result<> list_moves(db& d, const std::optional<std::string>& code,
                    const std::function<void(const move_record&)>& each, std::optional<std::int64_t> from,
                    std::optional<std::int64_t> to) {
  sql::connection& c = detail::connection_of(d);
  constexpr std::string_view columns =
      "SELECT m.at, m.operator, m.code, m.reason, m.before, m.after, b.number, m.before_item, "
      "m.after_item, n.outlet, n.fiscal_year, n.serial FROM moves m LEFT JOIN bills b ON b.id = m.bill "
      "LEFT JOIN credit_lines cl ON cl.move = m.id LEFT JOIN credit_notes n ON n.id = cl.note WHERE m.state = 'done' "
      // A discount moves no stock.
      "AND m.reason <> 'discount' ";
  // With a code, only its own rows and the edits, which may have changed a code
  // into it; each found by its index, so one item's movements cost its own.
  // A time written with an offset lies within a day of its UTC date: the text
  // range finds the candidates on the index, the instant decides.
  const bool period = from && to;
  const std::string days = period ? " AND at >= date(?2, 'unixepoch', '-1 day') AND at < date(?3, 'unixepoch', "
                                    "'+1 day') || 'U' AND CAST(strftime('%s', at) AS INTEGER) >= ?2 AND "
                                    "CAST(strftime('%s', at) AS INTEGER) < ?3"
                                  : "";
  // Each part on its own index: an OR of them would read every movement.
  const std::string own = code ? "AND m.id IN (SELECT id FROM moves WHERE state = 'done' AND reason <> 'import' AND "
                                     "code = ?1" + days + " UNION ALL " + detail::imports_of_code + days +
                                     " UNION ALL SELECT id FROM moves WHERE state = 'done' AND reason = 'edit'" +
                                     days + ") "
                               : (period ? "AND m.id IN (SELECT id FROM moves WHERE state = 'done'" + days + ") " : "");
  sql::statement st(c, (code ? std::string(detail::import_times) : std::string()) + std::string(columns) + own +
                           "ORDER BY m.id");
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
    if (!st.is_null(11))
      m.credit_note = text::credit_note_number(st.bytes(9), static_cast<int>(st.integer(10)), st.integer(11));
    // An edit that changed the code belongs to both codes.
    if (code && m.code != *code && !(m.after_item && detail::code_in(*m.after_item) == *code)) continue;
    each(m);
  }
  return checked(d, !st.failed());
}

result<credit_record> find_credit_note(db& d, std::int64_t id) {
  sql::connection& c = detail::connection_of(d);
  sql::statement st(c,
                    "SELECT n.outlet, n.fiscal_year, n.serial, n.at, n.operator, n.reason, b.number, i.outlet, "
                    "i.fiscal_year, i.serial, IFNULL(i.buyer_name, ''), IFNULL(i.buyer_pan, ''), i.vat FROM credit_notes n "
                    "JOIN bills b ON b.id = n.bill JOIN invoices i ON i.bill = n.bill "
                    "WHERE n.id = ?1 AND n.serial IS NOT NULL");
  bool found = st.bind(1, id).row();
  if (st.failed()) return refused(d);
  if (!found) return failure{cause::not_found, "no such credit note"};
  credit_record out;
  out.id = id;
  detail::read_credit_head(st, 0, out);
  out.original = {st.bytes(7), static_cast<int>(st.integer(8)), st.integer(9), st.bytes(10), st.bytes(11),
                  static_cast<int>(st.integer(12))};
  sql::statement lines(c,
                       "SELECT cl.code, " + detail::paper_name_sql("cl.code", "cl.name") +
                           ", cl.rate, cl.quantity, cl.amount FROM credit_lines cl "
                           "JOIN moves m ON m.id = cl.move WHERE cl.note = ?1 AND m.state = 'done' ORDER BY cl.serial");
  lines.bind(1, id);
  while (lines.row()) {
    out.lines.push_back({lines.bytes(0), lines.bytes(1), lines.integer(2), lines.integer(3), lines.integer(4)});
    out.total += lines.integer(4);
  }
  if (lines.failed()) return refused(d);
  return out;
}

void detail::read_credit_head(const sql::statement& row, int first, credit_record& out) {
  out.outlet = row.bytes(first);
  out.fiscal_year = static_cast<int>(row.integer(first + 1));
  out.serial = row.integer(first + 2);
  out.at = row.bytes(first + 3);
  out.operator_name = row.bytes(first + 4);
  out.reason = row.bytes(first + 5);
  out.bill = row.integer(first + 6);
}

namespace {

// The numbers of series ?3 (outlet ?1, fiscal year ?2) lost at a restore, one row each.
constexpr const char* lost_in_series =
    "WITH RECURSIVE lost(n, last, at) AS (SELECT first, last, at FROM lost_numbers WHERE kind = ?3 AND outlet = ?1 "
    "AND fiscal_year = ?2 UNION ALL SELECT n + 1, last, at FROM lost WHERE n < last) ";

// What an invoice's and a credit note's rows of the register share, in their first six columns:
// serial, time, bill, buyer's name and PAN, total.
register_entry register_head(sql::statement& row, std::string_view outlet, int fy) {
  register_entry e;
  e.outlet = outlet;
  e.fiscal_year = fy;
  e.serial = row.integer(0);
  e.at = row.bytes(1);
  e.bill = row.integer(2);
  e.buyer_name = row.bytes(3);
  e.buyer_pan = row.bytes(4);
  e.total = row.integer(5);
  return e;
}

}  // namespace

std::string entry_number(const register_entry& e) {
  return e.credit_note ? text::credit_note_number(e.outlet, e.fiscal_year, e.serial)
                       : text::invoice_number(e.outlet, e.fiscal_year, e.serial);
}

result<> list_register(db& d, std::string_view outlet, int fy, const std::function<void(const register_entry&)>& each) {
  sql::connection& c = detail::connection_of(d);
  // Only recorded lines count; a pending one may yet be dropped.
  sql::statement invoices(c,
                          std::string(lost_in_series) + "SELECT i.serial, b.opened, b.number, IFNULL(i.buyer_name, ''), "
                          "IFNULL(i.buyer_pan, ''), " + std::string(detail::bill_total_sql) + ", i.vat, 0, " +
                          std::string(detail::electronic_paid_sql) + " FROM invoices i JOIN bills b ON b.id = i.bill WHERE i.outlet = ?1 AND i.fiscal_year = ?2 AND i.serial IS NOT "
                          "NULL UNION ALL SELECT n, at, 0, '', '', 0, 0, 1, 0 FROM lost ORDER BY 1");
  invoices.bind(3, std::string_view("invoice"));
  invoices.bind(1, outlet).bind(2, std::int64_t{fy});
  while (invoices.row()) {
    register_entry e = register_head(invoices, outlet, fy);
    e.vat = static_cast<int>(invoices.integer(6));
    e.lost = invoices.integer(7) != 0;
    e.electronic = invoices.integer(8);
    each(e);
  }
  if (invoices.failed()) return refused(d);
  sql::statement notes(c,
                       std::string(lost_in_series) + "SELECT n.serial, n.at, b.number, IFNULL(i.buyer_name, ''), "
                       "IFNULL(i.buyer_pan, ''), " + std::string(detail::note_total_sql) + ", i.outlet, i.fiscal_year, i.serial, "
                       "n.reason, i.vat, 0 FROM credit_notes n JOIN bills b ON b.id = n.bill JOIN invoices i ON "
                       "i.bill = n.bill WHERE n.outlet = ?1 AND n.fiscal_year = ?2 AND n.serial IS NOT NULL "
                       "UNION ALL SELECT n, at, 0, '', '', 0, '', 0, 0, '', 0, 1 FROM lost ORDER BY 1");
  notes.bind(3, std::string_view("credit_note"));
  notes.bind(1, outlet).bind(2, std::int64_t{fy});
  while (notes.row()) {
    register_entry e = register_head(notes, outlet, fy);
    e.credit_note = true;
    e.vat = static_cast<int>(notes.integer(10));
    e.original = {notes.bytes(6), static_cast<int>(notes.integer(7)), notes.integer(8), e.buyer_name, e.buyer_pan, e.vat};
    e.reason = notes.bytes(9);
    e.lost = notes.integer(11) != 0;
    each(e);
  }
  return checked(d, !notes.failed());
}

result<> list_reverse_entries(db& d, std::string_view outlet, int fy,
                              const std::function<void(const reverse_entry&)>& each) {
  // A correction takes back no more of its item than the bill had billed of it before: the counter's rule.
  sql::statement st(detail::connection_of(d),
                    "SELECT i.serial, m.at, b.number, l.code, l.name, l.quantity, l.amount, m.operator, "
                    "IFNULL(l.approved_by, '') FROM invoices i JOIN bills b ON b.id = i.bill JOIN lines l ON "
                    "l.bill = b.id JOIN moves m ON m.id = l.move WHERE i.outlet = ?1 AND i.fiscal_year = ?2 AND "
                    "i.serial IS NOT NULL AND m.state = 'done' AND l.quantity < 0 AND l.quantity + (SELECT "
                    "IFNULL(sum(e.quantity), 0) FROM lines e WHERE e.bill = l.bill AND e.code = l.code AND "
                    "e.serial < l.serial) >= 0 ORDER BY i.serial, l.serial");
  st.bind(1, outlet).bind(2, std::int64_t{fy});
  while (st.row())
    each({std::string(outlet), fy, st.integer(0), st.bytes(1), st.integer(2), st.bytes(3), st.bytes(4), st.integer(5), st.integer(6), st.bytes(7),
          st.bytes(8)});
  return checked(d, !st.failed());
}

result<> list_standard_view(db& d, const std::optional<std::string>& fiscal_year,
                            const std::function<void(const std::vector<std::string>&)>& each) {
  // Within one outlet's series a shorter number is a smaller one.
  sql::statement st(detail::connection_of(d),
                    "SELECT * FROM standard_view WHERE ?1 IS NULL OR Fiscal_Year = ?1 ORDER BY Fiscal_Year, "
                    "instr(Bill_no, '-CN-') > 0, length(Bill_no), Bill_no");
  if (fiscal_year) st.bind(1, *fiscal_year);
  else st.bind_null(1);
  std::vector<std::string> row(standard_columns);
  while (st.row()) {
    for (int col = 0; col < standard_columns; ++col) row[static_cast<std::size_t>(col)] = st.bytes(col);
    each(row);
  }
  return checked(d, !st.failed());
}

std::string_view print_state_text(print_state s) {
  switch (s) {
    case print_state::sent: return "sent";
    case print_state::printed: return "printed";
    case print_state::failed: return "failed";
  }
  return "sent";
}

result<> list_prints(db& d, std::optional<std::int64_t> bill, const std::function<void(const print_record&)>& each) {
  sql::statement st(detail::connection_of(d),
                    "SELECT p.id, b.number, p.at, p.operator, p.copy, p.state FROM prints p "
                    "JOIN bills b ON b.id = p.bill WHERE ?1 IS NULL OR b.number = ?1 ORDER BY p.id");
  st.bind(1, bill);
  while (st.row()) {
    std::string state = st.bytes(5);
    print_state s = state == "printed" ? print_state::printed : state == "failed" ? print_state::failed : print_state::sent;
    each({st.integer(0), st.integer(1), st.bytes(2), st.bytes(3), st.integer(4), s});
  }
  return checked(d, !st.failed());
}

}  // namespace journal
