#include "sync/push.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "text/tax.h"
#include "text/utf8.h"

namespace chain {
namespace {

// Rows in COPY's text format, a field at a time.
class copy_rows {
 public:
  // Backslash, newline, carriage return and tab have a meaning in COPY's format, so they are
  // escaped; the text \N thus arrives as two characters and is not taken for a NULL. An empty
  // string gives an empty field, which is not NULL either.
  copy_rows& text(std::string_view s) {
    start();
    for (char c : s) {
      switch (c) {
        case '\\': data_ += "\\\\"; break;
        case '\n': data_ += "\\n"; break;
        case '\r': data_ += "\\r"; break;
        case '\t': data_ += "\\t"; break;
        default: data_ += c;
      }
    }
    return *this;
  }
  // COPY's text format doubles the backslash of bytea's.
  copy_rows& bytes(std::string_view s) {
    start();
    // The bytes AB come from bytea_text as \x4142 and go out as \\x4142, which COPY reads back as
    // \x4142 for the bytea column.
    data_ += "\\" + bytea_text(s);
    return *this;
  }
  copy_rows& number(std::int64_t n) { return text(std::to_string(n)); }
  copy_rows& maybe(const std::optional<std::int64_t>& n) { return n ? number(*n) : null(); }
  copy_rows& null() {
    start();
    data_ += "\\N";
    return *this;
  }
  void end_row() {
    data_ += '\n';
    fresh_ = true;
    ++rows_;
  }
  std::int64_t rows() const { return rows_; }
  const std::string& data() const { return data_; }
  bool empty() const { return data_.empty(); }

 private:
  // fresh_ rather than data_ tells whether a tab is due, since data_ also holds the earlier rows
  // and a row may begin with an empty field.
  void start() {
    if (!fresh_) data_ += '\t';
    fresh_ = false;
  }
  std::string data_;
  bool fresh_ = true;
  std::int64_t rows_ = 0;
};

// Bytes as text for people: what is not UTF-8, and NUL, becomes U+FFFD.
std::string readable(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  while (!bytes.empty()) {
    char32_t c = 0;
    std::size_t n = text::decode(bytes, c);
    // PostgreSQL's text cannot hold a NUL, so one in a name would get the whole batch refused.
    // Codes and item names also travel as bytea beside this text, which keeps their exact bytes.
    if (!text::well_formed(n, c) || c == 0) out += text::replacement_bytes;
    else out.append(bytes.substr(0, n));
    // The loop ends only because decode takes at least one byte while any are left.
    bytes.remove_prefix(n);
  }
  return out;
}

// A kind's staging table and central table, its key, how a staged row
// finds its central one, how the row is named to the owner, and what a row
// already there under its key becomes (nothing: it is checked to be the same).
struct table {
  const char* stage;
  const char* central;
  const char* key;
  const char* same_key;
  const char* named;
  const char* on_conflict = "DO NOTHING";
};
// A bill sent before and changed since (a line more, its end, its invoice
// number carried) takes the head office's row on; a row that is another bill
// (opened otherwise, by someone else, another invoice) is refused. Only a row
// that differs is written, so a batch sent again counts nothing new.
constexpr table bills_table{
    "stage_bills", "bills", "outlet, number", "c.outlet = s.outlet AND c.number = s.number", "'bill ' || s.number",
    "DO UPDATE SET invoice = excluded.invoice, closed = excluded.closed, status = excluded.status, "
    "lines = excluded.lines, total = excluded.total WHERE bills.opened = excluded.opened AND "
    "bills.operator = excluded.operator AND (bills.invoice IS NULL OR bills.invoice = excluded.invoice) AND "
    "(bills.*) IS DISTINCT FROM (excluded.*)"};
constexpr table lines_table{"stage_lines", "lines", "outlet, bill, serial",
                            "c.outlet = s.outlet AND c.bill = s.bill AND c.serial = s.serial",
                            "'bill ' || s.bill || ' line ' || s.serial"};
constexpr table payments_table{"stage_payments", "payments", "outlet, bill, serial",
                               "c.outlet = s.outlet AND c.bill = s.bill AND c.serial = s.serial",
                               "'bill ' || s.bill || ' payment ' || s.serial"};
constexpr table moves_table{"stage_moves", "moves", "outlet, id", "c.outlet = s.outlet AND c.id = s.id",
                            "'movement ' || s.id"};
constexpr table closes_table{"stage_closes", "closes", "outlet, number", "c.outlet = s.outlet AND c.number = s.number",
                             "'close ' || s.number"};
constexpr table credit_notes_table{"stage_credit_notes", "credit_notes", "outlet, id",
                                   "c.outlet = s.outlet AND c.id = s.id", "'credit note ' || s.id"};
constexpr table credit_lines_table{"stage_credit_lines", "credit_lines", "outlet, note, serial",
                                   "c.outlet = s.outlet AND c.note = s.note AND c.serial = s.serial",
                                   "'credit note ' || s.note || ' line ' || s.serial"};
// A credit line's close comes with its close, or with its note when that close was sent before.
constexpr table closed_credit_lines_table{"stage_closed_credit_lines", "closed_credit_lines", "outlet, note, serial",
                                          "c.outlet = s.outlet AND c.note = s.note AND c.serial = s.serial",
                                          "'credit note ' || s.note || ' line ' || s.serial || ' in close ' || s.close"};
// A close's own word on which lines it holds replaces what an upgrade derived.
constexpr table closed_lines_table{"stage_closed_lines", "closed_lines", "outlet, bill, serial",
                                   "c.outlet = s.outlet AND c.bill = s.bill AND c.serial = s.serial",
                                   "'bill ' || s.bill || ' line ' || s.serial || ' in close ' || s.close",
                                   "DO UPDATE SET close = excluded.close"};

// Rows of a kind's parts (a bill's lines, a close's lines), staged beside its own.
struct part {
  const table* t;
  copy_rows rows;
};

// What a batch came to: committed with the rows that were new, or why not;
// refused names the first row the central side would not take.
struct batch_result {
  result<> r;
  std::int64_t added = 0;
  std::int64_t lines_added = 0;
  std::vector<journal::pushed_bill> bills{};  // as read, for the journal once the batch is committed
};

class pusher {
 public:
  pusher(journal::db& d, link& l, std::string_view outlet) : d_(d), l_(l), outlet_(outlet) {}

  result<> prepare() {
    std::string make;
    for (const table& t : {bills_table, lines_table, payments_table, credit_notes_table, credit_lines_table, moves_table, closes_table,
                           closed_lines_table, closed_credit_lines_table})
      make += std::string("CREATE TEMP TABLE IF NOT EXISTS ") + t.stage + " (LIKE " + t.central +
              ") ON COMMIT DELETE ROWS;";
    if (result<> made = l_.exec(make); !made) return failed("the central database cannot take a push", made.fault());
    return {};
  }

  // One batch of a kind after cursor: copied, inserted where new, checked
  // against what the central side held, committed.
  batch_result send(journal::sync_kind kind, std::int64_t cursor, std::size_t limit, journal::batch_end& end) {
    copy_rows main;
    std::vector<part> parts;
    const table* t = nullptr;
    if (store::result<> r = read(kind, cursor, limit, main, parts, end, t); !r) return {fault(cause::journal, r.message)};
    if (main.empty()) return {};
    batch_result out;
    result<> sent = l_.exec("BEGIN");
    if (sent) {
      result<rows> known = l_.query(
          "INSERT INTO outlets (code) VALUES ($1) ON CONFLICT (code) DO UPDATE SET last_push = now()", {outlet_});
      if (!known) sent = known.fault();
    }
    if (sent) sent = l_.copy(std::string("COPY ") + t->stage + " FROM STDIN", main.data());
    for (const part& p : parts)
      if (sent && !p.rows.empty()) sent = l_.copy(std::string("COPY ") + p.t->stage + " FROM STDIN", p.rows.data());
    result<std::int64_t> added = sent ? insert(*t) : sent.fault();
    // Only a row already there can differ from the one sent.
    result<std::string> other = !added                 ? added.fault()
                                : *added == main.rows() ? result<std::string>(std::string())
                                                        : differing(*t);
    for (std::size_t i = 0; i < parts.size() && other && other->empty(); ++i) {
      result<std::int64_t> part_added = parts[i].rows.empty() ? 0 : insert(*parts[i].t);
      if (part_added && *part_added != parts[i].rows.rows()) other = differing(*parts[i].t);
      else if (!part_added) other = part_added.fault();
      if (i == 0 && part_added) out.lines_added = *part_added;
    }
    if (!other) return {rolled_back(failed("the central database refused a batch", other.fault()))};
    if (!other->empty())
      return {rolled_back(fault(cause::refused, "the central database holds another row under the key of " + *other))};
    if (result<> committed = l_.exec("COMMIT"); !committed)
      return {failed("the central database did not commit", committed.fault())};
    out.added = *added;
    out.bills = std::move(read_bills_);
    return out;
  }

  const std::string& outlet() const { return outlet_; }

 private:
  store::result<> read(journal::sync_kind kind, std::int64_t cursor, std::size_t limit, copy_rows& main,
                       std::vector<part>& parts, journal::batch_end& end, const table*& t) {
    switch (kind) {
      case journal::sync_kind::bills: {
        t = &bills_table;
        parts = {{&lines_table, {}}, {&payments_table, {}}};
        copy_rows& lines = parts[0].rows;
        copy_rows& paid = parts[1].rows;
        std::vector<journal::bill_record> bills;
        store::result<journal::batch_end> read = journal::bills_after(d_, cursor, limit, bills);
        if (!read) return read.fault();
        end = *read;
        read_bills_.clear();
        for (const journal::bill_record& b : bills) {
          read_bills_.push_back({b.number, b.revision});
          main.text(outlet_).number(b.number);
          if (b.invoice) main.text(text::invoice_number(b.invoice->outlet, b.invoice->fiscal_year, b.invoice->serial));
          else main.null();
          main.text(b.opened);
          if (b.closed.empty()) main.null();
          else main.text(b.closed);
          main.text(readable(b.operator_name)).text(journal::status_text(b.status)).number(b.line_count);
          main.number(b.total).end_row();
          for (const journal::bill_line& l : b.lines) {
            lines.text(outlet_).number(b.number).number(l.serial).bytes(l.code).text(readable(l.code));
            lines.bytes(l.name).text(readable(l.name)).number(l.rate).number(l.quantity).number(l.amount).end_row();
          }
          std::int64_t serial = 0;
          for (const journal::payment& p : b.payments) {
            paid.text(outlet_).number(b.number).number(++serial).text(p.method).number(p.amount);
            paid.maybe(p.tendered).maybe(p.change);
            if (p.customer.empty()) paid.null();
            else paid.text(readable(p.customer));
            paid.end_row();
          }
        }
        return {};
      }
      case journal::sync_kind::credit_notes: {
        t = &credit_notes_table;
        parts = {{&credit_lines_table, {}}, {&closed_credit_lines_table, {}}};
        copy_rows& lines = parts[0].rows;
        copy_rows& closed = parts[1].rows;
        store::result<journal::sync_mark> closes = journal::read_mark(d_, journal::sync_kind::closes);
        if (!closes) return closes.fault();
        std::vector<journal::credit_record> notes;
        store::result<journal::batch_end> read = journal::credit_notes_after(d_, cursor, limit, closes->last, notes);
        if (!read) return read.fault();
        end = *read;
        for (const journal::credit_record& n : notes) {
          main.text(outlet_).number(n.id).text(text::credit_note_number(n.outlet, n.fiscal_year, n.serial));
          main.number(n.bill).text(text::invoice_number(n.original.outlet, n.original.fiscal_year, n.original.serial));
          main.text(n.at).text(readable(n.operator_name)).text(readable(n.reason));
          main.number(static_cast<std::int64_t>(n.lines.size())).number(n.total).end_row();
          for (const journal::credit_line& l : n.lines) {
            lines.text(outlet_).number(n.id).number(l.serial).bytes(l.code).text(readable(l.code));
            lines.bytes(l.name).text(readable(l.name)).number(l.rate).number(l.quantity).number(l.amount).end_row();
            if (l.z) closed.text(outlet_).number(*l.z).number(n.id).number(l.serial).end_row();
          }
        }
        return {};
      }
      case journal::sync_kind::moves: {
        t = &moves_table;
        std::vector<journal::sync_move> moves;
        store::result<journal::batch_end> read = journal::moves_after(d_, cursor, limit, moves);
        if (!read) return read.fault();
        end = *read;
        for (const journal::sync_move& m : moves) {
          main.text(outlet_).number(m.id).text(m.at).text(readable(m.operator_name)).bytes(m.code);
          main.text(readable(m.code)).text(m.reason).maybe(m.before).maybe(m.after).maybe(m.bill);
          if (m.name) main.bytes(*m.name).text(readable(*m.name));
          else main.null().null();
          if (m.renamed_to) main.bytes(*m.renamed_to).text(readable(*m.renamed_to));
          else main.null().null();
          main.end_row();
        }
        return {};
      }
      case journal::sync_kind::closes: {
        t = &closes_table;
        parts = {{&closed_lines_table, {}}, {&closed_credit_lines_table, {}}};
        copy_rows& lines = parts[0].rows;
        copy_rows& credits = parts[1].rows;
        std::vector<journal::close_record> closes;
        std::vector<journal::closed_line> held;
        std::vector<journal::closed_credit_line> credits_held;
        store::result<journal::batch_end> read = journal::closes_after(d_, cursor, limit, closes, held, credits_held);
        if (!read) return read.fault();
        end = *read;
        for (const journal::close_record& z : closes) {
          const journal::figures& f = z.totals;
          main.text(outlet_).number(z.number).text(z.at).text(readable(z.operator_name)).number(f.bills);
          main.number(f.first).number(f.last).number(f.lines).number(f.returns).number(f.total);
          main.text(readable(z.text)).end_row();
        }
        for (const journal::closed_line& h : held)
          lines.text(outlet_).number(h.z).number(h.bill).number(h.serial).end_row();
        for (const journal::closed_credit_line& h : credits_held)
          credits.text(outlet_).number(h.z).number(h.note).number(h.serial).end_row();
        return {};
      }
      case journal::sync_kind::prices: break;
    }
    return store::failure{store::cause::journal_refused, "prices are not pushed"};
  }

  // The staged rows the central table lacks, put in (what it may fill in, filled): how many new.
  result<std::int64_t> insert(const table& t) {
    result<rows> r = l_.query(std::string("INSERT INTO ") + t.central + " SELECT * FROM " + t.stage + " ON CONFLICT (" +
                              t.key + ") " + t.on_conflict);
    if (!r) return r.fault();
    return std::stoll(pq().cmd_tuples(r->get()));
  }

  // The key of a staged row the central table holds otherwise ("" when none).
  result<std::string> differing(const table& t) {
    result<rows> r = l_.query(std::string("SELECT ") + t.named + " FROM " + t.stage + " s JOIN " + t.central + " c ON " +
                              t.same_key + " WHERE ROW(c.*) IS DISTINCT FROM ROW(s.*) LIMIT 1");
    if (!r) return r.fault();
    return pq().ntuples(r->get()) == 0 ? std::string() : std::string(pq().get_value(r->get(), 0, 0));
  }

  result<> rolled_back(result<> r) {
    if (!l_.broken()) l_.exec("ROLLBACK");
    return r;
  }

  journal::db& d_;
  link& l_;
  std::string outlet_;
  std::vector<journal::pushed_bill> read_bills_;
};

void count(journal::sync_kind kind, const batch_result& b, sent& out) {
  switch (kind) {
    case journal::sync_kind::bills:
      out.bills += b.added;
      out.lines += b.lines_added;
      break;
    case journal::sync_kind::credit_notes:
      out.credit_notes += b.added;
      out.credit_lines += b.lines_added;
      break;
    case journal::sync_kind::moves: out.moves += b.added; break;
    case journal::sync_kind::closes: out.closes += b.added; break;
    case journal::sync_kind::prices: break;
  }
}

std::string counted(std::int64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// The outlet's push lock: one push of an outlet at a time, however many run.
constexpr const char* push_key = "hashtext('cafe-sync push'), hashtext($1)";

// Takes the outlet's push lock, waiting up to a few seconds for a push that is
// ending to let it go; busy when another push holds it still. The wait's limit
// is the statement's own and ends with it.
result<> take_push_lock(link& l, const std::string& outlet) {
  result<rows> waited = l.query(std::string("WITH w AS MATERIALIZED (SELECT set_config('lock_timeout', '5s', true)) "
                                            "SELECT pg_advisory_lock(") +
                                    push_key + ") FROM w",
                                {outlet});
  if (waited) return {};
  if (l.broken()) return failed("the outlet's lock cannot be taken", waited.fault());
  // The wait ran out, or the statement failed otherwise: one more try tells which.
  result<rows> tried = l.query(std::string("SELECT pg_try_advisory_lock(") + push_key + ")", {outlet});
  if (!tried) return failed("the outlet's lock cannot be taken", tried.fault());
  if (std::string_view(pq().get_value(tried->get(), 0, 0)) != "t")
    return fault(cause::busy, "another cafe-sync is pushing outlet " + outlet + "; nothing was sent");
  return {};
}

// Lets the outlet's push lock go as the push ends, whichever way: left to the
// server's end of the session, it is held a moment after this program exits,
// and a push started then would be refused as busy.
class push_lock {
 public:
  push_lock(link& l, std::string outlet) : l_(l), outlet_(std::move(outlet)) {}
  push_lock(const push_lock&) = delete;
  push_lock& operator=(const push_lock&) = delete;
  ~push_lock() {
    if (!l_.broken()) (void)l_.query(std::string("SELECT pg_advisory_unlock(") + push_key + ")", {outlet_});
  }

 private:
  link& l_;
  std::string outlet_;
};

}  // namespace

std::int64_t read_from(journal::sync_kind kind, std::int64_t mark) {
  return kind == journal::sync_kind::bills ? 0 : mark;
}

pass start_pass(journal::sync_kind kind, std::int64_t mark, std::size_t batch) {
  const std::int64_t from = read_from(kind, mark);
  return {from, batch, batch, from, std::nullopt, mark, true};
}

bool after_refusal(pass& p, const journal::batch_end& end) {
  if (p.limit <= 1) return false;
  p.limit = 1;
  p.one_at_a_time_until = end.next;
  return true;
}

std::int64_t after_commit(pass& p, const journal::batch_end& end) {
  if (!p.unfinished) p.unfinished = end.unfinished;
  const std::int64_t last = p.unfinished ? std::min(*p.unfinished - 1, end.through) : end.through;
  p.mark = std::max(p.mark, last);
  p.cursor = end.next;
  p.more = end.more;
  if (p.limit == 1 && p.cursor >= p.one_at_a_time_until) p.limit = p.batch;
  return p.mark;
}

std::string summary(const sent& s) {
  // Credit notes are named only when some were sent, so a shop without them reads as before.
  std::string notes = s.credit_notes == 0 ? "" : counted(s.credit_notes, "credit note", "credit notes") + " (" +
                                                     counted(s.credit_lines, "line", "lines") + "), ";
  // With 2 bills of 5 lines, no credit notes, 3 movements and 1 close this reads "2 bills (5
  // lines), 3 movements, 1 close".
  return counted(s.bills, "bill", "bills") + " (" + counted(s.lines, "line", "lines") + "), " + notes +
         counted(s.moves, "movement", "movements") + ", " + counted(s.closes, "close", "closes");
}

result<> push(journal::db& d, link& l, std::string_view outlet, std::size_t batch, sent& out) {
  out = {};
  if (result<> r = check_schema(l); !r.done()) return r;
  if (result<> r = take_push_lock(l, std::string(outlet)); !r.done()) return r;
  const push_lock held(l, std::string(outlet));
  pusher p(d, l, outlet);
  if (result<> r = p.prepare(); !r.done()) return r;
  for (journal::sync_kind kind : journal::pushed_kinds) {
    store::result<journal::sync_mark> mark = journal::read_mark(d, kind);
    if (!mark) return fault(cause::journal, mark.message);
    pass at = start_pass(kind, mark->last, batch);
    while (at.more) {
      journal::batch_end end;
      batch_result b = p.send(kind, at.cursor, at.limit, end);
      if (b.r.what == cause::refused && after_refusal(at, end)) continue;
      if (!b.r.done()) {
        if (b.r.what == cause::refused)
          b.r.message = "outlet " + p.outlet() + ", " + std::string(journal::kind_text(kind)) + " " +
                        std::to_string(end.next) + ": " + b.r.message;
        return b.r;
      }
      count(kind, b, out);
      if (store::result<> kept = journal::record_pushed(d, b.bills); !kept) return fault(cause::journal, kept.message);
      const std::int64_t last = after_commit(at, end);
      if (store::result<> kept = journal::advance_marks(d, {{kind, last}}, journal::now(d.site())); !kept)
        return fault(cause::journal, kept.message);
    }
  }
  return {};
}

result<> status_of(journal::db& d, std::vector<kind_status>& out) {
  out.clear();
  for (journal::sync_kind kind : journal::pushed_kinds) {
    store::result<journal::sync_mark> mark = journal::read_mark(d, kind);
    if (!mark) return fault(cause::journal, mark.message);
    store::result<journal::backlog> waiting = journal::waiting(d, kind, read_from(kind, mark->last));
    if (!waiting) return fault(cause::journal, waiting.message);
    out.push_back({kind, *mark, *waiting});
  }
  return {};
}

bool late(const kind_status& k) { return k.waiting.rows > 0 && k.waiting.oldest_seconds > late_seconds; }

std::string status_line(const kind_status& k, const text::zone& zone, text::calendar calendar) {
  std::string kind(journal::kind_text(k.kind));
  kind.resize(std::max<std::size_t>(kind.size(), 7), ' ');
  return kind + " last sent " + std::to_string(k.mark.last) + ", " + std::to_string(k.waiting.rows) + " waiting" +
         (late(k) ? " (for more than a day)" : "") + ", last push " +
         (k.mark.at.empty() ? "never" : text::time_shown(zone, calendar, k.mark.at)) + "\n";
}

}  // namespace chain
