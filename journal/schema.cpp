#include "journal/schema.h"

#include <iterator>

#include "journal/journal.h"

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

// Version 16: left to a step made alongside this one.
constexpr const char* version_16 = R"(
SELECT 1;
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

constexpr const char* all_steps[] = {version_1,  version_2,  version_3,  version_4,  version_5,
                                     version_6,  version_7,  version_8,  version_9,  version_10,
                                     version_11, version_12, version_13, version_14, version_15, version_16, version_17};
static_assert(std::size(all_steps) == schema_version, "one step for every version");

}  // namespace

std::span<const char* const> steps() { return all_steps; }

}  // namespace journal::schema
