// The owner's pages' reads, each one statement on the indexes: a period's
// bills by bills_opened, their lines by the lines' key.
#include <string>
#include <string_view>

#include "journal/internal.h"
#include "journal/owner.h"

namespace journal {
namespace {

using detail::checked;
using detail::connection_of;

constexpr std::string_view recorded = "WITH pending(id) AS (SELECT id FROM moves WHERE state = 'pending') ";

std::string period_sql(std::string_view head, std::string_view tail) {
  return std::string(recorded) + std::string(head) + "b.number IS NOT NULL AND " + detail::opened_from(1) + "AND " +
         detail::opened_before(2) + std::string(tail);
}

}  // namespace

result<> bill_totals(db& d, std::int64_t from, std::int64_t to,
                     const std::function<void(std::int64_t opened, std::int64_t total)>& each) {
  // A bill without a recorded line is still a bill of its day, as the journal lists it.
  // In the index's order, so that no bill is sorted.
  sql::statement st(connection_of(d),
                    period_sql("SELECT CAST(strftime('%s', b.opened) AS INTEGER), "
                        "IFNULL(sum(l.amount) FILTER (WHERE l.move NOT IN pending), 0) "
                        "FROM bills b LEFT JOIN lines l ON l.bill = b.id WHERE ",
                        "GROUP BY b.opened, b.id ORDER BY b.opened, b.id"));
  st.bind(1, from).bind(2, to);
  while (st.row()) each(st.integer(0), st.integer(1));
  return checked(d, !st.failed());
}

result<> credit_totals(db& d, std::int64_t from, std::int64_t to,
                       const std::function<void(std::int64_t made, std::int64_t amount)>& each) {
  // Credit notes are few beside bills: their times are read whole rather than
  // by an index, and from them their lines and movements, never from every movement.
  sql::statement st(connection_of(d),
                    "SELECT CAST(strftime('%s', n.at) AS INTEGER) AS made, sum(cl.amount) FROM credit_notes n "
                    "CROSS JOIN credit_lines cl ON cl.note = n.id CROSS JOIN moves m ON m.id = cl.move "
                    "WHERE m.state = 'done' AND made >= ?1 AND made < ?2 GROUP BY n.id ORDER BY made, n.id");
  st.bind(1, from).bind(2, to);
  while (st.row()) each(st.integer(0), st.integer(1));
  return checked(d, !st.failed());
}

result<std::vector<method_total>> payments_by_method(db& d, std::int64_t from, std::int64_t to) {
  // A bill's payments are written with its end, so none of them waits on a pending line.
  sql::statement st(connection_of(d),
                    period_sql("SELECT p.method, count(*), sum(p.amount) FROM bills b JOIN payments p ON p.bill = b.id "
                               "WHERE ",
                               "GROUP BY p.method ORDER BY p.method"));
  st.bind(1, from).bind(2, to);
  std::vector<method_total> out;
  while (st.row()) out.push_back({st.bytes(0), st.integer(1), st.integer(2)});
  if (auto r = checked(d, !st.failed()); !r) return r.fault();
  return out;
}

result<std::vector<item_total>> items_sold(db& d, std::int64_t from, std::int64_t to) {
  // The bare name is taken from the row of the max(): the bill numbered last, its last line; the owner reads
  // the name paper shows.
  sql::statement st(connection_of(d),
                    period_sql("SELECT l.code, " + detail::paper_name_sql("l.code", "l.name") +
                                   ", sum(l.quantity), sum(l.amount), max(b.number * 1000000 + l.serial) "
                        // A discount line, of the empty code, is no item.
                        "FROM bills b JOIN lines l ON l.bill = b.id WHERE l.move NOT IN pending AND l.code <> x'' AND ",
                        "GROUP BY l.code ORDER BY sum(l.amount) DESC, l.code"));
  st.bind(1, from).bind(2, to);
  std::vector<item_total> out;
  while (st.row()) out.push_back({st.bytes(0), st.bytes(1), st.integer(2), st.integer(3)});
  if (auto r = checked(d, !st.failed()); !r) return r.fault();
  return out;
}

result<> item_sales(db& d, const std::string& code, std::int64_t from, std::int64_t to,
                    const std::function<void(std::int64_t opened, std::int64_t quantity, std::int64_t amount)>& each) {
  sql::statement st(connection_of(d),
                    period_sql("SELECT CAST(strftime('%s', b.opened) AS INTEGER), sum(l.quantity), sum(l.amount) "
                        "FROM bills b JOIN lines l ON l.bill = b.id WHERE l.move NOT IN pending AND l.code = ?3 AND ",
                        "GROUP BY b.opened, b.id ORDER BY b.opened, b.id"));
  st.bind(1, from).bind(2, to).bind_blob(3, code);
  while (st.row()) each(st.integer(0), st.integer(1), st.integer(2));
  return checked(d, !st.failed());
}

result<std::optional<std::int64_t>> level_before(db& d, const std::string& code, std::int64_t from) {
  // The last by instant among those written before it, whatever their offsets.
  const std::string before = " AND at < date(?2, 'unixepoch', '+1 day') || 'U' AND CAST(strftime('%s', at) AS INTEGER) < ?2";
  sql::statement st(connection_of(d),
                    std::string(detail::import_times) +
                        "SELECT after FROM moves WHERE id IN (SELECT id FROM moves WHERE state = 'done' AND "
                        "reason <> 'import' AND code = ?1" + before + " UNION ALL " + detail::imports_of_code + before +
                        ") ORDER BY CAST(strftime('%s', at) AS INTEGER) DESC, id DESC LIMIT 1");
  st.bind_blob(1, code).bind(2, from);
  std::optional<std::int64_t> level;
  if (st.row()) level = st.maybe_integer(0);
  if (auto r = checked(d, !st.failed()); !r) return r.fault();
  return level;
}

result<> list_closes(db& d, const std::function<void(const close_entry&)>& each) {
  sql::statement st(connection_of(d), "SELECT number, at, operator, bills, total FROM closes ORDER BY number DESC");
  while (st.row()) each({st.integer(0), st.bytes(1), st.bytes(2), st.integer(3), st.integer(4)});
  return checked(d, !st.failed());
}

}  // namespace journal
