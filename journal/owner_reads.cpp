// The owner's pages' aggregates, each one statement on the indexes: a day's
// bills by bills_opened, their lines by the lines' key.
#include <string_view>

#include "journal/internal.h"
#include "journal/owner.h"

namespace journal {
namespace {

using detail::checked;
using detail::connection_of;

// The numbered bills opened on a day from ?1 to ?2 with their recorded lines,
// as list_bills counts them. For the journal's times (YYYY-MM-DDTHH:MM:SS...)
// the range on opened is the same as its first ten bytes lying in [?1, ?2].
constexpr std::string_view period_lines =
    "WITH pending(id) AS (SELECT id FROM moves WHERE state = 'pending') "
    "SELECT {} FROM bills b JOIN lines l ON l.bill = b.id "
    "WHERE b.number IS NOT NULL AND b.opened >= ?1 AND b.opened < ?2 || 'U' AND l.move NOT IN pending ";

std::string with(std::string_view columns, std::string_view rest) {
  std::string sql(period_lines);
  sql.replace(sql.find("{}"), 2, columns);
  return sql + std::string(rest);
}

}  // namespace

result<std::vector<day_sales>> sales_by_day(db& d, const std::string& from, const std::string& to) {
  // A bill without a recorded line is still a bill of its day, as the journal lists it.
  sql::statement st(connection_of(d),
                    "WITH pending(id) AS (SELECT id FROM moves WHERE state = 'pending') "
                    "SELECT substr(b.opened, 1, 10) AS day, count(DISTINCT b.id), "
                    "IFNULL(sum(l.amount) FILTER (WHERE l.move NOT IN pending), 0) "
                    "FROM bills b LEFT JOIN lines l ON l.bill = b.id "
                    "WHERE b.number IS NOT NULL AND b.opened >= ?1 AND b.opened < ?2 || 'U' "
                    "GROUP BY day ORDER BY day");
  st.bind(1, from).bind(2, to);
  std::vector<day_sales> out;
  while (st.row()) out.push_back({st.bytes(0), st.integer(1), st.integer(2)});
  if (auto r = checked(d, !st.failed()); !r) return r.fault();
  return out;
}

result<std::array<std::int64_t, 24>> sales_by_hour(db& d, const std::string& day, const std::string& until) {
  sql::statement st(connection_of(d), with("CAST(substr(b.opened, 12, 2) AS INTEGER) AS hour, sum(l.amount)",
                                           "AND (?3 = '' OR substr(b.opened, 12, 8) < ?3) GROUP BY hour"));
  st.bind(1, day).bind(2, day).bind(3, until);
  std::array<std::int64_t, 24> out{};
  while (st.row()) {
    std::int64_t hour = st.integer(0);
    if (hour >= 0 && hour < 24) out[static_cast<std::size_t>(hour)] += st.integer(1);
  }
  if (auto r = checked(d, !st.failed()); !r) return r.fault();
  return out;
}

result<std::vector<item_total>> items_sold(db& d, const std::string& from, const std::string& to) {
  // The bare name is taken from the row of the max(): the bill numbered last, its last line.
  sql::statement st(connection_of(d),
                    with("l.code, l.name, sum(l.quantity), sum(l.amount), max(b.number * 1000000 + l.serial)",
                         "GROUP BY l.code ORDER BY sum(l.amount) DESC, l.code"));
  st.bind(1, from).bind(2, to);
  std::vector<item_total> out;
  while (st.row()) out.push_back({st.bytes(0), st.bytes(1), st.integer(2), st.integer(3)});
  if (auto r = checked(d, !st.failed()); !r) return r.fault();
  return out;
}

result<std::vector<day_item>> item_by_day(db& d, const std::string& code, const std::string& from,
                                          const std::string& to) {
  sql::statement st(connection_of(d), with("substr(b.opened, 1, 10) AS day, sum(l.quantity), sum(l.amount)",
                                           "AND l.code = ?3 GROUP BY day ORDER BY day"));
  st.bind(1, from).bind(2, to).bind_blob(3, code);
  std::vector<day_item> out;
  while (st.row()) out.push_back({st.bytes(0), st.integer(1), st.integer(2)});
  if (auto r = checked(d, !st.failed()); !r) return r.fault();
  return out;
}

result<std::optional<std::int64_t>> level_before(db& d, const std::string& code, const std::string& from) {
  sql::statement st(connection_of(d),
                    "SELECT after FROM moves WHERE state = 'done' AND code = ?1 AND at < ?2 ORDER BY at DESC, id DESC "
                    "LIMIT 1");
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
