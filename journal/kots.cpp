// Order slips: numbered as their lines are marked sent, and read back as printed.
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "journal/internal.h"
#include "journal/journal.h"
#include "text/calendar.h"
#include "text/zone.h"

namespace journal {

using detail::checked;
using detail::refused;

std::optional<int> kot_year(const kot_series& series, std::time_t t) {
  const text::date day = text::civil(series.zone, t).day;
  if (!bs_years(series)) return day.year;
  std::optional<text::date> bs = text::bs_of(day);
  if (!bs) return std::nullopt;
  return text::fiscal_year(*bs);
}

namespace {

// A line not sent yet, and the slip it goes on: its station's, voids apart.
struct unsent {
  std::int64_t serial = 0;
  std::string code;
  std::int64_t quantity = 0;
  std::string name;
  std::string note;
  std::string station;  // empty: the item goes to no station
  std::int64_t slipped = 0;  // what goes on its slip, positive for voids too
};

struct slip_of_lines {
  kot made;
  std::vector<std::int64_t> serials;
};

// A correction of what the kitchen has not heard of yet only takes it off the
// order going out (its latest lines first); what it takes back beyond that
// was sent before, and goes on the VOID slip.
void net_corrections(std::vector<unsent>& lines) {
  for (unsent& l : lines) l.slipped = l.quantity < 0 ? -l.quantity : l.quantity;
  for (unsent& correction : lines) {
    if (correction.quantity >= 0) continue;
    for (auto ordered = lines.rbegin(); ordered != lines.rend() && correction.slipped > 0; ++ordered) {
      if (ordered->quantity <= 0 || ordered->code != correction.code) continue;
      const std::int64_t taken = std::min(correction.slipped, ordered->slipped);
      ordered->slipped -= taken;
      correction.slipped -= taken;
    }
  }
}

// The slips of a send, one a station and kind, in the order of their first lines.
std::vector<slip_of_lines> slips_of(std::vector<unsent>& lines) {
  net_corrections(lines);
  std::vector<slip_of_lines> out;
  for (const unsent& l : lines) {
    if (l.station.empty() || l.slipped == 0) continue;
    const bool voids = l.quantity < 0;
    auto slip = std::find_if(out.begin(), out.end(),
                             [&](const slip_of_lines& s) { return s.made.station == l.station && s.made.voids == voids; });
    if (slip == out.end()) {
      out.push_back({});
      slip = out.end() - 1;
      slip->made.station = l.station;
      slip->made.voids = voids;
    }
    slip->made.lines.push_back({l.slipped, l.name, l.note});
    slip->serials.push_back(l.serial);
  }
  return out;
}

// A slip's head from a row of id, serial, outlet, fiscal_year, station, voids, table_no, at, operator, bill number.
kot kot_head(const sql::statement& row) {
  kot k;
  k.number = row.integer(1);
  k.outlet = row.bytes(2);
  k.fiscal_year = static_cast<int>(row.integer(3));
  k.station = row.bytes(4);
  k.voids = row.integer(5) != 0;
  k.table = static_cast<int>(row.integer(6));
  k.at = row.bytes(7);
  k.operator_name = row.bytes(8);
  k.bill = row.maybe_integer(9);
  return k;
}

constexpr const char* kot_columns =
    "SELECT k.id, k.serial, k.outlet, k.fiscal_year, k.station, k.voids, k.table_no, k.at, k.operator, b.number "
    "FROM kots k JOIN bills b ON b.id = k.bill ";

bool read_kot_lines(sql::connection& c, std::int64_t id, std::vector<kot_line>& out) {
  sql::statement st(c, "SELECT quantity, name, IFNULL(note, '') FROM kot_lines WHERE kot = ?1 ORDER BY serial");
  st.bind(1, id);
  while (st.row()) out.push_back({st.integer(0), st.bytes(1), st.bytes(2)});
  return !st.failed();
}

}  // namespace

result<std::vector<kot>> bill_writer::send(db& d, const kot_series& series) {
  if (!id_) return std::vector<kot>{};
  if (!table_) return failure{cause::out_of_range, "only a table's tab sends order slips"};
  if (!d.still_sales_db()) return refused(d);
  sql::connection& c = detail::connection_of(d);
  const std::time_t t = d.site().now();
  std::optional<int> year = kot_year(series, t);
  if (!year) {
    c.note_failure("the slip's date cannot be numbered: " + text::outside_bs_table());
    return refused(d);
  }
  sql::transaction tx(c);
  if (!tx.ok() || !mark_written(c)) return refused(d);
  // Discount lines (the empty code) are no dish: marked sent, never on a slip.
  sql::statement read(c, "SELECT l.serial, l.code, l.quantity, " + detail::paper_name_sql("l.code", "l.name") +
                             ", IFNULL(l.note, ''), IFNULL((SELECT station FROM item_details WHERE code = l.code), '') "
                             "FROM lines l JOIN moves m ON m.id = l.move AND m.state = 'done' "
                             "WHERE l.bill = ?1 AND l.sent = 0 AND length(l.code) > 0 ORDER BY l.serial");
  read.bind(1, *id_);
  std::vector<unsent> lines;
  while (read.row())
    lines.push_back({read.integer(0), read.bytes(1), read.integer(2), read.bytes(3), read.bytes(4), read.bytes(5)});
  if (read.failed()) return refused(d);
  std::vector<slip_of_lines> slips = slips_of(lines);
  const std::string at = local_time(t);
  // Numbered under the write lock: two counters never take one number, and none is skipped;
  // after a restore, the series goes on past the slips it left lost.
  sql::statement next(c,
                      "SELECT max(IFNULL((SELECT max(serial) FROM kots WHERE outlet = ?1 AND fiscal_year = ?2), 0), " +
                          detail::last_lost("kot", "?1", "?2") + ") + 1");
  sql::statement add(c,
                     "INSERT INTO kots (serial, outlet, fiscal_year, station, voids, bill, table_no, at, operator) "
                     "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)");
  sql::statement add_line(c, "INSERT INTO kot_lines (kot, serial, quantity, name, note) VALUES (?1, ?2, ?3, ?4, NULLIF(?5, ''))");
  sql::statement mark(c, "UPDATE lines SET kot = ?3 WHERE bill = ?1 AND serial = ?2");
  std::vector<kot> out;
  for (slip_of_lines& s : slips) {
    kot& k = s.made;
    next.reset();
    add.reset();
    if (!next.bind(1, series.outlet).bind(2, std::int64_t{*year}).row()) return refused(d);
    k.number = next.integer(0);
    k.outlet = series.outlet;
    k.fiscal_year = *year;
    k.table = table_->table;
    k.at = at;
    k.operator_name = operator_;
    if (!add.bind(1, k.number).bind(2, k.outlet).bind(3, std::int64_t{k.fiscal_year}).bind(4, k.station)
             .bind(5, std::int64_t{k.voids}).bind(6, *id_).bind(7, std::int64_t{k.table}).bind(8, at)
             .bind(9, operator_).run())
      return refused(d);
    const std::int64_t id = sqlite3_last_insert_rowid(c.handle());
    for (std::size_t i = 0; i < k.lines.size(); ++i) {
      add_line.reset();
      mark.reset();
      if (!add_line.bind(1, id).bind(2, static_cast<std::int64_t>(i + 1)).bind(3, k.lines[i].quantity)
               .bind_blob(4, k.lines[i].name).bind(5, k.lines[i].note).run() ||
          !mark.bind(1, *id_).bind(2, s.serials[i]).bind(3, id).run())
        return refused(d);
    }
    out.push_back(std::move(k));
  }
  // A line whose stock change a dead writer left pending waits for its settling, and the next send.
  sql::statement sent(c,
                      "UPDATE lines SET sent = 1 WHERE bill = ?1 AND sent = 0 AND "
                      "move IN (SELECT id FROM moves WHERE state = 'done')");
  if (!sent.bind(1, *id_).run() || !tx.commit()) return refused(d);
  return out;
}

result<kot> find_kot(db& d, std::string_view outlet, std::int64_t number, std::optional<int> fiscal_year) {
  sql::connection& c = detail::connection_of(d);
  sql::statement st(c, std::string(kot_columns) +
                           "WHERE k.outlet = ?1 AND k.serial = ?2 AND (?3 IS NULL OR k.fiscal_year = ?3) "
                           "ORDER BY k.fiscal_year DESC LIMIT 1");
  std::optional<std::int64_t> fy;
  if (fiscal_year) fy = *fiscal_year;
  const bool found = st.bind(1, outlet).bind(2, number).bind(3, fy).row();
  if (st.failed()) return refused(d);
  if (!found) return failure{cause::not_found, "no such order slip: " + std::to_string(number)};
  kot k = kot_head(st);
  if (!read_kot_lines(c, st.integer(0), k.lines)) return refused(d);
  return k;
}

result<> list_kots(db& d, std::string_view outlet, std::optional<int> fiscal_year,
                   const std::function<void(const kot&)>& each) {
  sql::connection& c = detail::connection_of(d);
  sql::statement st(c, std::string(kot_columns) +
                           "WHERE k.outlet = ?1 AND (?2 IS NULL OR k.fiscal_year = ?2) ORDER BY k.fiscal_year, k.serial");
  std::optional<std::int64_t> fy;
  if (fiscal_year) fy = *fiscal_year;
  st.bind(1, outlet).bind(2, fy);
  while (st.row()) {
    kot k = kot_head(st);
    if (!read_kot_lines(c, st.integer(0), k.lines)) return refused(d);
    each(k);
  }
  return checked(d, !st.failed());
}

}  // namespace journal
