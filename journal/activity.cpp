// The activity log: written with what it records, read oldest first.
#include "journal/internal.h"
#include "journal/journal.h"

namespace journal {

namespace detail {

// Opens no transaction of its own: the caller's holds both the entry and the change it tells of,
// so they are committed together. The time comes from at; the id and time inside a are ignored.
bool log_activity(sql::connection& c, const std::string& at, const activity& a) {
  sql::statement st(c, "INSERT INTO activity (at, user, what, detail, bill, approver) VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
  st.bind(1, at).bind(2, a.user).bind(3, a.what).bind(4, a.detail).bind(5, a.bill);
  // No approver is stored as NULL, which list_activity reads back as an empty string.
  if (a.approver.empty()) st.bind_null(6);
  else st.bind(6, a.approver);
  return st.run().done();
}

}  // namespace detail

result<> record_activity(db& d, const activity& a) {
  if (!d.still_sales_db()) return detail::refused(d);
  sql::connection& c = detail::connection_of(d);
  sql::transaction t(c);
  return detail::checked(d, t.ok() && detail::log_activity(c, now(d.site()), a) && t.commit());
}

result<> record_activity(const store::site& s, const activity& a) {
  result<db> d = open_for_write(s);
  if (!d) return d.fault();
  return record_activity(*d, a);
}

result<> list_activity(db& d, std::optional<std::int64_t> from, std::optional<std::int64_t> to,
                       const std::optional<std::string>& user, const std::function<void(const activity&)>& each) {
  sql::connection& c = detail::connection_of(d);
  // As a day's bills: the ids logged within the bounds, found on activity_at,
  // narrow the walk in id order to them, without a sort.
  const std::string bounds = (from ? "AND " + detail::time_from("a.at", 1) : std::string()) +
                             (to ? "AND " + detail::time_before("a.at", 2) : std::string());
  const bool bounded = from || to;
  // The bounds are tested again on each row because ids follow the order of writing, and a clock
  // set back can put a time outside the bounds between two ids inside them. When nothing lies
  // within the bounds, low and high are NULL and no row matches.
  sql::statement st(c, (bounded ? "WITH span(low, high) AS MATERIALIZED (SELECT min(id), max(id) FROM activity a "
                                  "INDEXED BY activity_at WHERE 1 " + bounds + ") "
                                : std::string()) +
                           "SELECT id, at, user, what, detail, bill, IFNULL(approver, '') FROM activity a WHERE "
                           "(?3 IS NULL OR user = ?3) " +
                           (bounded ? "AND id BETWEEN (SELECT low FROM span) AND (SELECT high FROM span) " + bounds
                                    : std::string()) +
                           "ORDER BY id");
  // The numbers in the text are fixed, so leaving out one bound does not shift the others.
  if (from) st.bind(1, *from);
  if (to) st.bind(2, *to);
  if (user) st.bind(3, *user);
  else st.bind_null(3);
  while (st.row()) {
    activity a{st.integer(0), st.bytes(1), st.bytes(2), st.bytes(3), st.bytes(4), st.maybe_integer(5), st.bytes(6)};
    // Called while the statement is still being read, so on a failed read each has already been
    // given the earlier rows.
    each(a);
  }
  return detail::checked(d, !st.failed());
}

}  // namespace journal
