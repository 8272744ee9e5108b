// What a restore needs of the journals: the numbers each has issued, whether
// anyone has the live one open, and the backup's copy carried forward.
#include <fcntl.h>
#include <unistd.h>

#include <map>
#include <utility>

#include "journal/internal.h"
#include "journal/journal.h"

namespace journal {
namespace {

failure unreadable_at(const std::string& path, const std::string& why) {
  return {cause::unreadable, path + ": " + why};
}

// Journals reach here at older schema versions and issued_in upgrades none of them, so a table may
// be absent: lost_numbers comes with version 11, kots with version 21.
bool has_table(sql::connection& c, const char* name) {
  sql::statement st(c, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1");
  st.bind(1, std::string_view(name));
  return st.row();
}

// Each series' last number, its rows and its lost ranges alike, in (outlet, year) order.
std::optional<std::vector<series_last>> last_of_series(sql::connection& c, const char* table, const char* kind) {
  std::vector<series_last> out;
  // A missing table is a series that has issued nothing, so the list is empty; nullopt is kept for
  // a read that failed.
  if (!has_table(c, table)) return out;
  std::map<std::pair<std::string, int>, std::int64_t> last;
  // A table name cannot be bound as a parameter, so it is joined into the text; the callers pass
  // literals only. Rows still waiting for a serial are passed over.
  sql::statement rows(c, std::string("SELECT outlet, fiscal_year, max(serial) FROM ") + table +
                             " WHERE serial IS NOT NULL GROUP BY outlet, fiscal_year");
  while (rows.row()) last[{rows.bytes(0), static_cast<int>(rows.integer(1))}] = rows.integer(2);
  // row() is false at the end and on an error alike, and a list cut short would pass for low last
  // numbers.
  if (rows.failed()) return std::nullopt;
  if (has_table(c, "lost_numbers")) {
    sql::statement lost(c, "SELECT outlet, fiscal_year, max(last) FROM lost_numbers WHERE kind = ?1 "
                           "GROUP BY outlet, fiscal_year");
    lost.bind(1, std::string_view(kind));
    while (lost.row()) {
      // A series with lost ranges but no rows gets a fresh entry of 0 here. With rows up to 40 and
      // a lost range ending at 45, the last number is 45.
      std::int64_t& at = last[{lost.bytes(0), static_cast<int>(lost.integer(1))}];
      at = std::max(at, lost.integer(2));
    }
    if (lost.failed()) return std::nullopt;
  }
  for (const auto& [series, serial] : last) out.push_back({series.first, series.second, serial});
  return out;
}

std::optional<issued> issued_of(sql::connection& c) {
  issued out;
  {
    // max() over no numbers is NULL, made 0 here. The query gives a row even for an empty table,
    // so no row means it failed.
    sql::statement bills(c, "SELECT IFNULL(max(number), 0) FROM bills");
    if (!bills.row()) return std::nullopt;
    out.bill = bills.integer(0);
  }
  if (has_table(c, "lost_numbers")) {
    sql::statement lost(c, "SELECT IFNULL(max(last), 0) FROM lost_numbers WHERE kind = 'bill'");
    if (!lost.row()) return std::nullopt;
    out.bill = std::max(out.bill, lost.integer(0));
  }
  // The second name must match the kind that past() gives a range, or ranges already recorded as
  // lost would not be counted.
  std::optional<std::vector<series_last>> invoices = last_of_series(c, "invoices", "invoice");
  std::optional<std::vector<series_last>> notes = last_of_series(c, "credit_notes", "credit_note");
  std::optional<std::vector<series_last>> slips = last_of_series(c, "kots", "kot");
  if (!invoices || !notes || !slips) return std::nullopt;
  out.invoices = std::move(*invoices);
  out.credit_notes = std::move(*notes);
  out.kots = std::move(*slips);
  return out;
}

// Gives 0 for a series not in the list, so a range built on it starts at 1.
std::int64_t last_in(const std::vector<series_last>& all, const series_last& of) {
  for (const series_last& s : all)
    if (s.outlet == of.outlet && s.fiscal_year == of.fiscal_year) return s.serial;
  return 0;
}

// The ranges of live's numbers past own's, series by series.
std::vector<lost_range> past(const issued& own, const issued& live) {
  std::vector<lost_range> out;
  // Bills run in one series, hence no outlet and year 0. With 120 in own and 125 in live, the
  // range is 121 to 125; equal numbers give none.
  if (live.bill > own.bill) out.push_back({"bill", "", 0, own.bill + 1, live.bill});
  auto series = [&](const char* kind, const std::vector<series_last>& mine, const std::vector<series_last>& theirs) {
    // Going through live's series also finds those own lacks; one that only own has lost nothing.
    for (const series_last& s : theirs)
      if (std::int64_t last = last_in(mine, s); s.serial > last)
        out.push_back({kind, s.outlet, s.fiscal_year, last + 1, s.serial});
  };
  series("invoice", own.invoices, live.invoices);
  series("credit_note", own.credit_notes, live.credit_notes);
  series("kot", own.kots, live.kots);
  return out;
}

// The lock SQLite takes, shared, on a byte of a journal's shared memory for as
// long as a connection has it open: its "dead man switch", after its eight
// lock slots at offset 120.
constexpr off_t shared_memory_open_byte = 128;

// Asks about a lock without taking one. A file that cannot be opened, such as an absent -shm,
// counts as not held. F_GETLK does not report the calling process's own locks, and closing the
// descriptor drops them, so this process must not have the journal open.
bool held_elsewhere(const std::string& path, int command, off_t at, off_t length) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  // Zeroed because F_OFD_GETLK requires l_pid to be 0.
  struct flock l{};
  // A write lock conflicts with shared and exclusive locks alike, so asking for one finds either.
  // The kernel puts F_UNLCK here when nothing stands in the way.
  l.l_type = F_WRLCK;
  l.l_whence = SEEK_SET;
  l.l_start = at;
  l.l_len = length;
  bool held = ::fcntl(fd, command, &l) == 0 && l.l_type != F_UNLCK;
  ::close(fd);
  return held;
}

}  // namespace

result<issued> issued_in(const store::site& s, const std::string& path) {
  auto c = sql::connection::open(path, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOFOLLOW);
  if (!c) return unreadable_at(path, c.message);
  if (!detail::configure(s, *c)) return unreadable_at(path, c->error());
  {
    sql::statement version(*c, "PRAGMA user_version");
    if (!version.row()) return unreadable_at(path, c->error());
    // No schema step has run at version 0, so there may be no bills table, and issued_of would
    // fail on it.
    if (version.integer(0) == 0) return issued{};
  }
  std::optional<issued> out = issued_of(*c);
  if (!out) return unreadable_at(path, c->error());
  return *out;
}

// True only of the moment of the call: no lock is kept, so a counter may open the journal right
// after.
bool in_use(const store::site& s) {
  // The site's directory carries a byte lock for every open bill and credit note, OFD locks all.
  return held_elsewhere(s.dir, F_OFD_GETLK, 0, 0) ||
         held_elsewhere(s.path(journal_name) + "-shm", F_GETLK, shared_memory_open_byte, 1);
}

result<> fold_log(const store::site& s) {
  const std::string path = s.path(journal_name);
  auto c = sql::connection::open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW);
  if (!c) return failure{cause::journal_refused, path + ": " + c.message};
  if (!detail::configure(s, *c)) return failure{cause::journal_refused, path + ": " + c->error()};
  // TRUNCATE copies the whole log into the journal and cuts the log to zero bytes, so that the
  // main file alone holds everything.
  sql::statement fold(*c, "PRAGMA wal_checkpoint(TRUNCATE)");
  // Its first column is 1 when a reader or writer kept the log from being emptied.
  if (!fold.row() || fold.integer(0) != 0)
    return failure{cause::journal_refused, path + ": its log cannot be written into it: " + c->error()};
  return {};
}

result<std::vector<lost_range>> carry_forward(const store::site& s, const std::string& path, const issued& live,
                                              const std::string& at, const activity& entry) {
  auto c = sql::connection::open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW);
  if (!c) return unreadable_at(path, c.message);
  // One file, with no log beside it, is what gets renamed into place.
  {
    sql::statement mode(*c, "PRAGMA journal_mode = DELETE");
    if (!detail::configure(s, *c) || !mode.row() || mode.bytes(0) != "delete")
      return unreadable_at(path, c->error().empty() ? "cannot leave its write-ahead log" : c->error());
  }
  // The schema steps, the lost ranges and the activity entry commit together, so the backup never
  // holds one without the others.
  sql::transaction t(*c);
  std::int64_t version = 0;
  {
    sql::statement st(*c, "PRAGMA user_version");
    if (!t.ok() || !st.row()) return unreadable_at(path, c->error());
    version = st.integer(0);
  }
  if (version > schema_version) return unreadable_at(path, "its schema is newer than this program knows");
  // Version 0 without a bills table is taken as an empty journal and gets every step.
  if (version == 0 && has_table(*c, "bills")) return unreadable_at(path, "not a sales journal of this program");
  // The steps come before the numbers are read and written: lost_numbers exists from version 11
  // and accepts the kind kot from version 21.
  if (version < schema_version && !detail::apply_steps(*c, version)) return unreadable_at(path, c->error());
  std::optional<issued> own = issued_of(*c);
  if (!own) return unreadable_at(path, c->error());
  // Ranges the backup had already recorded count as its own, so they are not entered again.
  std::vector<lost_range> lost = past(*own, live);
  sql::statement record(*c,
                        "INSERT INTO lost_numbers (at, kind, outlet, fiscal_year, first, last) "
                        "VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
  for (const lost_range& r : lost) {
    // One prepared statement serves every range, and SQLite refuses new bindings until it is
    // reset.
    record.reset();
    record.bind(1, std::string_view(at)).bind(2, std::string_view(r.kind)).bind(3, std::string_view(r.outlet));
    record.bind(4, std::int64_t{r.fiscal_year}).bind(5, r.first).bind(6, r.last);
    if (!record.run()) return unreadable_at(path, c->error());
  }
  if (!detail::log_activity(*c, at, entry) || !t.commit()) return unreadable_at(path, c->error());
  return lost;
}

}  // namespace journal
