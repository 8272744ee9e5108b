#pragma once
// What the journal's own files share: the liveness of a bill, the sweep of
// dead bills, and the bytes of a record.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "journal/journal.h"
#include "journal/sqlite.h"
#include "store/record.h"
#include "store/site.h"

namespace journal::detail {

// Opens the site's directory once for any number of questions.
class open_bills {
 public:
  explicit open_bills(const store::site& s) : site_(s) {}
  open_bills(const open_bills&) = delete;
  open_bills& operator=(const open_bills&) = delete;
  ~open_bills();
  // Whether some live process still holds bill id's lock. When that cannot be
  // told, the bill is taken as alive: another counter's bill is never taken
  // for dead.
  bool alive(std::int64_t id);

 private:
  const store::site& site_;
  int fd_ = -1;
  bool opened_ = false;
};

// What a bill's line settles before its own: the movements of the item it
// changes, whose record it holds, and those whose writer is gone. The last
// line of a bill still being taken is marked by that bill's next line or its
// end; its item's record changes only with a change that settles it first.
struct line_scope {
  const store::site& site;
  const item& changed;
};

// What settling makes of one pending movement: done when record.txt holds
// its result (its bill or credit note numbered with it), dropped otherwise.
struct verdict {
  std::int64_t move = 0;
  bool done = false;
  std::optional<std::int64_t> bill;  // a bill's line
  std::optional<std::int64_t> credit_note;  // a credit note's line
};
// Under record.txt's lock, exclusive for a change and shared for a report,
// reading only: the verdict on each pending movement, in the order made. With
// a line's scope, a live bill's line of another item is left to that bill.
bool judge_pending(sql::connection& c, const finder& find, const std::optional<line_scope>& scope,
                   std::vector<verdict>& out);

// A credit note being made holds the byte at this plus its id, past every bill's.
inline constexpr std::int64_t credit_note_locks = std::int64_t{1} << 62;

// Takes bill id's open lock (or a credit note's, at credit_note_locks + id) on
// a fresh descriptor of the site's directory; -1 when it cannot.
int hold_open_lock(const store::site& s, std::int64_t id);
// Within a write transaction, which keeps every other counter from doing the
// same meanwhile: bill id's lock, unless a live process holds it already (-1).
int take_up_lock(const store::site& s, std::int64_t id);
void release_open_lock(int& fd);

// Within a write transaction: the bills whose process is gone become
// interrupted, and a dead bill left without a number and without lines goes;
// a credit note whose process is gone, none of its lines pending, is finished
// with the lines it has done, or goes when it has none.
bool sweep(const store::site& s, sql::connection& c);

// A credit note's own columns, from row's column first on: outlet, fiscal
// year, serial, at, operator, reason, and the number of the bill it takes back from.
void read_credit_head(const sql::statement& row, int first, credit_record& out);

// Bill id's recorded lines (their movements done), in their order.
enum class line_names { record, paper };
bool read_lines(sql::connection& c, std::int64_t bill, std::vector<bill_line>& out, line_names names);
// Bill id's payments in the order taken, appended to out.
bool read_payments(sql::connection& c, std::int64_t bill, std::vector<payment>& out);

// The code a record's bytes carry (none for bytes that are no record).
std::optional<std::string> code_in(const std::string& record);

// The times of the imports, one step of the moves_imported index each, as
// the table import_times ahead of a statement; imports_of_code picks the
// import movements of code ?1 from them, each found on that index.
inline constexpr const char* import_times =
    "WITH RECURSIVE import_times(time) AS (SELECT min(at) FROM moves WHERE state = 'done' AND reason = 'import' "
    "UNION ALL SELECT (SELECT min(at) FROM moves WHERE state = 'done' AND reason = 'import' AND at > t.time) "
    "FROM import_times t WHERE t.time IS NOT NULL) ";
inline constexpr const char* imports_of_code =
    "SELECT id FROM import_times t JOIN moves ON at = t.time WHERE state = 'done' AND reason = 'import' AND "
    "code = ?1";

// The connection of an open journal, for the journal's own code (and tests
// that look at it from inside); never handed further.
sql::connection& connection_of(db& d);

// A write touches a few pages; a small page cache keeps a counter that runs
// all day as small as it started. An import's movements touch the movements'
// index all over, so its one transaction has a cache that holds much more of it.
// Settings every connection to sales.db has.
bool configure(const store::site& s, sql::connection& c);
// Within a transaction: the schema's steps from version on, and the version they reach.
bool apply_steps(sql::connection& c, std::int64_t version);

// The last number of a series a restore left as lost (0: none), as SQL: a
// series goes on after it as after its last row. The series is of the outlet
// and fiscal year the SQL expressions give, or of the row so named (an
// invoice's, a credit note's).
inline constexpr const char* last_lost_bill =
    "IFNULL((SELECT max(last) FROM main.lost_numbers WHERE kind = 'bill'), 0)";
inline std::string last_lost(const char* kind, const std::string& outlet, const std::string& fiscal_year) {
  return std::string("IFNULL((SELECT max(l.last) FROM main.lost_numbers l WHERE l.kind = '") + kind +
         "' AND l.outlet = " + outlet + " AND l.fiscal_year = " + fiscal_year + "), 0)";
}
inline std::string last_lost(const char* kind, const char* row) {
  return last_lost(kind, std::string(row) + ".outlet", std::string(row) + ".fiscal_year");
}

// A bill's opening at or after the instant in parameter ?n, and before it:
// a time written with an offset of at most 14 hours lies within a day of its
// UTC date, so the text range finds the candidates on bills_opened and the
// instant, which SQLite reads with its offset, decides.
std::string opened_from(int n);
std::string opened_before(int n);
// The same bounds on any stored time's column.
std::string time_from(std::string_view column, int n);
std::string time_before(std::string_view column, int n);

inline constexpr const char* small_cache = "PRAGMA cache_size = -512";
inline constexpr const char* import_cache = "PRAGMA cache_size = -32768";

// Within the write transaction of what it records: the entry, at the time at.
bool log_activity(sql::connection& c, const std::string& at, const activity& a);

// The name paper shows for the code in column code, as SQL: its full name,
// or the record's name in column name. The one rule every printed name follows.
inline std::string paper_name_sql(std::string_view code, std::string_view name) {
  return "IFNULL((SELECT full_name FROM main.item_details WHERE code = " + std::string(code) + "), " +
         std::string(name) + ")";
}
// Within the write transaction of an import: its details.
bool write_details(sql::connection& c, const details_change& details);

// sales.db's own failure, with the file's name and what went wrong last.
failure refused(const db& d);
// Done when ok, else sales.db's failure.
result<> checked(const db& d, bool ok);

// Runs work in a transaction committed without a sync of its own, made durable
// by the connection's next commit: for what is told again when a power cut
// loses it (a change's mark, made again by the next settling since record.txt
// holds the change; a post's outcome, posted again and answered 101).
bool commit_unsynced(sql::connection& c, const std::function<bool()>& work);

// Within the transaction that issues it: the invoice of bill (a row id) or the
// finished credit note enters the outbox, once; a bill with no invoice enters nothing.
bool enter_invoice(sql::connection& c, std::int64_t bill, std::string_view at);
bool enter_credit_note(sql::connection& c, std::int64_t note, std::string_view at);

// Pieces of SQL that several reads share, each of a row aliased as named.
// What a bill b comes to: only its recorded lines count; a pending one may yet be dropped.
inline constexpr std::string_view bill_total_sql =
    "(SELECT IFNULL(SUM(l.amount), 0) FROM lines l JOIN moves m ON m.id = l.move WHERE l.bill = b.id AND m.state = 'done')";
// What a credit note n takes back: its recorded lines.
inline constexpr std::string_view note_total_sql =
    "(SELECT IFNULL(SUM(cl.amount), 0) FROM credit_lines cl JOIN moves m ON m.id = cl.move WHERE cl.note = n.id AND "
    "m.state = 'done')";
// What bill b was paid electronically: by any method but cash and credit, as text::electronic has it.
inline constexpr std::string_view electronic_paid_sql =
    "(SELECT IFNULL(SUM(p.amount), 0) FROM payments p WHERE p.bill = b.id AND p.method NOT IN ('cash', 'credit'))";

}  // namespace journal::detail
