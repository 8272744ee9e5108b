// Items' details by code: their station and full name, for what is printed.
#include "journal/internal.h"
#include "journal/journal.h"

namespace journal {

using detail::checked;
using detail::refused;

// Stores, clears and reads the station and full name kept per item code, apart from the item's own
// record. Writing removes the gone codes first, then takes the listed items one by one, so a code
// in both lists ends up stored. It opens no transaction and stops at the first failure:
// change_details wraps it in one of its own, an import calls it inside the import's. The readers
// turn NULL into an empty string, and paper_name falls back to the record's name.
bool detail::write_details(sql::connection& c, const details_change& details) {
  if (!details.gone.empty()) {
    sql::statement drop(c, "DELETE FROM item_details WHERE code = ?1");
    for (const std::string& code : details.gone) {
      drop.reset();
      if (!drop.bind_blob(1, code).run()) return false;
    }
  }
  // Past this point at least one column is set, so the upsert's SET list cannot be empty.
  if (!details.station && !details.full_name) return true;
  // A column the import lacks keeps its stored value: the upsert sets only the others.
  std::string set;
  if (details.station) set += "station = excluded.station";
  if (details.full_name) set += std::string(set.empty() ? "" : ", ") + "full_name = excluded.full_name";
  sql::statement put(c, "INSERT INTO item_details (code, station, full_name) VALUES (?1, ?2, ?3) "
                        "ON CONFLICT (code) DO UPDATE SET " + set);
  // Cleared, a row that would say nothing goes; one that keeps the other column loses this one.
  const bool both = details.station && details.full_name;
  const char* kept = details.station ? "full_name" : "station";
  // With only station imported and it empty, this deletes the row if full_name is NULL; otherwise
  // the row stays and the update below sets station to NULL.
  sql::statement emptied(c, std::string("DELETE FROM item_details WHERE code = ?1") +
                             (both ? "" : std::string(" AND ") + kept + " IS NULL"));
  sql::statement cleared(c, std::string("UPDATE item_details SET ") + (details.station ? "station" : "full_name") +
                                " = NULL WHERE code = ?1");
  // Empty text is stored as NULL: paper_name's IFNULL would take an empty string for a real name,
  // and the IS NULL test above would keep the row.
  auto bind_or_null = [](sql::statement& st, int at, bool in, const std::string& value) {
    if (in && !value.empty()) st.bind(at, value);
    else st.bind_null(at);
  };
  for (const item_details& i : details.items) {
    const bool any = (details.station && !i.station.empty()) || (details.full_name && !i.full_name.empty());
    if (any) {
      put.reset();
      // Bound as a blob in every statement here, since SQLite never finds a blob equal to text.
      put.bind_blob(1, i.code);
      bind_or_null(put, 2, details.station, i.station);
      bind_or_null(put, 3, details.full_name, i.full_name);
      if (!put.run()) return false;
      continue;
    }
    emptied.reset();
    if (!emptied.bind_blob(1, i.code).run()) return false;
    if (both) continue;
    cleared.reset();
    if (!cleared.bind_blob(1, i.code).run()) return false;
  }
  return true;
}

result<> change_details(db& d, const details_change& details) {
  if (!details.any()) return {};
  // A replaced file is noted as the connection's failure, which refused then reports.
  if (!d.still_sales_db()) return refused(d);
  sql::connection& c = detail::connection_of(d);
  sql::transaction t(c);
  // The commit is reached only when every row was written.
  return checked(d, t.ok() && detail::write_details(c, details) && t.commit());
}

result<std::vector<item_details>> all_details(db& d) {
  sql::statement st(detail::connection_of(d),
                    "SELECT code, IFNULL(station, ''), IFNULL(full_name, '') FROM item_details ORDER BY code");
  std::vector<item_details> out;
  while (st.row()) out.push_back({st.bytes(0), st.bytes(1), st.bytes(2)});
  // The loop ends alike on the last row and on an error; only failed() tells a full list from a
  // cut one.
  if (auto r = checked(d, !st.failed()); !r) return r.fault();
  return out;
}

result<item_details> details_of(db& d, std::string_view code) {
  sql::statement st(detail::connection_of(d),
                    "SELECT IFNULL(station, ''), IFNULL(full_name, '') FROM item_details WHERE code = ?1");
  // A code with no row is no failure: it comes back with both texts empty.
  item_details out{std::string(code), {}, {}};
  if (st.bind_blob(1, code).row()) {
    out.station = st.bytes(0);
    out.full_name = st.bytes(1);
  }
  if (auto r = checked(d, !st.failed()); !r) return r.fault();
  return out;
}

result<std::string> paper_name(db& d, std::string_view code, std::string_view record_name) {
  sql::statement st(detail::connection_of(d), "SELECT " + detail::paper_name_sql("?1", "?2"));
  // This SELECT has no FROM, so it yields one row even for an unknown code; no row means failure.
  bool found = st.bind_blob(1, code).bind_blob(2, record_name).row();
  if (auto r = checked(d, found && !st.failed()); !r) return r.fault();
  return st.bytes(0);
}

}  // namespace journal
