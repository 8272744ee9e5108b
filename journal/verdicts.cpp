// What settling makes of the movements a writer left pending: one rule, which
// a change applies under record.txt's exclusive lock and a report only shows.
#include <string>
#include <vector>

#include "journal/internal.h"
#include "journal/journal.h"
#include "store/record.h"

namespace journal {
namespace {

using detail::refused;

// Whether record.txt holds the movement's result. A change that leaves the
// item as it was cannot be told from one never made, and was never shown: not done.
// The movement's code is its item's before the change (after it, for a new item).
bool happened(const std::string& code, const std::optional<std::string>& before, const std::optional<std::string>& after,
              const finder& find) {
  if (before && after && *before == *after) return false;
  if (!after) return !find.record(code).has_value();
  std::optional<std::string> after_code = detail::code_in(*after);
  if (!after_code) return false;
  std::optional<std::string> now = find.record(*after_code);
  return now && *now == *after;
}

// Whether a pending movement's item, before or after it, is this code.
bool touches(const std::string& code, const std::optional<std::string>& after, const std::string& item_code) {
  if (code == item_code) return true;
  std::optional<std::string> after_code = after ? detail::code_in(*after) : std::nullopt;
  return after_code && *after_code == item_code;
}

// A report's own numbers and marks, in its connection's temporary schema. Its
// views take the place of the journal's tables of the same name for every
// read on the connection (SQLite looks a name up there first), each made only
// when a verdict changes what its table shows. Their columns are the tables'.
constexpr const char* settled_tables =
    "CREATE TEMP TABLE settled_moves (id INTEGER PRIMARY KEY);"
    "CREATE TEMP TABLE dropped_moves (id INTEGER PRIMARY KEY);"
    "CREATE TEMP TABLE settled_bills (id INTEGER PRIMARY KEY, number INTEGER NOT NULL);"
    "CREATE TEMP TABLE settled_invoices (bill INTEGER PRIMARY KEY, serial INTEGER NOT NULL);"
    "CREATE TEMP TABLE settled_credit_notes (id INTEGER PRIMARY KEY, serial INTEGER NOT NULL);";

// A dropped movement stays pending, never shown nor counted, but names no
// bill: it holds its bill back from no period, as once gone.
struct settled_view {
  const char* table;
  const char* create;
};
constexpr settled_view settled_views[] = {
    {"(SELECT id FROM temp.settled_moves UNION ALL SELECT id FROM temp.dropped_moves)",
     "CREATE TEMP VIEW moves AS SELECT id, at, operator, code, reason, before, after, "
     "IIF(id IN temp.dropped_moves, NULL, bill) AS bill, before_item, after_item, "
     "IIF(state = 'pending' AND id IN temp.settled_moves, 'done', state) AS state FROM main.moves"},
    {"temp.settled_bills",
     "CREATE TEMP VIEW bills AS SELECT id, IFNULL(number, (SELECT s.number FROM temp.settled_bills s WHERE s.id = b.id)) "
     "AS number, opened, closed, operator, status, z, revision, pushed, table_no, tab FROM main.bills b"},
    {"temp.settled_invoices",
     "CREATE TEMP VIEW invoices AS SELECT bill, outlet, fiscal_year, IFNULL(serial, (SELECT s.serial FROM "
     "temp.settled_invoices s WHERE s.bill = i.bill)) AS serial, buyer_name, buyer_pan, vat, vat_refund "
     "FROM main.invoices i"},
    {"temp.settled_credit_notes",
     "CREATE TEMP VIEW credit_notes AS SELECT id, bill, outlet, fiscal_year, IFNULL(serial, (SELECT s.serial FROM "
     "temp.settled_credit_notes s WHERE s.id = n.id)) AS serial, at, operator, reason, finished FROM main.credit_notes n"},
};

// The numbers a done verdict gives, as the settling's numbering would: a bill
// without a number the next, its invoice and a credit note the next in their series.
const std::string number_settled_bill =
    "INSERT INTO temp.settled_bills (id, number) SELECT ?1, 1 + max(IFNULL((SELECT max(number) FROM main.bills), 0), "
    "IFNULL((SELECT max(number) FROM temp.settled_bills), 0), " + std::string(detail::last_lost_bill) + ") WHERE EXISTS (SELECT 1 FROM main.bills WHERE id = ?1 "
    "AND number IS NULL AND tab = 0) AND NOT EXISTS (SELECT 1 FROM temp.settled_bills WHERE id = ?1)";
const std::string number_settled_invoice =
    "INSERT INTO temp.settled_invoices (bill, serial) SELECT i.bill, 1 + max(IFNULL((SELECT max(x.serial) FROM "
    "main.invoices x WHERE x.outlet = i.outlet AND x.fiscal_year = i.fiscal_year), 0), IFNULL((SELECT max(s.serial) "
    "FROM temp.settled_invoices s JOIN main.invoices y ON y.bill = s.bill WHERE y.outlet = i.outlet AND "
    "y.fiscal_year = i.fiscal_year), 0), " + detail::last_lost("invoice", "i") + ") FROM main.invoices i WHERE i.bill = ?1 AND i.serial IS NULL AND "
    "NOT EXISTS (SELECT 1 FROM temp.settled_invoices WHERE bill = ?1)";
const std::string number_settled_credit_note =
    "INSERT INTO temp.settled_credit_notes (id, serial) SELECT n.id, 1 + max(IFNULL((SELECT max(x.serial) FROM "
    "main.credit_notes x WHERE x.outlet = n.outlet AND x.fiscal_year = n.fiscal_year), 0), IFNULL((SELECT "
    "max(s.serial) FROM temp.settled_credit_notes s JOIN main.credit_notes y ON y.id = s.id WHERE y.outlet = n.outlet "
    "AND y.fiscal_year = n.fiscal_year), 0), " + detail::last_lost("credit_note", "n") + ") FROM main.credit_notes n WHERE n.id = ?1 AND n.serial IS NULL AND "
    "NOT EXISTS (SELECT 1 FROM temp.settled_credit_notes WHERE id = ?1)";

bool note_verdict(sql::connection& c, const detail::verdict& v) {
  sql::statement move(c, v.done ? "INSERT INTO temp.settled_moves (id) VALUES (?1)"
                                : "INSERT INTO temp.dropped_moves (id) VALUES (?1)");
  if (!move.bind(1, v.move).run()) return false;
  if (!v.done) return true;
  if (v.bill) {
    sql::statement bill(c, number_settled_bill);
    sql::statement invoice(c, number_settled_invoice);
    if (!bill.bind(1, *v.bill).run() || !invoice.bind(1, *v.bill).run()) return false;
  }
  sql::statement note(c, number_settled_credit_note);
  return !v.credit_note || note.bind(1, *v.credit_note).run();
}

bool make_views(sql::connection& c) {
  for (const settled_view& v : settled_views) {
    sql::statement any(c, "SELECT EXISTS (SELECT 1 FROM " + std::string(v.table) + ")");
    if (!any.row()) return false;
    if (any.integer(0) != 0 && !c.exec(v.create)) return false;
  }
  return true;
}

}  // namespace

bool detail::judge_pending(sql::connection& c, const finder& find, const std::optional<line_scope>& scope,
                           std::vector<verdict>& out) {
  struct left {
    std::int64_t id;
    std::string code;
    std::optional<std::string> before, after;  // the records' bytes, when they are whole records
    std::optional<std::int64_t> bill;
    std::optional<std::int64_t> credit_note;
  };
  std::vector<left> pending_moves;
  {
    // A bill's line is the one movement that names its bill.
    sql::statement st(c,
                      "SELECT m.id, m.code, m.before_item, m.after_item, m.bill, cl.note FROM moves m "
                      "LEFT JOIN credit_lines cl ON cl.move = m.id WHERE m.state = 'pending' ORDER BY m.id");
    auto record_at = [&](int column) -> std::optional<std::string> {
      if (st.is_null(column) || st.bytes(column).size() != store::record_size) return std::nullopt;
      return st.bytes(column);
    };
    while (st.row())
      pending_moves.push_back(
          {st.integer(0), st.bytes(1), record_at(2), record_at(3), st.maybe_integer(4), st.maybe_integer(5)});
    if (st.failed()) return false;
  }
  std::optional<open_bills> live;
  for (const left& one : pending_moves) {
    if (scope && one.bill && !touches(one.code, one.after, scope->changed.code)) {
      if (!live) live.emplace(scope->site);
      if (live->alive(*one.bill)) continue;
    }
    bool done = (one.before || one.after) && happened(one.code, one.before, one.after, find);
    out.push_back({one.id, done, one.bill, one.credit_note});
  }
  return true;
}

result<> read_as_settled(db& d, const finder& find) {
  sql::connection& c = detail::connection_of(d);
  std::vector<detail::verdict> verdicts;
  if (!detail::judge_pending(c, find, std::nullopt, verdicts)) return refused(d);
  if (verdicts.empty()) return {};
  if (!c.exec(settled_tables)) return refused(d);
  for (const detail::verdict& v : verdicts)
    if (!note_verdict(c, v)) return refused(d);
  return detail::checked(d, make_views(c));
}

}  // namespace journal
