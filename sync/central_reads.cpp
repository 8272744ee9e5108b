/*
 * Answers questions about an outlet's bills, closes, item movements and payments by querying the
 * central PostgreSQL over an already open link, and turns the rows into the same journal and store
 * records the outlet's own data uses. Rows come one at a time through link::each_row, so the
 * callbacks read row 0 and either hand a record to the caller or collect it in an out parameter.
 * Codes and item names travel as bytea through bytes_of and bytea_text, times as epoch seconds. A
 * query can fail after some rows have arrived, so collected output counts only when the returned
 * result is ok. The last function works without the database, adding one set of figures into
 * another.
 */
#include "sync/central_reads.h"

#include <algorithm>
#include <map>

namespace chain {
namespace {

// libpq gives an empty string for a NULL field, so a caller that must tell NULL from empty text
// has to ask get_is_null first.
std::string value(const PGresult* r, int row, int column) { return pq().get_value(r, row, column); }
// std::stoll throws on empty text, which is what a NULL reads as. Columns that can be NULL
// therefore go through maybe or a get_is_null check, or are wrapped in coalesce in the SQL.
std::int64_t number(const PGresult* r, int row, int column) { return std::stoll(value(r, row, column)); }
std::optional<std::int64_t> maybe(const PGresult* r, int row, int column) {
  if (pq().get_is_null(r, row, column)) return std::nullopt;
  return number(r, row, column);
}

// A time read as seconds since the epoch, written as the journal writes its own.
std::string when(const PGresult* r, int row, int column) {
  // NULL becomes an empty string, which open_period relies on: an empty start means that no time
  // is known yet.
  if (pq().get_is_null(r, row, column)) return {};
  return journal::local_time(static_cast<std::time_t>(number(r, row, column)));
}

// A movement from the first seven columns of a central moves row: at, operator, code, reason, before, after, bill.
journal::move_record move_of(const PGresult* r) {
  // The columns are read by position, so list_moves and item_moves must both keep these seven
  // first and in this order; further columns may only follow them. Before, after and bill stay
  // unset when NULL, which is different from zero.
  journal::move_record m;
  m.at = when(r, 0, 0);
  m.operator_name = value(r, 0, 1);
  m.code = bytes_of(r, 0, 2);
  m.why = journal::reason_of(value(r, 0, 3));
  m.before = maybe(r, 0, 4);
  m.after = maybe(r, 0, 5);
  m.bill = maybe(r, 0, 6);
  return m;
}

}  // namespace

// With only unset, $1 is NULL and the first test lets every outlet through; otherwise the code
// must match exactly. An unknown code gives an empty list and no error. The cast to text gives
// PostgreSQL a type for a parameter that may be NULL.
result<> outlets(link& l, const std::optional<std::string>& only, std::vector<std::string>& out) {
  out.clear();
  return l.each_row("SELECT code FROM outlets WHERE $1::text IS NULL OR code = $1 ORDER BY code", {only},
                    [&](const PGresult* r) { out.push_back(value(r, 0, 0)); });
}

result<> list_bills(link& l, const std::string& outlet, std::optional<std::int64_t> from, std::optional<std::int64_t> to,
                    const std::function<void(const journal::bill_record&)>& each) {
  // An unset bound is sent as NULL, and the query's IS NULL test then drops that side of the
  // range. The range includes from and leaves out to, so adjoining ranges never share a bill.
  auto bound = [](std::optional<std::int64_t> t) { return t ? std::optional(std::to_string(*t)) : std::nullopt; };
  return l.each_row(
      "SELECT number, extract(epoch FROM opened)::bigint, extract(epoch FROM closed)::bigint, operator, status, "
      "lines, total FROM bills WHERE outlet = $1 AND ($2::bigint IS NULL OR opened >= to_timestamp($2)) "
      "AND ($3::bigint IS NULL OR opened < to_timestamp($3)) ORDER BY number",
      {outlet, bound(from), bound(to)}, [&](const PGresult* r) {
        journal::bill_record b;
        b.number = number(r, 0, 0);
        b.opened = when(r, 0, 1);
        b.closed = when(r, 0, 2);
        b.operator_name = value(r, 0, 3);
        // Any status other than "closed" is read as interrupted.
        b.status = value(r, 0, 4) == "closed" ? journal::bill_status::closed : journal::bill_status::interrupted;
        b.line_count = number(r, 0, 5);
        b.total = number(r, 0, 6);
        each(b);
      });
}

// Builds the figures from several queries run in turn, each skipped once one has failed. Their
// order matters: the start time falls back on a later query, credit notes are taken off totals
// that must already be set, and the sort comes after the last item is added. On failure out keeps
// whatever was filled so far, so it must not be used.
result<> open_period(link& l, const std::string& outlet, journal::figures& out) {
  out = {};
  // The period's lines are those no close holds: a bill still open at a close is the next one's.
  constexpr const char* open_lines =
      "WITH open AS (SELECT l.* FROM lines l WHERE l.outlet = $1 AND NOT EXISTS (SELECT 1 FROM closed_lines c "
      "WHERE c.outlet = l.outlet AND c.bill = l.bill AND c.serial = l.serial)) ";
  // The period starts at the latest close. An outlet with no close gives no row here, and from
  // stays empty for the next query to fill.
  result<> ok = l.each_row(
      "SELECT extract(epoch FROM at)::bigint FROM closes WHERE outlet = $1 ORDER BY number DESC LIMIT 1", {outlet},
      [&](const PGresult* r) { out.from = when(r, 0, 0); });
  // A bill belongs to the period when at least one of its lines is open. Without a GROUP BY the
  // aggregates give one row even when there are no bills, so the smallest and largest numbers need
  // coalesce to read as 0; the earliest opening stays NULL and is read by when.
  if (ok) ok = l.each_row(std::string(open_lines) +
                            "SELECT count(*), coalesce(min(number), 0), coalesce(max(number), 0), "
                            "count(*) FILTER (WHERE status = 'interrupted'), extract(epoch FROM min(opened))::bigint "
                            "FROM bills b WHERE b.outlet = $1 AND b.number IN (SELECT bill FROM open)",
                        {outlet}, [&](const PGresult* r) {
                          out.bills = number(r, 0, 0);
                          out.first = number(r, 0, 1);
                          out.last = number(r, 0, 2);
                          out.interrupted = number(r, 0, 3);
                          // The first open bill's time is used only when there was no earlier
                          // close to start from.
                          if (out.from.empty()) out.from = when(r, 0, 4);
                        });
  // One row per code, so each code enters items once. The name is the one on the newest line, by
  // highest bill and then serial, since a name may differ between lines of one code; PostgreSQL
  // arrays count from 1.
  if (ok) ok = l.each_row(std::string(open_lines) +
                            "SELECT code, sum(quantity), sum(amount), (array_agg(name ORDER BY bill DESC, serial DESC))[1], "
                            "count(*), count(*) FILTER (WHERE quantity < 0), "
                            "coalesce(sum(amount) FILTER (WHERE quantity < 0), 0) FROM open GROUP BY code",
                        {outlet}, [&](const PGresult* r) {
                          // Added before the discount test, so discounts count in the total though
                          // they are no item. With items of 1000 and discounts of -100, total is
                          // 900, while lines and items cover only the 1000.
                          out.total += number(r, 0, 2);
                          // The discounts, of the empty code, as the journal counts them: no item, no line.
                          if (bytes_of(r, 0, 0) == journal::discount_code) {
                            out.discounts = number(r, 0, 4);
                            out.discounts_amount = number(r, 0, 2);
                            return;
                          }
                          out.items.push_back({bytes_of(r, 0, 0), bytes_of(r, 0, 3), number(r, 0, 1), number(r, 0, 2)});
                          out.lines += number(r, 0, 4);
                          out.returns += number(r, 0, 5);
                          out.returns_amount += number(r, 0, 6);
                        });
  // A negative line that takes back no more than its bill had billed of the code before it puts the bill
  // right: a correction, as the journal counts it.
  if (ok) ok = l.each_row(std::string(open_lines) +
                            "SELECT count(*), coalesce(sum(amount), 0) FROM (SELECT quantity, amount, "
                            "coalesce(sum(quantity) OVER (PARTITION BY bill, code ORDER BY serial ROWS BETWEEN "
                            "UNBOUNDED PRECEDING AND 1 PRECEDING), 0) AS billed FROM open) o "
                            "WHERE quantity < 0 AND -quantity <= billed",
                        {outlet}, [&](const PGresult* r) {
                          out.corrections = number(r, 0, 0);
                          out.corrections_amount = number(r, 0, 1);
                        });
  // What each user sold: their bills, and their lines' amounts less the credit notes they gave below.
  std::map<std::string, journal::user_total> users;
  if (ok) ok = l.each_row(std::string(open_lines) +
                            "SELECT b.operator, count(DISTINCT b.number), sum(o.amount) FROM open o JOIN bills b "
                            "ON b.outlet = o.outlet AND b.number = o.bill GROUP BY b.operator",
                        {outlet}, [&](const PGresult* r) {
                          // These are assignments, so this query must run before the credit notes
                          // are subtracted; the other way round it would overwrite them.
                          journal::user_total& u = users[value(r, 0, 0)];
                          u.bills = number(r, 0, 1);
                          u.total = number(r, 0, 2);
                        });
  // The notes count against whoever gave them, not whoever sold the goods. A user with 500 sold
  // and 80 credited ends at 420; one who only gave that note gets a new entry with no bills and
  // -80.
  if (ok) ok = l.each_row(
                 "SELECT n.operator, sum(cl.amount) FROM credit_lines cl JOIN credit_notes n ON n.outlet = cl.outlet "
                 "AND n.id = cl.note WHERE cl.outlet = $1 AND NOT EXISTS (SELECT 1 FROM closed_credit_lines c "
                 "WHERE c.outlet = cl.outlet AND c.note = cl.note AND c.serial = cl.serial) GROUP BY n.operator",
                 {outlet}, [&](const PGresult* r) { users[value(r, 0, 0)].total -= number(r, 0, 1); });
  // The map orders the users by name, and its key is the only place the name is held until here.
  for (auto& [name, u] : users) {
    u.name = name;
    out.users.push_back(u);
  }
  // The period's bills' payments by method, as the journal counts them.
  if (ok) ok = l.each_row(std::string(open_lines) +
                            "SELECT method, count(*), sum(amount) FROM payments p WHERE p.outlet = $1 AND p.bill IN "
                            "(SELECT bill FROM open) GROUP BY method ORDER BY method",
                        {outlet}, [&](const PGresult* r) {
                          out.payments.push_back({value(r, 0, 0), number(r, 0, 1), number(r, 0, 2)});
                        });
  // A credit note's line no close holds is a return of the open period, as in the journal.
  if (ok) ok = l.each_row(
                 "SELECT code, sum(quantity), sum(amount), (array_agg(name ORDER BY note, serial))[1], count(*) "
                 "FROM credit_lines cl WHERE cl.outlet = $1 AND NOT EXISTS (SELECT 1 FROM closed_credit_lines c "
                 "WHERE c.outlet = cl.outlet AND c.note = cl.note AND c.serial = cl.serial) GROUP BY code",
                 {outlet}, [&](const PGresult* r) {
                   std::string code = bytes_of(r, 0, 0);
                   auto sold = std::find_if(out.items.begin(), out.items.end(),
                                            [&](const journal::item_total& i) { return i.code == code; });
                   // A code credited now but not sold in this period starts from zero, and so ends
                   // with a negative quantity and amount. Inserting may move the vector's storage,
                   // so the iterator must be taken again from insert.
                   if (sold == out.items.end()) sold = out.items.insert(sold, {code, bytes_of(r, 0, 3), 0, 0});
                   // Credit lines hold what was given back as positive figures, so they are
                   // subtracted. With returns_amount at -50 and total at 500, a credit of 30 gives
                   // -80 and 470. The count of returns still goes up.
                   sold->quantity -= number(r, 0, 1);
                   sold->amount -= number(r, 0, 2);
                   out.returns += number(r, 0, 4);
                   out.returns_amount -= number(r, 0, 2);
                   out.total -= number(r, 0, 2);
                 });
  // By code as the data file's bytes order them, as the journal's own figures are.
  std::sort(out.items.begin(), out.items.end(),
            [](const journal::item_total& a, const journal::item_total& b) { return a.code < b.code; });
  // The period is still open, so it ends at this machine's present time.
  out.to = journal::local_time(std::time(nullptr));
  return ok;
}

// Reads the close numbered which, or the latest one when which is unset, through the descending
// order and LIMIT 1. A missing close is no error: the result is ok, found is false and out is left
// as it was, so callers must check both.
result<> find_close(link& l, const std::string& outlet, std::optional<std::int64_t> which, journal::close_record& out,
                    bool& found) {
  found = false;
  std::optional<std::string> wanted;
  if (which) wanted = std::to_string(*which);
  return l.each_row(
      "SELECT number, extract(epoch FROM at)::bigint, operator, bills, first_bill, last_bill, lines, returns, total, "
      "text FROM closes WHERE outlet = $1 AND ($2::bigint IS NULL OR number = $2) ORDER BY number DESC LIMIT 1",
      {outlet, wanted}, [&](const PGresult* r) {
        found = true;
        out = {};
        out.number = number(r, 0, 0);
        out.at = when(r, 0, 1);
        out.operator_name = value(r, 0, 2);
        out.totals.bills = number(r, 0, 3);
        out.totals.first = number(r, 0, 4);
        out.totals.last = number(r, 0, 5);
        out.totals.lines = number(r, 0, 6);
        out.totals.returns = number(r, 0, 7);
        out.totals.total = number(r, 0, 8);
        // A close ends its period at the moment it was made. The start, the items and the other
        // figures not read here keep their defaults.
        out.totals.to = out.at;
        out.text = value(r, 0, 9);
      });
}

// Goes from the oldest close to the newest with only the number, time, operator, bill count and
// total filled in; find_close also reads the text.
result<> list_closes(link& l, const std::string& outlet, const std::function<void(const journal::close_record&)>& each) {
  return l.each_row(
      "SELECT number, extract(epoch FROM at)::bigint, operator, bills, total FROM closes WHERE outlet = $1 "
      "ORDER BY number",
      {outlet}, [&](const PGresult* r) {
        journal::close_record z;
        z.number = number(r, 0, 0);
        z.at = when(r, 0, 1);
        z.operator_name = value(r, 0, 2);
        z.totals.bills = number(r, 0, 3);
        z.totals.total = number(r, 0, 4);
        each(z);
      });
}

// Every movement gives a state for the code it ended with, and a rename gives a second one, with
// no quantity, for the code it left. If movement 7 renames A to B with 3 left, B stands at 3 and A
// at NULL. DISTINCT ON keeps the highest id per code, so A drops out of the list, unless a later
// movement uses that code again. The level itself counts as low: at level 3, B is listed.
result<> low_items(link& l, const std::string& outlet, std::int64_t level, std::vector<store::record>& out) {
  out.clear();
  // Each code's state is its latest movement's; an edit that changed a code leaves the old one gone.
  return l.each_row(
      "WITH states AS (SELECT coalesce(renamed_to, code) AS code, name, after, id, 0 AS gone FROM moves "
      "WHERE outlet = $1 UNION ALL SELECT code, NULL, NULL, id, 1 FROM moves WHERE outlet = $1 AND renamed_to IS NOT NULL), "
      "latest AS (SELECT DISTINCT ON (code) code, name, after FROM states ORDER BY code, id DESC, gone DESC) "
      "SELECT code, name, after FROM latest WHERE after IS NOT NULL AND after <= $2 ORDER BY after, code",
      {outlet, std::to_string(level)}, [&](const PGresult* r) {
        // The fields hold what the outlet's record held; what the head office wrote beyond them is cut.
        store::record item{};
        store::set_field(item.code, bytes_of(r, 0, 0).substr(0, store::max_code));
        // A NULL name leaves the field zeroed, as the record was initialised.
        if (!pq().get_is_null(r, 0, 1)) store::set_field(item.name, bytes_of(r, 0, 1).substr(0, store::max_name));
        item.quantity = static_cast<std::int32_t>(number(r, 0, 2));
        out.push_back(item);
      });
}

// Matches the code a movement was recorded under, so a rename is found here by its old code only;
// item_moves finds it by either. With code unset, every movement of the outlet is given, in order
// of id.
result<> list_moves(link& l, const std::string& outlet, const std::optional<std::string>& code,
                    const std::function<void(const journal::move_record&)>& each) {
  std::optional<std::string> wanted;
  if (code) wanted = bytea_text(*code);
  return l.each_row(
      "SELECT extract(epoch FROM at)::bigint, operator, code, reason, before, after, bill FROM moves "
      "WHERE outlet = $1 AND ($2::bytea IS NULL OR code = $2) ORDER BY id",
      {outlet, wanted}, [&](const PGresult* r) {
        each(move_of(r));
      });
}

namespace {

// Gives a value in every case, so the ranges below are closed at both ends, unlike the optional
// bounds of list_bills.
std::optional<std::string> text_of(std::int64_t n) { return std::to_string(n); }

}  // namespace

// An unset outlet means all outlets. Bills opened at the same second or moment are ordered by
// outlet and number, so the order is the same on each run.
result<> bill_totals(link& l, const std::optional<std::string>& outlet, std::int64_t from, std::int64_t to,
                     const std::function<void(std::int64_t opened, std::int64_t total)>& each) {
  return l.each_row(
      "SELECT extract(epoch FROM opened)::bigint, total FROM bills WHERE ($1::text IS NULL OR outlet = $1) "
      "AND opened >= to_timestamp($2) AND opened < to_timestamp($3) ORDER BY opened, outlet, number",
      {outlet, text_of(from), text_of(to)}, [&](const PGresult* r) { each(number(r, 0, 0), number(r, 0, 1)); });
}

// Best sellers by amount come first, with ties in code order. Negative lines are netted in the
// sums, while credit notes are not read here. The name is taken from the line on the most recently
// opened bill.
result<> items_sold(link& l, const std::optional<std::string>& outlet, std::int64_t from, std::int64_t to,
                    std::vector<journal::item_total>& out) {
  out.clear();
  return l.each_row(
      "SELECT l.code, (array_agg(l.name ORDER BY b.opened DESC, l.bill DESC, l.serial DESC))[1], sum(l.quantity), "
      "sum(l.amount) FROM bills b JOIN lines l ON l.outlet = b.outlet AND l.bill = b.number "
      "WHERE ($1::text IS NULL OR b.outlet = $1) AND b.opened >= to_timestamp($2) AND b.opened < to_timestamp($3) "
      // A discount line, of the empty code, is no item.
      "AND l.code <> ''::bytea GROUP BY l.code ORDER BY sum(l.amount) DESC, l.code",
      {outlet, text_of(from), text_of(to)}, [&](const PGresult* r) {
        out.push_back({bytes_of(r, 0, 0), bytes_of(r, 0, 1), number(r, 0, 2), number(r, 0, 3)});
      });
}

// Calls each once per bill that holds the code, not once per line: lines of 3 and -1 on one bill
// arrive as a single quantity of 2. The grouping includes the outlet because bills are matched by
// outlet and number together.
result<> item_sales(link& l, const std::optional<std::string>& outlet, const std::string& code, std::int64_t from,
                    std::int64_t to, const std::function<void(std::int64_t opened, std::int64_t quantity, std::int64_t amount)>& each) {
  return l.each_row(
      "SELECT extract(epoch FROM b.opened)::bigint, sum(l.quantity), sum(l.amount) FROM bills b JOIN lines l "
      "ON l.outlet = b.outlet AND l.bill = b.number WHERE ($1::text IS NULL OR b.outlet = $1) AND l.code = $4 "
      "AND b.opened >= to_timestamp($2) AND b.opened < to_timestamp($3) "
      "GROUP BY b.outlet, b.number, b.opened ORDER BY b.opened, b.outlet, b.number",
      {outlet, text_of(from), text_of(to), bytea_text(code)},
      [&](const PGresult* r) { each(number(r, 0, 0), number(r, 0, 1), number(r, 0, 2)); });
}

// Finds a renaming movement under both its old and its new code, so an item's history does not
// break at the rename.
result<> item_moves(link& l, const std::string& outlet, const std::string& code, std::int64_t from, std::int64_t to,
                    const std::function<void(const journal::move_record&)>& each) {
  return l.each_row(
      "SELECT extract(epoch FROM at)::bigint, operator, code, reason, before, after, bill, "
      "coalesce(renamed_to, code), coalesce(name, ''::bytea) FROM moves "
      "WHERE outlet = $1 AND (code = $2 OR renamed_to = $2) AND at >= to_timestamp($3) AND at < to_timestamp($4) "
      "ORDER BY id",
      {outlet, bytea_text(code), text_of(from), text_of(to)}, [&](const PGresult* r) {
        journal::move_record m = move_of(r);
        // A movement that left no quantity has no item to describe, so after_item stays as it was.
        // For a rename, column 7 holds the new code, because the item is shown as it stood
        // afterwards, while m.code keeps the old one.
        if (m.after) {
          // The item as the movement left it, as far as the central row tells.
          store::record item{};
          store::set_field(item.code, bytes_of(r, 0, 7).substr(0, store::max_code));
          store::set_field(item.name, bytes_of(r, 0, 8).substr(0, store::max_name));
          item.quantity = static_cast<std::int32_t>(*m.after);
          store::record_bytes bytes = store::encode(item);
          m.after_item = std::string(bytes.begin(), bytes.end());
        }
        each(m);
      });
}

// Gives the quantity an item had just before from, the starting point for movements that
// item_moves reads from that moment on. The newest time wins, and the higher id among equal times.
// An unset out with an ok result means either no earlier movement or a last one that left no
// quantity.
result<> level_before(link& l, const std::string& outlet, const std::string& code, std::int64_t from,
                      std::optional<std::int64_t>& out) {
  out.reset();
  return l.each_row(
      "SELECT after FROM moves WHERE outlet = $1 AND code = $2 AND at < to_timestamp($3) ORDER BY at DESC, id DESC "
      "LIMIT 1",
      {outlet, bytea_text(code), text_of(from)}, [&](const PGresult* r) { out = maybe(r, 0, 0); });
}

// Payments are placed in time by the opening of their bill, so a range covers the same bills as in
// bill_totals. The count is of payments, not bills: a bill paid in two parts counts twice.
result<> payments_by_method(link& l, const std::optional<std::string>& outlet, std::int64_t from, std::int64_t to,
                            std::vector<journal::method_total>& out) {
  out.clear();
  return l.each_row(
      "SELECT p.method, count(*), sum(p.amount) FROM bills b JOIN payments p ON p.outlet = b.outlet AND "
      "p.bill = b.number WHERE ($1::text IS NULL OR b.outlet = $1) AND b.opened >= to_timestamp($2) "
      "AND b.opened < to_timestamp($3) GROUP BY p.method ORDER BY p.method",
      {outlet, text_of(from), text_of(to)},
      [&](const PGresult* r) { out.push_back({value(r, 0, 0), number(r, 0, 1), number(r, 0, 2)}); });
}

// Newest first across outlets, since numbers of different outlets say nothing about which close
// came later; each entry therefore comes with its outlet's code.
result<> recent_closes(link& l, const std::optional<std::string>& outlet,
                       const std::function<void(const std::string& outlet, const journal::close_entry&)>& each) {
  return l.each_row(
      "SELECT outlet, number, extract(epoch FROM at)::bigint, operator, bills, total FROM closes "
      "WHERE $1::text IS NULL OR outlet = $1 ORDER BY at DESC, outlet, number DESC",
      {outlet}, [&](const PGresult* r) {
        each(value(r, 0, 0), {number(r, 0, 1), when(r, 0, 2), value(r, 0, 3), number(r, 0, 4), number(r, 0, 5)});
      });
}

namespace {

// more's rows added into into's, those of the same key summed by add, by key.
template <class row, class add_fn>
void merge(std::vector<row>& into, const std::vector<row>& more, std::string row::*key, add_fn add) {
  // Both lists are copied into the map before into is cleared, so nothing is lost. The map also
  // sets the resulting order. Merging cash 2/100 with cash 1/50 and card 1/30 gives card 1/30,
  // then cash 3/150.
  std::map<std::string, row> by_key;
  for (const std::vector<row>* of : {static_cast<const std::vector<row>*>(&into), &more})
    for (const row& r : *of) {
      // try_emplace stores the row when its key is new; otherwise it leaves the stored one alone,
      // and add sums into it.
      auto [at, added] = by_key.try_emplace(r.*key, r);
      if (!added) add(at->second, r);
    }
  into.clear();
  for (auto& [k, r] : by_key) into.push_back(std::move(r));
}

}  // namespace

void add_figures(journal::figures& total, const journal::figures& f) {
  // Figures without bills carry 0 as their first number, which would pull the minimum down to 0,
  // so they are passed over. This must run before total.bills is raised, since a count of 0 is the
  // sign that total.first holds no real number yet: adding bills 12 to 20 to an empty total gives
  // first 12, not 0.
  if (f.bills > 0) {
    total.first = total.bills == 0 ? f.first : std::min(total.first, f.first);
    total.last = std::max(total.last, f.last);
  }
  total.bills += f.bills;
  total.interrupted += f.interrupted;
  total.lines += f.lines;
  total.returns += f.returns;
  total.returns_amount += f.returns_amount;
  total.corrections += f.corrections;
  total.corrections_amount += f.corrections_amount;
  total.total += f.total;
  // Keeps the earliest known start; an empty one never replaces a known one. The times are
  // compared as text, so this holds only while their written form sorts in time order.
  if (total.from.empty() || (!f.from.empty() && f.from < total.from)) total.from = f.from;
  // The end is that of the figures added last, not the latest of them all.
  total.to = f.to;
  std::map<std::string, journal::item_total> items;
  for (const auto& i : total.items) items.emplace(i.code, i);
  for (const auto& i : f.items) {
    // When both sides hold a code, the name already in total is kept and only quantity and amount
    // are summed. The map puts the items back in code order, as open_period leaves them.
    auto [at, added] = items.try_emplace(i.code, i);
    if (!added) {
      at->second.quantity += i.quantity;
      at->second.amount += i.amount;
    }
  }
  total.items.clear();
  for (auto& [code, item] : items) total.items.push_back(std::move(item));
  merge(total.users, f.users, &journal::user_total::name, [](journal::user_total& sum, const journal::user_total& u) {
    sum.bills += u.bills;
    sum.total += u.total;
  });
  merge(total.payments, f.payments, &journal::method_total::method,
        [](journal::method_total& sum, const journal::method_total& m) {
          sum.count += m.count;
          sum.amount += m.amount;
        });
}

}  // namespace chain
