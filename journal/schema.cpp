#include "journal/schema.h"

#include <iterator>
#include <optional>
#include <string>

#include "journal/journal.h"
#include "text/calendar.h"

namespace journal::schema {
namespace {

// Version 1: bills, their lines, stock movements and the day closes. Codes
// and names are blobs: the data file's bytes are kept exactly, whatever their encoding.
constexpr const char* version_1 = R"(
CREATE TABLE bills (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  number INTEGER UNIQUE,
  opened TEXT NOT NULL,
  closed TEXT,
  operator TEXT NOT NULL,
  status TEXT NOT NULL CHECK (status IN ('open', 'closed', 'interrupted')),
  z INTEGER REFERENCES closes(number)
);
CREATE TABLE moves (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  at TEXT NOT NULL,
  operator TEXT NOT NULL,
  code BLOB NOT NULL,
  reason TEXT NOT NULL CHECK (reason IN ('sale', 'return', 'add', 'edit', 'delete', 'import')),
  before INTEGER,
  after INTEGER,
  bill INTEGER REFERENCES bills(id),
  before_item BLOB,
  after_item BLOB,
  state TEXT NOT NULL CHECK (state IN ('pending', 'done'))
);
CREATE INDEX moves_pending ON moves(state) WHERE state = 'pending';
CREATE TABLE lines (
  bill INTEGER NOT NULL REFERENCES bills(id),
  serial INTEGER NOT NULL,
  move INTEGER NOT NULL UNIQUE REFERENCES moves(id),
  code BLOB NOT NULL,
  name BLOB NOT NULL,
  rate INTEGER NOT NULL,
  quantity INTEGER NOT NULL,
  amount INTEGER NOT NULL,
  PRIMARY KEY (bill, serial)
);
CREATE TABLE closes (
  number INTEGER PRIMARY KEY,
  at TEXT NOT NULL,
  operator TEXT NOT NULL,
  opened_from TEXT NOT NULL,
  bills INTEGER NOT NULL,
  first_bill INTEGER NOT NULL,
  last_bill INTEGER NOT NULL,
  interrupted INTEGER NOT NULL,
  lines INTEGER NOT NULL,
  returns INTEGER NOT NULL,
  returns_amount INTEGER NOT NULL,
  total INTEGER NOT NULL,
  still_open INTEGER NOT NULL,
  text TEXT NOT NULL
);
CREATE TABLE close_items (
  z INTEGER NOT NULL REFERENCES closes(number),
  code BLOB NOT NULL,
  name BLOB NOT NULL,
  quantity INTEGER NOT NULL,
  amount INTEGER NOT NULL,
  PRIMARY KEY (z, code)
);
CREATE INDEX bills_z ON bills(z);
)";

// Version 2: every query a write makes finds its rows by an index, whatever
// the journal's size: the open bills for the sweep, a bill's movements, the
// bills still without a number.
constexpr const char* version_2 = R"(
CREATE INDEX bills_open ON bills(id) WHERE status = 'open';
CREATE INDEX bills_unnumbered ON bills(id) WHERE number IS NULL;
CREATE INDEX moves_bill ON moves(bill) WHERE bill IS NOT NULL;
-- A line belongs to the close that covered it, whatever became of its bill after.
ALTER TABLE lines ADD COLUMN z INTEGER REFERENCES closes(number);
UPDATE lines SET z = (SELECT z FROM bills WHERE bills.id = lines.bill);
CREATE INDEX lines_unclosed ON lines(bill) WHERE z IS NULL;
)";

// Version 3: a movement may come from the head office's price list, and
// cafe-sync keeps here, per kind, the last row the central database holds.
// SQLite changes a CHECK only by making the table again; the lines that refer
// to the movements are checked once it is whole again, at the commit.
constexpr const char* version_3 = R"(
PRAGMA defer_foreign_keys = ON;
CREATE TEMP TABLE moves_before AS SELECT * FROM moves;
CREATE TEMP TABLE moves_sequence AS SELECT seq FROM sqlite_sequence WHERE name = 'moves';
DROP TABLE moves;
CREATE TABLE moves (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  at TEXT NOT NULL,
  operator TEXT NOT NULL,
  code BLOB NOT NULL,
  reason TEXT NOT NULL CHECK (reason IN ('sale', 'return', 'add', 'edit', 'delete', 'import', 'prices')),
  before INTEGER,
  after INTEGER,
  bill INTEGER REFERENCES bills(id),
  before_item BLOB,
  after_item BLOB,
  state TEXT NOT NULL CHECK (state IN ('pending', 'done'))
);
INSERT INTO moves SELECT * FROM temp.moves_before;
-- An id once given is never given again, as before.
DELETE FROM sqlite_sequence WHERE name = 'moves';
INSERT INTO sqlite_sequence (name, seq)
  SELECT 'moves', s FROM (SELECT max(seq) AS s FROM (SELECT seq FROM temp.moves_sequence UNION ALL
                                                     SELECT max(id) FROM moves))
  WHERE s IS NOT NULL;
DROP TABLE temp.moves_before;
DROP TABLE temp.moves_sequence;
CREATE INDEX moves_pending ON moves(state) WHERE state = 'pending';
CREATE INDEX moves_bill ON moves(bill) WHERE bill IS NOT NULL;
CREATE TABLE sync_marks (
  kind TEXT PRIMARY KEY CHECK (kind IN ('bills', 'moves', 'closes', 'prices')),
  last INTEGER NOT NULL,
  at TEXT NOT NULL
);
)";

// Version 4: the owner's pages find a day's bills and an item's movements by
// an index, whatever the journal's size.
constexpr const char* version_4 = R"(
CREATE INDEX bills_opened ON bills(opened);
CREATE INDEX moves_code ON moves(code, at) WHERE state = 'done';
CREATE INDEX moves_edits ON moves(at) WHERE reason = 'edit' AND state = 'done';
)";

// Version 5: tax invoices. A bill of a tax-invoice shop gets its row here at
// its first line, with the outlet and fiscal year of its opening; its serial
// comes with the bill's number, so the series has no gap. Every print of it
// is kept, the copy it was counted as included. A close keeps its corrections.
// Credit notes take an invoice's items back.
constexpr const char* version_5 = R"(
CREATE TABLE invoices (
  bill INTEGER PRIMARY KEY REFERENCES bills(id) ON DELETE CASCADE,
  outlet TEXT NOT NULL,
  fiscal_year INTEGER NOT NULL,
  serial INTEGER,
  buyer_name TEXT,
  buyer_pan TEXT,
  vat INTEGER NOT NULL,
  UNIQUE (outlet, fiscal_year, serial)
);
CREATE TABLE prints (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  bill INTEGER NOT NULL REFERENCES bills(id),
  at TEXT NOT NULL,
  operator TEXT NOT NULL,
  copy INTEGER NOT NULL,
  state TEXT NOT NULL CHECK (state IN ('sent', 'printed', 'failed'))
);
CREATE INDEX prints_bill ON prints(bill);
-- Of a close's returns, the corrections made at the counter; none known in older closes.
ALTER TABLE closes ADD COLUMN corrections INTEGER NOT NULL DEFAULT 0;
ALTER TABLE closes ADD COLUMN corrections_amount INTEGER NOT NULL DEFAULT 0;
-- A credit note takes items of an invoice back, in its own series; numbered with its first recorded line.
CREATE TABLE credit_notes (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  bill INTEGER NOT NULL REFERENCES bills(id),
  outlet TEXT NOT NULL,
  fiscal_year INTEGER NOT NULL,
  serial INTEGER,
  at TEXT NOT NULL,
  operator TEXT NOT NULL,
  reason TEXT NOT NULL,
  UNIQUE (outlet, fiscal_year, serial)
);
CREATE TABLE credit_lines (
  note INTEGER NOT NULL REFERENCES credit_notes(id),
  serial INTEGER NOT NULL,
  move INTEGER NOT NULL UNIQUE REFERENCES moves(id),
  code BLOB NOT NULL,
  name BLOB NOT NULL,
  rate INTEGER NOT NULL,
  quantity INTEGER NOT NULL,
  amount INTEGER NOT NULL,
  z INTEGER REFERENCES closes(number),
  PRIMARY KEY (note, serial)
);
CREATE INDEX credit_lines_unclosed ON credit_lines(note) WHERE z IS NULL;
CREATE INDEX credit_notes_bill ON credit_notes(bill);
)";

// Version 6: a credit note is finished once its writer ends it or is gone,
// and only then sent to the head office, under a mark of its own. A note made
// before is finished when no line of it is pending; one never numbered is left
// to the sweep. sync_marks is made again for its CHECK, keeping every mark.
constexpr const char* version_6 = R"(
ALTER TABLE credit_notes ADD COLUMN finished INTEGER NOT NULL DEFAULT 0;
UPDATE credit_notes SET finished = 1 WHERE serial IS NOT NULL AND NOT EXISTS
  (SELECT 1 FROM credit_lines cl JOIN moves m ON m.id = cl.move WHERE cl.note = credit_notes.id AND m.state = 'pending');
CREATE INDEX credit_notes_unfinished ON credit_notes(id) WHERE finished = 0;
CREATE TEMP TABLE sync_marks_before AS SELECT * FROM sync_marks;
DROP TABLE sync_marks;
CREATE TABLE sync_marks (
  kind TEXT PRIMARY KEY CHECK (kind IN ('bills', 'moves', 'closes', 'prices', 'credit_notes')),
  last INTEGER NOT NULL,
  at TEXT NOT NULL
);
INSERT INTO sync_marks SELECT * FROM temp.sync_marks_before;
DROP TABLE temp.sync_marks_before;
)";

// Version 7: an import records one intent rather than a pending movement per
// item: the file it puts in place of record.txt, by size and digest. Its
// movements come in as done with the intent's mark once that file is durable;
// an intent still pending was left by an import that died half way.
constexpr const char* version_7 = R"(
CREATE TABLE imports (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  at TEXT NOT NULL,
  operator TEXT NOT NULL,
  size INTEGER NOT NULL,
  digest INTEGER NOT NULL,
  state TEXT NOT NULL CHECK (state IN ('pending', 'done'))
);
CREATE INDEX imports_pending ON imports(state) WHERE state = 'pending';
)";

// Version 8: an import's movements, every item at one time, are indexed by
// that time and then the code, so that each import adds its entries at the
// index's end instead of one among every item's earlier ones; the other
// movements keep their index by code.
constexpr const char* version_8 = R"(
DROP INDEX moves_code;
CREATE INDEX moves_code ON moves(code, at) WHERE state = 'done' AND reason <> 'import';
CREATE INDEX moves_imported ON moves(at, code) WHERE state = 'done' AND reason = 'import';
)";

// Version 9: a CHECK of a column's few values is written as comparisons, the
// rows and what they may hold staying as they are: SQLite fills a table with
// an IN list's values at every row it checks, which an import of every item
// paid a million times. Only the tables' text changes, in place, as SQLite
// allows for a CHECK every row already meets; the statement after the steps
// moves the schema's version so that every connection reads it again.
constexpr const char* version_9 = R"(
PRAGMA writable_schema = ON;
UPDATE sqlite_schema SET sql = replace(sql, 'CHECK (status IN (''open'', ''closed'', ''interrupted''))',
  'CHECK (status = ''open'' OR status = ''closed'' OR status = ''interrupted'')')
  WHERE type = 'table' AND name = 'bills';
UPDATE sqlite_schema SET sql = replace(replace(sql,
  'CHECK (reason IN (''sale'', ''return'', ''add'', ''edit'', ''delete'', ''import'', ''prices''))',
  'CHECK (reason = ''sale'' OR reason = ''return'' OR reason = ''add'' OR reason = ''edit'' OR reason = ''delete'' OR reason = ''import'' OR reason = ''prices'')'),
  'CHECK (state IN (''pending'', ''done''))', 'CHECK (state = ''pending'' OR state = ''done'')')
  WHERE type = 'table' AND name = 'moves';
UPDATE sqlite_schema SET sql = replace(sql, 'CHECK (state IN (''pending'', ''done''))',
  'CHECK (state = ''pending'' OR state = ''done'')')
  WHERE type = 'table' AND name = 'imports';
UPDATE sqlite_schema SET sql = replace(sql, 'CHECK (state IN (''sent'', ''printed'', ''failed''))',
  'CHECK (state = ''sent'' OR state = ''printed'' OR state = ''failed'')')
  WHERE type = 'table' AND name = 'prints';
UPDATE sqlite_schema SET sql = replace(sql, 'CHECK (kind IN (''bills'', ''moves'', ''closes'', ''prices'', ''credit_notes''))',
  'CHECK (kind = ''bills'' OR kind = ''moves'' OR kind = ''closes'' OR kind = ''prices'' OR kind = ''credit_notes'')')
  WHERE type = 'table' AND name = 'sync_marks';
PRAGMA writable_schema = RESET;
)";

// Version 10: a bill sent to the head office may change after (a line, its
// end, its number), and goes again until the head office holds it as it is: a
// bill's revision moves with every change of it or its lines, and cafe-sync
// keeps the revision it sent. The bills up to the old mark were sent as they are.
constexpr const char* version_10 = R"(
ALTER TABLE bills ADD COLUMN revision INTEGER NOT NULL DEFAULT 0;
ALTER TABLE bills ADD COLUMN pushed INTEGER;
UPDATE bills SET pushed = 0 WHERE number <= IFNULL((SELECT last FROM sync_marks WHERE kind = 'bills'), 0);
CREATE INDEX bills_unpushed ON bills(number) WHERE pushed IS NOT revision;
CREATE TRIGGER bills_line_added AFTER INSERT ON lines BEGIN
  UPDATE bills SET revision = revision + 1 WHERE id = NEW.bill;
END;
CREATE TRIGGER bills_line_gone AFTER DELETE ON lines BEGIN
  UPDATE bills SET revision = revision + 1 WHERE id = OLD.bill;
END;
CREATE TRIGGER bills_changed AFTER UPDATE OF number, closed, status ON bills BEGIN
  UPDATE bills SET revision = revision + 1 WHERE id = NEW.id;
END;
CREATE TRIGGER bills_invoice_numbered AFTER UPDATE OF serial ON invoices BEGIN
  UPDATE bills SET revision = revision + 1 WHERE id = NEW.bill;
END;
)";

// Version 11: a backup put back leaves the numbers the live journal had
// issued since as lost, a range per series, so that no number is issued
// twice: each series goes on after its last lost number as after its last row.
constexpr const char* version_11 = R"(
CREATE TABLE lost_numbers (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  at TEXT NOT NULL,
  kind TEXT NOT NULL CHECK (kind = 'bill' OR kind = 'invoice' OR kind = 'credit_note'),
  outlet TEXT NOT NULL DEFAULT '',
  fiscal_year INTEGER NOT NULL DEFAULT 0,
  first INTEGER NOT NULL,
  last INTEGER NOT NULL,
  CHECK (first >= 1 AND first <= last)
);
CREATE INDEX lost_numbers_series ON lost_numbers(kind, outlet, fiscal_year, last);
)";

// Version 12: how each bill was paid, written with its end, each payment in
// paisa with what was tendered and given back in cash; and the cash a close
// found counted in the drawer, none for one that did not count it.
constexpr const char* version_12 = R"(
CREATE TABLE payments (
  bill INTEGER NOT NULL REFERENCES bills(id),
  serial INTEGER NOT NULL,
  method TEXT NOT NULL,
  amount INTEGER NOT NULL,
  tendered INTEGER,
  change INTEGER,
  PRIMARY KEY (bill, serial),
  CHECK ((tendered IS NULL) = (change IS NULL) AND (change IS NULL OR tendered - change = amount))
);
ALTER TABLE closes ADD COLUMN counted_cash INTEGER;
)";

// Version 13: the activity log, who did what and when, for the department's
// audit and the owner. It is only ever added to: the triggers refuse any
// change or removal, whoever asks.
constexpr const char* version_13 = R"(
CREATE TABLE activity (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  at TEXT NOT NULL,
  user TEXT NOT NULL,
  what TEXT NOT NULL,
  detail TEXT NOT NULL,
  bill INTEGER,
  approver TEXT
);
CREATE INDEX activity_at ON activity(at);
CREATE TRIGGER activity_unchanged BEFORE UPDATE ON activity BEGIN
  SELECT RAISE(ABORT, 'the activity log is never changed');
END;
CREATE TRIGGER activity_kept BEFORE DELETE ON activity BEGIN
  SELECT RAISE(ABORT, 'the activity log is never deleted from');
END;
)";

// Version 14: a cashier's correction or return let through by a manager's
// password names that manager; lines no one was asked for have none.
constexpr const char* version_14 = R"(
ALTER TABLE lines ADD COLUMN approved_by TEXT;
)";

// Version 15: credit customers' accounts. A bill's credit payment names its
// customer; what a customer pays on account is a row of its own, in the
// period of the close that marks it, so a balance is their credit less those.
constexpr const char* version_15 = R"(
ALTER TABLE payments ADD COLUMN customer TEXT;
CREATE INDEX payments_customer ON payments(customer) WHERE customer IS NOT NULL;
CREATE TABLE account_payments (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  at TEXT NOT NULL,
  customer TEXT NOT NULL,
  method TEXT NOT NULL CHECK (method <> 'credit'),
  amount INTEGER NOT NULL CHECK (amount > 0),
  operator TEXT NOT NULL,
  z INTEGER REFERENCES closes(number)
);
CREATE INDEX account_payments_customer ON account_payments(customer);
CREATE INDEX account_payments_unclosed ON account_payments(z) WHERE z IS NULL;
)";

// Version 16: a bill's discount is a line of its own, its amount negative, so
// every total stays the sum of its bill's lines. Its movement, reason
// discount, touches no stock; the line and the movement carry the empty code,
// which no item can have, and the line its percent as its rate. The CHECK is
// widened in place, as in version 9.
constexpr const char* version_16 = R"(
PRAGMA writable_schema = ON;
UPDATE sqlite_schema SET sql = replace(sql, 'OR reason = ''prices'')', 'OR reason = ''prices'' OR reason = ''discount'')')
  WHERE type = 'table' AND name = 'moves';
PRAGMA writable_schema = RESET;
)";

// Version 17: every invoice and credit note waits here to be posted to the
// tax department, entered in the same transaction that issues it.
constexpr const char* version_17 = R"(
CREATE TABLE cbms_outbox (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  bill INTEGER UNIQUE REFERENCES bills(id),
  note INTEGER UNIQUE REFERENCES credit_notes(id),
  issued TEXT NOT NULL,
  state TEXT NOT NULL DEFAULT 'pending' CHECK (state IN ('pending', 'held', 'done')),
  tries INTEGER NOT NULL DEFAULT 0,
  due TEXT,
  realtime INTEGER,
  reply TEXT,
  why TEXT,
  done_at TEXT,
  CHECK ((bill IS NULL) <> (note IS NULL))
);
CREATE INDEX cbms_outbox_pending ON cbms_outbox(id) WHERE state = 'pending';
)";

// Version 18, before its calendar rows: the standard view of every invoice and
// credit note that an auditor reads with any SQLite client. The VAT refund's
// percentage is kept with each invoice as issued (none known for older ones);
// bs_months is the program's BS table, so that the view shows BS dates alone.
// Amounts are texts of rupees with two decimals, as the register prints them,
// a credit note's negative; a bill's discount is computed in sold alone.
constexpr const char* version_18_head = R"(
ALTER TABLE invoices ADD COLUMN vat_refund INTEGER;
CREATE TABLE bs_months (
  first TEXT PRIMARY KEY,
  year INTEGER NOT NULL,
  month INTEGER NOT NULL,
  days INTEGER NOT NULL
) WITHOUT ROWID;
CREATE VIEW standard_view AS
WITH sold AS (
  SELECT b.id AS bill, b.number, b.opened AS at, b.operator, i.outlet, i.fiscal_year, i.serial,
         IFNULL(i.buyer_name, '') AS buyer_name, IFNULL(i.buyer_pan, '') AS buyer_pan, i.vat, i.vat_refund,
         (SELECT IFNULL(SUM(l.amount), 0) FROM lines l JOIN moves m ON m.id = l.move
          WHERE l.bill = b.id AND m.state = 'done') AS total,
         -- The one place a bill's discount is found: its discount line, as a positive amount; total is after it.
         (SELECT IFNULL(-SUM(l.amount), 0) FROM lines l JOIN moves m ON m.id = l.move
          WHERE l.bill = b.id AND m.state = 'done' AND m.reason = 'discount') AS discount
  FROM invoices i JOIN bills b ON b.id = i.bill WHERE i.serial IS NOT NULL
), taken_back AS (
  SELECT n.id AS note, n.bill, n.serial, n.fiscal_year, n.outlet, n.at, n.operator,
         (SELECT IFNULL(SUM(cl.amount), 0) FROM credit_lines cl JOIN moves m ON m.id = cl.move
          WHERE cl.note = n.id AND m.state = 'done') AS total
  FROM credit_notes n WHERE n.serial IS NOT NULL
), entries AS (
  SELECT 0 AS credit_note, s.bill, NULL AS note, s.outlet, s.fiscal_year, s.serial, s.at, s.operator,
         s.buyer_name, s.buyer_pan, s.vat, s.total, s.discount, s.number AS transaction_id,
         s.total > 0 AND s.total <= (SELECT IFNULL(SUM(t.total), 0) FROM taken_back t WHERE t.bill = s.bill)
           AS credited_back,
         (SELECT IFNULL(SUM(p.amount), 0) FROM payments p WHERE p.bill = s.bill AND p.method NOT IN ('cash', 'credit'))
           AS electronic,
         s.vat_refund
  FROM sold s
  UNION ALL
  SELECT 1, t.bill, t.note, t.outlet, t.fiscal_year, t.serial, t.at, t.operator, s.buyer_name, s.buyer_pan, s.vat,
         -t.total, 0, s.number, 0, 0, 0
  FROM taken_back t JOIN sold s ON s.bill = t.bill
), split AS (
  -- The taxable part rounded half away from zero, as the register splits a total.
  SELECT e.*, (CASE WHEN e.total < 0 THEN -1 ELSE 1 END) *
              ((2 * abs(e.total) * 10000 + 10000 + e.vat) / (2 * (10000 + e.vat))) AS taxable,
         (SELECT m.year || '-' || printf('%02d', m.month) || '-' ||
                 printf('%02d', julianday(substr(e.at, 1, 10)) - julianday(m.first) + 1)
          FROM bs_months m WHERE m.first <= substr(e.at, 1, 10)
            AND julianday(substr(e.at, 1, 10)) - julianday(m.first) < m.days
          ORDER BY m.first DESC LIMIT 1) AS bs_date
  FROM entries e
), refunded AS (
  SELECT s.*, s.total - s.taxable AS tax,
         CASE WHEN s.credit_note THEN 0 WHEN s.vat_refund IS NULL THEN NULL
              WHEN s.total <= 0 OR s.total - s.taxable <= 0 OR s.electronic <= 0 OR s.vat_refund <= 0 THEN 0
              ELSE (2 * ((2 * (s.total - s.taxable) * min(s.electronic, s.total) + s.total) / (2 * s.total)) * s.vat_refund
                    + 100) / 200 END AS refund
  FROM split s
), first_prints AS (
  SELECT p.bill, p.at, p.operator FROM prints p
  WHERE p.state <> 'failed' AND p.id = (SELECT min(q.id) FROM prints q WHERE q.bill = p.bill AND q.state <> 'failed')
)
SELECT r.fiscal_year || '/' || printf('%02d', (r.fiscal_year + 1) % 100) AS Fiscal_Year,
       r.outlet || '-' || r.fiscal_year || '/' || printf('%02d', (r.fiscal_year + 1) % 100) ||
         CASE WHEN r.credit_note THEN '-CN-' ELSE '-' END || r.serial AS Bill_no,
       r.buyer_name AS Customer_name,
       r.buyer_pan AS Customer_pan,
       r.bs_date AS Bill_Date,
       printf('%s%d.%02d', CASE WHEN r.total + r.discount < 0 THEN '-' ELSE '' END, abs(r.total + r.discount) / 100, abs(r.total + r.discount) % 100) AS Amount,
       printf('%s%d.%02d', CASE WHEN r.discount < 0 THEN '-' ELSE '' END, abs(r.discount) / 100, abs(r.discount) % 100) AS Discount,
       printf('%s%d.%02d', CASE WHEN r.taxable < 0 THEN '-' ELSE '' END, abs(r.taxable) / 100, abs(r.taxable) % 100) AS Taxable_Amount,
       printf('%s%d.%02d', CASE WHEN r.tax < 0 THEN '-' ELSE '' END, abs(r.tax) / 100, abs(r.tax) % 100) AS Tax_Amount,
       printf('%s%d.%02d', CASE WHEN r.total < 0 THEN '-' ELSE '' END, abs(r.total) / 100, abs(r.total) % 100) AS Total_Amount,
       CASE (SELECT o.state FROM cbms_outbox o WHERE o.bill = r.bill AND NOT r.credit_note OR o.note = r.note)
         WHEN 'done' THEN 'Yes' ELSE 'No' END AS Sync_with_IRD,
       CASE WHEN r.credit_note THEN NULL WHEN fp.bill IS NULL THEN 'No' ELSE 'Yes' END AS Is_Bill_Printed,
       CASE WHEN r.credited_back THEN 'No' ELSE 'Yes' END AS Is_Bill_Active,
       fp.at AS Printed_Time,
       r.operator AS Entered_By,
       fp.operator AS Printed_By,
       CASE (SELECT o.realtime FROM cbms_outbox o WHERE (o.bill = r.bill AND NOT r.credit_note OR o.note = r.note)
             AND o.state = 'done')
         WHEN 1 THEN 'Yes' WHEN 0 THEN 'No' END AS Is_realtime,
       (SELECT group_concat(method, '+') FROM (SELECT p.method FROM payments p
        WHERE p.bill = r.bill AND NOT r.credit_note ORDER BY p.serial)) AS Payment_Method,
       CASE WHEN r.refund IS NOT NULL THEN printf('%s%d.%02d', CASE WHEN r.refund < 0 THEN '-' ELSE '' END, abs(r.refund) / 100, abs(r.refund) % 100) END AS VAT_Refund_Amount,
       CASE WHEN r.credit_note THEN 'CN-' || r.note ELSE r.transaction_id END AS Transaction_Id
FROM refunded r LEFT JOIN first_prints fp ON fp.bill = r.bill AND NOT r.credit_note;
)";

// The BS table's months as rows of bs_months: the AD day each one opens on.
std::string bs_months_rows() {
  std::string sql;
  for (int year = text::first_bs_year; year <= text::last_bs_year; ++year)
    for (int month = 1; month <= 12; ++month) {
      std::optional<text::date> first = text::ad_of({year, month, 1});
      if (!first) continue;
      sql += "INSERT INTO bs_months VALUES ('" + text::iso_text(*first) + "', " + std::to_string(year) + ", " +
             std::to_string(month) + ", " + std::to_string(text::bs_month_days(year, month)) + ");\n";
    }
  return sql;
}

const std::string& version_18() {
  static const std::string step = std::string(version_18_head) + bs_months_rows();
  return step;
}
// Version 19: table service. A bill served at a table names it; while tab is
// 1 the bill is that table's open tab, which outlives its counter and is
// numbered only at its end. A line carries its note for the kitchen and
// whether it was sent there. One open tab a table, whatever the counters race.
constexpr const char* version_19 = R"(
ALTER TABLE bills ADD COLUMN table_no INTEGER;
ALTER TABLE bills ADD COLUMN tab INTEGER NOT NULL DEFAULT 0;
ALTER TABLE lines ADD COLUMN note TEXT;
ALTER TABLE lines ADD COLUMN sent INTEGER NOT NULL DEFAULT 0;
CREATE UNIQUE INDEX bills_open_tabs ON bills(table_no) WHERE tab = 1;
)";

// Version 20: what paper shows of an item beyond its 28-byte record, by code:
// the station its order slips go to and its full name. A code deleted at a
// counter loses them as its movement is marked done, so a code added again
// later starts with none; an import clears the codes it drops itself, sparing
// its million inserts a trigger.
constexpr const char* version_20 = R"(
CREATE TABLE item_details (
  code BLOB PRIMARY KEY,
  station TEXT CHECK (station IS NULL OR (length(station) BETWEEN 1 AND 12 AND station NOT GLOB '*[^a-z]*')),
  full_name TEXT CHECK (full_name IS NULL OR length(full_name) > 0),
  CHECK (station IS NOT NULL OR full_name IS NOT NULL)
) WITHOUT ROWID;
CREATE TRIGGER item_details_gone AFTER UPDATE OF state ON moves
WHEN NEW.state = 'done' AND NEW.after_item IS NULL
BEGIN
  DELETE FROM item_details WHERE code = NEW.code;
END;
)";

// Version 21: the order slips (KOT), numbered in one series per outlet and
// fiscal year across stations and counters, each a paper of its own: its
// lines as printed, so a reprint is the slip the station had. A bill's line
// names the slip's id it went on, and follows its line through moves and splits.
// A restore leaves the slips issued since its backup as lost, as it does invoices.
constexpr const char* version_21 = R"(
CREATE TABLE kots (
  id INTEGER PRIMARY KEY,
  serial INTEGER NOT NULL CHECK (serial > 0),
  outlet TEXT NOT NULL,
  fiscal_year INTEGER NOT NULL,
  station TEXT NOT NULL CHECK (length(station) BETWEEN 1 AND 12 AND station NOT GLOB '*[^a-z]*'),
  voids INTEGER NOT NULL CHECK (voids BETWEEN 0 AND 1),
  bill INTEGER NOT NULL REFERENCES bills(id),
  table_no INTEGER NOT NULL,
  at TEXT NOT NULL,
  operator TEXT NOT NULL,
  UNIQUE (outlet, fiscal_year, serial)
);
CREATE TABLE kot_lines (
  kot INTEGER NOT NULL REFERENCES kots(id),
  serial INTEGER NOT NULL,
  quantity INTEGER NOT NULL CHECK (quantity > 0),
  name BLOB NOT NULL,
  note TEXT,
  PRIMARY KEY (kot, serial)
) WITHOUT ROWID;
ALTER TABLE lines ADD COLUMN kot INTEGER;
PRAGMA writable_schema = ON;
UPDATE sqlite_schema SET sql = replace(sql, 'kind = ''bill'' OR kind = ''invoice'' OR kind = ''credit_note''',
  'kind = ''bill'' OR kind = ''invoice'' OR kind = ''credit_note'' OR kind = ''kot''')
  WHERE type = 'table' AND name = 'lost_numbers';
PRAGMA writable_schema = RESET;
)";

}  // namespace

std::span<const char* const> steps() {
  static const char* const all_steps[] = {version_1,  version_2,  version_3,  version_4,  version_5,  version_6,
                                          version_7,  version_8,  version_9,  version_10, version_11, version_12,
                                          version_13, version_14, version_15, version_16, version_17,
                                          version_18().c_str(), version_19, version_20, version_21};
  static_assert(std::size(all_steps) == schema_version, "one step for every version");
  return all_steps;
}

}  // namespace journal::schema
