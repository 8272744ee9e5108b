#pragma once
// The sales journal, sales.db: every bill with its lines, every stock
// movement, and the day closes. record.txt and sales.db cannot share a
// transaction, so a change of an item is first recorded here as pending, then
// written to record.txt, then marked done; a writer that died between the
// steps is settled by the next process that changes the data file.
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "journal/sqlite.h"
#include "store/result.h"
#include "store/site.h"
#include "text/calendar.h"
#include "text/zone.h"

namespace journal {

class db;
namespace detail {
sql::connection& connection_of(db& d);
}  // namespace detail

// What the journal does is done, or fails with a cause (journal_refused when
// sales.db cannot be read or written as asked) and a message naming the file.
using store::cause;
using store::failure;
using store::result;

// The journal's files in the site, by the names messages show.
inline const std::string journal_name = "sales.db";
// A bill is open while its process holds a lock on the byte at its id of the
// site's directory: no file that can be removed decides that a counter is gone.
inline constexpr std::int64_t schema_version = 21;
// Before an older journal is upgraded for writing, it is kept as it was under
// this name (sales.db.v1 for a version-1 journal).
std::string kept_copy_of(std::int64_t version);
// A copy of the site's sales.db at path made by SQLite in one step, so that
// it is the journal at one moment, the write-ahead log included; synced and
// renamed into place whole.
result<> copy_journal(const store::site& s, const std::string& path);

// Local time with its UTC offset, as the journal stores times: 2026-12-23T08:15:02+05:45.
std::string local_time(std::time_t t);
// The site's clock's time, so written.
std::string now(const store::site& s);

// An open sales.db of a site, which outlives it. Its connection stays the
// journal's own: what reads or writes it is a journal function.
class db {
 public:
  const store::site& site() const { return *site_; }
  // What went wrong last, with the file's name.
  std::string error() const { return journal_name + ": " + c_.error(); }
  // Before every write: whether sales.db is still the file this was opened
  // on. One removed or replaced meanwhile is written no more, so no sale goes
  // into a file nobody will read.
  bool still_sales_db();
  // Between changes: the page cache is given back, so that a connection kept
  // all day is as small as a fresh one.
  void release_memory();

 private:
  struct identity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool operator==(const identity&) const = default;
  };
  db(const store::site& s, sql::connection c, std::optional<identity> file)
      : site_(&s), c_(std::move(c)), file_(file) {}
  friend result<db> open_for_write(const store::site& s);
  friend result<db> open_for_read(const store::site& s);
  friend sql::connection& detail::connection_of(db& d);
  static std::optional<identity> identity_of(const std::string& path);
  const store::site* site_;
  sql::connection c_;
  std::optional<identity> file_;  // none for a journal read in memory
  bool gone_ = false;
};

// sales.db for writing, created (mode 0600) with its schema when it is missing;
// one of a newer schema is refused and left as it is. An older one is upgraded
// in one transaction, told to the site's progress as it goes.
result<db> open_for_write(const store::site& s);
// sales.db for reading; a missing one reads as an empty journal and nothing is
// created. An older one is refused (journal_refused), saying how to upgrade
// it: a reader never holds a copy of the journal.
result<db> open_for_read(const store::site& s);
// A failure when sales.db exists and this program must not write it: a newer
// schema, or not a journal at all; unreadable when it is damaged (cut short,
// or its schema unreadable), told from its header and schema alone.
result<> usable(const store::site& s);

// The last number of one invoice or credit-note series.
struct series_last {
  std::string outlet;
  int fiscal_year = 0;
  std::int64_t serial = 0;
};
// The last numbers a journal has issued in every series, those lost at a restore included.
struct issued {
  std::int64_t bill = 0;
  std::vector<series_last> invoices;
  std::vector<series_last> credit_notes;
  std::vector<series_last> kots{};  // the order slips' series
};
// Numbers a restore left as lost, first to last, of one series: a bill's (no
// outlet), an invoice's or a credit note's.
struct lost_range {
  std::string kind;  // bill, invoice, credit_note, kot
  std::string outlet;
  int fiscal_year = 0;
  std::int64_t first = 0;
  std::int64_t last = 0;
};
// What the journal at path has issued, read in place at any version of its
// schema; unreadable when it cannot be read (damaged: its numbers unknown).
result<issued> issued_in(const store::site& s, const std::string& path);
// Whether a process holds the site's sales.db open (SQLite's lock on its
// shared memory), or a bill or credit note open: a restore waits for none.
bool in_use(const store::site& s);
// The live sales.db's log written into its file and emptied, so that the file
// alone is the whole journal; refused when another connection holds it.
result<> fold_log(const store::site& s);
// The journal at path (a backup's copy, beside sales.db) made this program's
// schema and given, as lost at time at, every number live issued past its own,
// so that no series issues a number twice; left whole in its one file.
// The restore itself is logged there, as entry.
struct activity;
result<std::vector<lost_range>> carry_forward(const store::site& s, const std::string& path, const issued& live,
                                              const std::string& at, const activity& entry);

// import: a whole item file taken in at once; prices: the head office's price list applied.
enum class reason { sale, returned, add, edit, deleted, import, prices, discount };
std::string_view reason_text(reason why);
// The reason a stored text names; edit for one no reason has.
reason reason_of(std::string_view text);

// An item as the journal records it: its code, name and stock as shown, and
// its record in record.txt, byte for byte, which settling compares.
struct item {
  std::string code;
  std::string name;
  std::int64_t quantity = 0;
  std::string record;  // the 28 bytes of the record as the data file holds them
};

// One change of one item, as a stock movement.
struct move {
  reason why = reason::edit;
  std::optional<item> before;  // none for an item that is new
  std::optional<item> after;   // none for an item that goes
};

// One entry of the activity log: when, which user (empty for a name that is
// no user's, or a change made at the shell as no user), what in one word, and
// what it concerns.
struct activity {
  std::int64_t id = 0;
  std::string at;  // filled in when written
  std::string user;
  std::string what;  // one of the kinds below
  std::string detail;
  std::optional<std::int64_t> bill{};  // the bill's number
  std::string approver{};  // the manager who let a cashier's line through
};
// The kinds of entry, as stored.
namespace kinds {
inline constexpr std::string_view login = "login";
inline constexpr std::string_view login_failed = "login-failed";
inline constexpr std::string_view exit = "exit";
inline constexpr std::string_view bill = "bill";
inline constexpr std::string_view correction = "correction";
inline constexpr std::string_view returned = "return";
inline constexpr std::string_view credit_note = "credit-note";
inline constexpr std::string_view print = "print";
inline constexpr std::string_view reprint = "reprint";
inline constexpr std::string_view close = "close";
inline constexpr std::string_view import = "import";
inline constexpr std::string_view prices = "prices";
inline constexpr std::string_view backup = "backup";
inline constexpr std::string_view restore = "restore";
inline constexpr std::string_view user_added = "user-added";
inline constexpr std::string_view user_changed = "user-changed";
inline constexpr std::string_view user_removed = "user-removed";
inline constexpr std::string_view on_account = "on-account";
inline constexpr std::string_view discount = "discount";
}  // namespace kinds

// Movements recorded as pending; marked done once record.txt holds them.
struct pending {
  std::vector<std::int64_t> moves;
  std::optional<activity> log{};  // logged with their mark: a price list's
};

// An import's one intent, recorded before record.txt is replaced: by whom
// and when, and the file it puts in place, told by its size and digest.
struct import_intent {
  std::int64_t id = 0;
  std::string at;
  std::string operator_name;
  std::int64_t size = 0;
  std::int64_t digest = 0;
};

// Hands each movement of a change to put, in order, and is false as soon as
// put is: a change too large to hold its movements makes them one at a time.
using move_source = std::function<bool(const std::function<bool(const move&)>& put)>;

// record.txt as it stands under the lock of the change that settles.
struct finder {
  // The bytes of the record a code finds.
  std::function<std::optional<std::string>(std::string_view code)> record;
  // For an import that died half way: its movements, made again from the file
  // it replaced and the one now in place, when that is the file it planned;
  // none when record.txt is still the file it found.
  std::function<result<std::optional<move_source>>(const import_intent& intent)> import;
};
// Records the movements as pending, in one transaction; given the data file's
// finder, what other writers left pending is settled in it first.
result<pending> begin_change(db& d, std::string_view operator_name, const std::vector<move>& moves,
                                    const finder& find = {});
result<pending> begin_change(db& d, std::string_view operator_name, const move_source& moves,
                                    const finder& find = {});
// Once record.txt's change is durable: the movements are done.
result<> finish_change(db& d, const pending& p);
// The change never reached record.txt: its movements go (settling drops them otherwise).
result<> drop_change(db& d, const pending& p);

// A whole-file import records one intent rather than a movement per item:
// under record.txt's lock, settled first, before the new file takes its place.
result<import_intent> begin_import(db& d, std::string_view operator_name, std::int64_t size, std::int64_t digest,
                                   const finder& find);
// What paper shows of an item beyond its record, kept by code; empty for none.
struct item_details {
  std::string code;
  std::string station;    // the station its order slips go to: 1 to 12 of a-z
  std::string full_name;  // UTF-8, 1 to 40 cells, printed in place of the record's name
};
// An import's details: only the columns it had change, each item's value of
// a column it lacks stays as it is; an empty value clears one.
struct details_change {
  bool station = false;
  bool full_name = false;
  std::vector<item_details> items;
  std::vector<std::string> gone{};  // codes the import drops, whose details go with them
  bool any() const { return station || full_name || !gone.empty(); }
};

// Once the new record.txt is durable: its movements, as done, with the intent
// and the import's details, in one transaction.
result<> finish_import(db& d, const import_intent& intent, const move_source& moves,
                       const details_change& details = {});
// The details of an import whose record.txt came out byte for byte as it was.
result<> change_details(db& d, const details_change& details);
// Every item's details that has any, by code.
result<std::vector<item_details>> all_details(db& d);
// Every item's details in the site's sales.db, for a reader that must not
// upgrade it: none from a missing journal or one older than the details.
result<std::vector<item_details>> stored_details(const store::site& s);
// The details of a code; empty ones when it has none.
result<item_details> details_of(db& d, std::string_view code);
// The name receipts, invoices, order slips and the owner's page print for a
// code: its full name, or record_name, the record's own, where it has none.
result<std::string> paper_name(db& d, std::string_view code, std::string_view record_name);
// The new file never took record.txt's place: the intent goes (settling drops it otherwise).
result<> drop_import(db& d, const import_intent& intent);

// Run under record.txt's exclusive lock, before it changes: the movements a
// dead writer left pending are done when record.txt holds their result, and
// dropped (never printed nor counted) otherwise; so is an import's intent.
result<> settle(db& d, const finder& find);
// For a report, under record.txt's shared lock: every later read of d shows
// the movements left pending as the next change's settling will make them
// (done, with their bills and credit notes numbered, or gone), and sales.db is
// not written. Once for a connection; with nothing pending, d reads as it is.
result<> read_as_settled(db& d, const finder& find);
// Marks the bills whose process is gone interrupted and drops dead ones left
// without a line, when there is a sales.db: at a counter's start (a close and
// settling do it too, so no line's write has to).
result<> sweep_dead_bills(const store::site& s);

// How a shop that issues tax invoices numbers them: in its outlet's series of
// the fiscal year a bill was opened in, by the shop's time zone.
struct invoicing {
  std::string outlet;
  text::zone zone;
  int vat = 0;  // hundredths of a percent, kept with each invoice: a later change of rate leaves it as issued
  text::calendar calendar = text::calendar::ad;  // for the times a refusal names
  int vat_refund = 0;  // the whole percent of VAT given back for electronic payment, kept with each invoice as vat is
};

// The bill being taken at this counter. Its row and its open lock come with
// its first line; it is numbered when its first line is recorded.
// The method whose amount goes on a customer's account rather than into the drawer.
inline constexpr std::string_view credit_method = "credit";

// One part of a bill's payment, in paisa: cash records what was tendered and
// the change given back, so amount is always tendered less change.
struct payment {
  std::string method;
  std::int64_t amount = 0;
  std::optional<std::int64_t> tendered{};
  std::optional<std::int64_t> change{};
  std::string customer{};  // whose account a credit payment goes on; empty for every other method
};

struct bill_line;

// How order slips are numbered: one series for the outlet and each fiscal
// year, from 1 across stations and counters. A shop on the BS calendar or
// issuing tax invoices counts the BS fiscal year (from 1 Shrawan); one on the
// AD calendar counts the AD year.
struct kot_series {
  std::string outlet = "MAIN";
  text::zone zone{};
  text::calendar calendar = text::calendar::ad;  // the shop's
  bool tax_invoices = false;
};
// Whether the series counts BS fiscal years.
inline bool bs_years(const kot_series& series) { return series.tax_invoices || series.calendar == text::calendar::bs; }
// The series' year at instant t; nothing for a BS date outside the calendar's table.
std::optional<int> kot_year(const kot_series& series, std::time_t t);

// One line of an order slip, as it was printed.
struct kot_line {
  std::int64_t quantity = 0;  // what a void slip takes back, positive as well
  std::string name;           // the paper name
  std::string note{};
};
// An order slip (KOT) to one station: what it asks, or, for voids, what it takes back.
struct kot {
  std::int64_t number = 0;
  std::string outlet;
  int fiscal_year = 0;
  std::string station;
  bool voids = false;
  int table = 0;
  std::optional<std::int64_t> bill{};  // the bill's number, once its tab ended
  std::string at;
  std::string operator_name;
  std::vector<kot_line> lines{};
};

// A bill served at a table names it. A tab is a table's bill that stays open
// in the journal when its counter leaves it or dies, and is numbered (its
// invoice too, dated then) only at its end; a split is a bill of its own for
// the same table, numbered as a counter sale is.
struct served {
  int table = 0;
  bool tab = true;
};

class bill_writer {
 public:
  // With invoicing, each bill is an invoice numbered with the bill.
  explicit bill_writer(std::string operator_name, std::optional<journal::invoicing> invoicing = {},
                       std::optional<served> at_table = {})
      : operator_(std::move(operator_name)), invoicing_(std::move(invoicing)), table_(at_table) {}
  bill_writer(const bill_writer&) = delete;
  bill_writer& operator=(const bill_writer&) = delete;
  ~bill_writer();

  // Records a line as pending: the item as it is and as it will be, the
  // quantity billed and the rate in cents. Given the data file's finder,
  // what other writers left pending is settled in the same transaction. A
  // line a manager let through names them; empty: none was asked.
  // A line's note for the kitchen goes with it; empty: none.
  result<> begin_line(db& d, const item& before, const item& after, std::int32_t quantity,
                  std::int64_t rate, const finder& find = {}, std::string_view approved_by = {},
                  std::string_view note = {});
  // The line's stock change is durable: the line is recorded. A line after the
  // first is marked done by the bill's next line or its end; settling under
  // record.txt's lock tells it done meanwhile, since record.txt holds it.
  result<> finish_line(db& d);
  // The line's stock change failed: the line goes.
  void drop_line(db& d);
  // percent off the bill's lines so far, in one transaction: a line of the
  // negative amount (text::discount_of), its stockless movement done, and its
  // entry in the activity log naming approved_by. The amount taken off;
  // out_of_range for a bill of no lines or of no total to discount.
  result<std::int64_t> discount(db& d, int percent, std::string_view approved_by = {});
  // The invoice's buyer, recorded in the same transaction as the bill's end.
  void set_buyer(std::string name, std::string pan) {
    buyer_name_ = std::move(name);
    buyer_pan_ = std::move(pan);
  }
  // "end": the bill is closed with its payments in the same transaction
  // (none: paid as before the payment step). Payments that do not add up to
  // the bill's total are refused (out_of_range) and the bill stays open. A
  // bill without lines leaves nothing.
  result<> end(db& d, const std::vector<payment>& paid = {});

  // The table's open tab taken up at this counter (when the table has none
  // yet, it begins with its first line); exists while another counter holds it.
  result<> take_tab(db& d);
  // The bill's recorded lines so far, in their order.
  result<std::vector<bill_line>> recorded_lines(db& d) const;
  // "send": every line of the tab not sent yet is marked sent and, in the
  // same transaction, put on the next numbered slip of its item's station:
  // one slip a station for the lines ordered, one headed VOID for the
  // corrections of what was sent before (a correction of an unsent line only
  // lowers it on the order). A line of an item with no station, or netted to
  // nothing, is marked sent on no slip.
  // The slips made, in the order of their first lines.
  result<std::vector<kot>> send(db& d, const kot_series& series);
  // The whole tab goes to table; when that table has a tab, this one's lines
  // follow its lines (renumbered after them, sent marks kept) and this writer
  // goes on with it. exists while another counter holds that tab. In one transaction.
  result<> move_to(db& d, int table);
  // A split: quantity of code taken off tab's lines, its last lines first, onto
  // this bill, a line cut in two where it must be; the stock is not touched.
  // out_of_range beyond what the tab holds of the code. In one transaction.
  result<> take_from(db& d, bill_writer& tab, std::string_view code, std::int64_t quantity);

  std::optional<std::int64_t> number() const { return number_; }
  // Whether the bill has its row in a journal (from its first line begun).
  bool started() const { return id_.has_value(); }
  std::int64_t lines() const { return serial_ - 1; }
  std::optional<served> table() const { return table_; }

 private:
  // The row of a new bill in c's transaction, and its open lock; at a tab, exists when the table has one.
  result<> open_row(db& d, sql::connection& c);
  bool is_tab() const { return table_ && table_->tab; }
  std::string operator_;
  std::optional<journal::invoicing> invoicing_;
  std::optional<served> table_;
  std::string buyer_name_, buyer_pan_;  // empty: none given
  std::optional<std::int64_t> id_;
  std::optional<std::int64_t> number_;
  std::int64_t serial_ = 1;
  int lock_fd_ = -1;
  std::optional<pending> pending_;
  bool taking_back_ = false;  // the pending line's quantity is negative: logged as it is marked
  std::string approver_;
  // The line last written, whose movement is marked done with the bill's next transaction.
  std::optional<std::int64_t> written_;
  // Marks it done in c's transaction.
  bool mark_written(sql::connection& c) const;
  // In end's transaction: the tab made a bill, numbered now with its invoice;
  // behind set when the clock reads before the last invoice.
  bool number_tab(db& d, sql::connection& c, std::optional<failure>& behind);
  // Within the pending line's mark: its entry in the activity log.
  bool log_taken_back(sql::connection& c, const store::site& s, std::optional<std::int64_t> number) const;
};

// The code of a discount line and its movement: no item's code is empty. Its
// line's rate is the percent, its quantity 0, its amount the negative discount.
inline constexpr std::string_view discount_code = "";
// "Discount 10%": a discount line's name, as the bill, the receipt and the invoice show it.
std::string discount_name(int percent);

// A negative line corrects the bill when it takes back no more of its item
// than the bill billed of it before (billed); any other negative line is a return.
constexpr bool corrects(std::int64_t quantity, std::int64_t billed) { return quantity < 0 && -quantity <= billed; }

enum class bill_status { open, closed, interrupted };
std::string_view status_text(bill_status s);

struct bill_line {
  std::int64_t serial = 0;
  std::string code;
  std::string name;
  std::int64_t rate = 0;  // cents
  std::int64_t quantity = 0;
  std::int64_t amount = 0;  // cents
  std::string note{};  // for the kitchen; empty: none
  bool sent = false;
};

// A bill's invoice: its number in the outlet's series of the fiscal year, and its buyer once recorded.
struct invoice {
  std::string outlet;
  int fiscal_year = 0;  // the BS year it begins in
  std::int64_t serial = 0;
  std::string buyer_name;  // empty until recorded
  std::string buyer_pan;
  int vat = 0;  // its rate in hundredths of a percent; 0 for a PAN-only shop's
};

struct bill_record {
  std::int64_t number = 0;
  std::string opened;
  std::string closed;  // empty until the bill is ended
  std::string operator_name;
  bill_status status = bill_status::open;
  std::optional<std::int64_t> z;
  std::int64_t line_count = 0;
  std::int64_t total = 0;        // cents
  std::vector<bill_line> lines;  // filled by find_bill only
  std::vector<payment> payments;  // filled by find_bill and bills_after, in the order taken
  std::optional<journal::invoice> invoice{};  // filled by find_bill and bills_after, for a numbered invoice
  std::int64_t revision = 0;                  // filled by bills_after: what the head office is told it holds
  std::optional<int> table{};                 // filled by find_bill: the table it was served at
  std::vector<std::int64_t> kots{};           // filled by find_bill: its lines' order slips' numbers, in order
};

// Slip number of the series' fiscal year, with its lines; the latest such
// year when none is given. not_found when there is none.
result<kot> find_kot(db& d, std::string_view outlet, std::int64_t number, std::optional<int> fiscal_year = {});
// Hands every slip of the outlet to each, by fiscal year and number, with
// its lines; only fiscal_year's when given.
result<> list_kots(db& d, std::string_view outlet, std::optional<int> fiscal_year,
                   const std::function<void(const kot&)>& each);

// An open tab as the tabs report lists it.
struct tab_record {
  int table = 0;
  std::string opened;
  std::string operator_name;
  std::int64_t lines = 0;
  std::int64_t amount = 0;  // cents
};
// Every open tab, by table.
result<std::vector<tab_record>> open_tabs(db& d);

// Hands the numbered bills to each as they are read, oldest first, without
// their lines; when given, instants (seconds since 1970 UTC) bound when a bill
// was opened: at or after from, before to, whatever offset its counter wrote.
result<> list_bills(db& d, std::optional<std::int64_t> from, std::optional<std::int64_t> to,
                    const std::function<void(const bill_record&)>& each);
// Bill number with its lines; not_found when there is no such bill.
result<bill_record> find_bill(db& d, std::int64_t number);

// A credit note being made: items of an invoice taken back, each line raising
// the stock through the same pending and done steps as a sale. Numbered in its
// outlet's series of the fiscal year it is made in, with its first recorded
// line. Its row and its open lock come with its first line; it is finished by
// end, or by the sweep once its process is gone, with the lines it has done.
class credit_writer {
 public:
  credit_writer(std::string operator_name, journal::invoicing invoicing, std::int64_t bill, std::string reason)
      : operator_(std::move(operator_name)), invoicing_(std::move(invoicing)), bill_(bill), reason_(std::move(reason)) {}
  credit_writer(const credit_writer&) = delete;
  credit_writer& operator=(const credit_writer&) = delete;
  ~credit_writer();

  // Records as pending quantity of the item taken back at the rate it was
  // billed: not_found when the invoice has no such item, out_of_range beyond
  // what it sold less what earlier credit notes took back.
  result<> begin_line(db& d, const item& before, const item& after, std::int64_t quantity, const finder& find = {});
  result<> finish_line(db& d);
  void drop_line(db& d);
  // The note is finished with the lines recorded, whether all were or it stopped part way.
  result<> end(db& d);

  // The credit note's id once a line is recorded.
  std::optional<std::int64_t> id() const { return recorded_ ? id_ : std::nullopt; }

 private:
  std::string operator_;
  journal::invoicing invoicing_;
  std::int64_t bill_;
  std::string reason_;
  std::optional<std::int64_t> id_;
  bool recorded_ = false;
  std::int64_t serial_ = 1;
  int lock_fd_ = -1;
  std::optional<pending> pending_;
};

// What invoice bill sold of code less what its credit notes took back; not_found when it is
// no invoice or sold no such item.
result<std::int64_t> returnable(db& d, std::int64_t bill, std::string_view code);

struct credit_line {
  std::string code;
  std::string name;
  std::int64_t rate = 0;
  std::int64_t quantity = 0;  // taken back
  std::int64_t amount = 0;    // cents, positive
  std::int64_t serial = 0;          // filled by credit_notes_after only, as is z
  std::optional<std::int64_t> z{};  // the close that holds it
};
struct credit_record {
  std::int64_t id = 0;
  std::string outlet;
  int fiscal_year = 0;
  std::int64_t serial = 0;
  std::string at;
  std::string operator_name;
  std::string reason;
  std::int64_t bill = 0;  // the original's number
  journal::invoice original;
  std::vector<credit_line> lines;
  std::int64_t total = 0;  // cents, positive
};
// Credit note id with its recorded lines; not_found when there is none.
result<credit_record> find_credit_note(db& d, std::int64_t id);

// An invoice or a credit note as the sales register lists it.
struct register_entry {
  bool credit_note = false;
  std::string outlet;
  int fiscal_year = 0;
  std::int64_t serial = 0;
  std::string at;        // an invoice's bill's opening, a credit note's making
  std::int64_t bill = 0;  // the bill's number (the original's for a credit note)
  std::string buyer_name;
  std::string buyer_pan;
  std::int64_t total = 0;     // cents, positive for both
  journal::invoice original;  // a credit note's invoice
  std::string reason;         // a credit note's
  int vat = 0;                // the invoice's rate, a credit note's original's
  bool lost = false;          // a number issued after a backup that was put back: at is the restore's
  std::int64_t electronic = 0;  // an invoice's payments by any method but cash and credit, in paisa
};
// An invoice's or credit note's number as printed on it.
std::string entry_number(const register_entry& e);
// Hands outlet's numbered invoices of fiscal year fy to each in number order, then its credit notes in theirs,
// the numbers lost at a restore among them.
result<> list_register(db& d, std::string_view outlet, int fy, const std::function<void(const register_entry&)>& each);

// A reverse entry: a line that put right what the same bill billed of its item
// before it ended (a correction), on one of outlet's invoices of the year.
struct reverse_entry {
  std::string outlet;
  int fiscal_year = 0;
  std::int64_t serial = 0;  // the invoice's
  std::string at;           // the line's recording
  std::int64_t bill = 0;    // number
  std::string code;
  std::string name;
  std::int64_t quantity = 0;  // negative
  std::int64_t amount = 0;    // paisa, negative
  std::string operator_name;
  std::string approved_by;  // empty when no one was asked
};
// Hands outlet's reverse entries of fiscal year fy to each by invoice number, then line.
result<> list_reverse_entries(db& d, std::string_view outlet, int fy,
                              const std::function<void(const reverse_entry&)>& each);

// The standard view's twenty columns, in its order.
inline constexpr int standard_columns = 20;
// Hands each row of the standard view to each, a NULL as an empty text, by fiscal year, invoices before
// credit notes, each in number order; with fiscal_year ("2083/84"), that year's alone.
result<> list_standard_view(db& d, const std::optional<std::string>& fiscal_year,
                            const std::function<void(const std::vector<std::string>&)>& each);

// Records invoice bill's buyer once: done again for the same buyer, exists for
// another one, not_found when there is no such bill or it is no invoice.
result<> record_buyer(db& d, std::int64_t bill, std::string_view name, std::string_view pan);

// One print of an invoice: which copy it is (0 the original, then 1, 2, ...),
// counted among the prints not known to have failed.
enum class print_state { sent, printed, failed };
std::string_view print_state_text(print_state s);
struct print_record {
  std::int64_t id = 0;
  std::int64_t bill = 0;  // number
  std::string at;
  std::string operator_name;
  std::int64_t copy = 0;
  print_state state = print_state::sent;
};
// Counts and stores a print of invoice bill before it is handed over, in one
// transaction, so two prints at once are never both the original.
result<print_record> begin_print(db& d, std::int64_t bill, std::string_view operator_name);
// What became of it; a failed print is kept but counts as no copy.
result<> end_print(db& d, const print_record& p, bool printed);
// Hands the prints to each in the order made; with a bill number, that bill's.
result<> list_prints(db& d, std::optional<std::int64_t> bill, const std::function<void(const print_record&)>& each);

struct item_total {
  std::string code;
  std::string name;  // as billed last
  std::int64_t quantity = 0;
  std::int64_t amount = 0;
};

// What one user sold in a period: the bills they made and their total, less the credit notes they gave.
struct user_total {
  std::string name;
  std::int64_t bills = 0;
  std::int64_t total = 0;
};

// What one payment method took in a period: its payments and their sum, cash net of change.
struct method_total {
  std::string method;
  std::int64_t count = 0;
  std::int64_t amount = 0;
};

// The figures of a period: its finished bills (closed or interrupted) not yet in a close.
struct figures {
  std::int64_t bills = 0;
  std::int64_t first = 0;  // bill numbers
  std::int64_t last = 0;
  std::int64_t interrupted = 0;
  std::int64_t lines = 0;
  std::int64_t returns = 0;  // every negative line, corrections included
  std::int64_t returns_amount = 0;
  // Of those, the lines that take back at most what the same bill billed of
  // the item before them: a line mistyped and put right at the counter.
  std::int64_t corrections = 0;
  std::int64_t corrections_amount = 0;
  // Discount lines, no item's and not counted among the lines; their amounts are negative.
  std::int64_t discounts = 0;
  std::int64_t discounts_amount = 0;
  std::int64_t total = 0;
  // Of the total, what its invoices' and credit notes' lines come to before VAT, and their VAT, split per
  // invoice at the rate it was issued at, as the register splits them.
  std::int64_t taxable = 0;
  std::int64_t vat = 0;
  std::int64_t still_open = 0;  // bills still being taken: they belong to the next period
  std::int64_t open_tabs = 0;   // tables' tabs not ended, and what their lines come to: no sale yet
  std::int64_t open_tabs_amount = 0;
  std::string from;             // the last close, or the first bill's opening
  std::string to;               // when the figures were taken
  std::vector<item_total> items;  // by code
  std::vector<user_total> users;  // by name; a close keeps them only in its text
  std::vector<method_total> payments;  // by method, of the bills paid through the payment step
  std::vector<method_total> on_account;  // by method, what credit customers paid on their accounts: no sale
};

// The open period, from the last close up to now, without closing it.
result<figures> open_period(db& d);

// A credit customer's account: what they owe, in paisa, and since when.
// Payments on account pay off the oldest credit first, so oldest is the
// closing time of the oldest bill whose credit is not yet paid off in full.
struct account {
  std::string customer;
  std::int64_t owed = 0;
  std::string oldest;
};
// Every customer who owes something, by name.
result<std::vector<account>> owing(db& d);

// What a credit customer pays on their account, by a method other than credit.
struct account_payment {
  std::string customer;
  std::string method;
  std::int64_t amount = 0;  // paisa, above zero
  std::string operator_name;
};
// Recorded and logged in one transaction, in the open period. Refused
// (not_found) for a name no credit was ever given to, and (out_of_range) for
// more than they owe, nothing recorded.
result<> pay_on_account(db& d, const account_payment& p);

namespace detail {
struct period_tally;
}  // namespace detail
// What one reader keeps of the open period between its reads: the figures of
// the bills it found ended, which only a close changes, so that each read
// takes only the lines recorded since and the bills not yet ended. Used by
// one thread at a time; it follows whatever sales.db it is given.
class period_memo {
 public:
  period_memo();
  period_memo(const period_memo&) = delete;
  period_memo& operator=(const period_memo&) = delete;
  ~period_memo();

 private:
  friend result<figures> open_period(db& d, period_memo& memo);
  std::unique_ptr<detail::period_tally> kept_;
};
// The same figures as open_period(d), read through memo.
result<figures> open_period(db& d, period_memo& memo);

struct close_record {
  std::int64_t number = 0;
  std::string at;
  std::string operator_name;
  std::string text;  // as printed at the close
  figures totals;
  std::optional<std::int64_t> counted_cash{};  // paisa found in the drawer, when counted at the close
};

// The day close: numbers the period, renders its text and, in one
// transaction, stores text and figures and marks the period's bills;
// not_found when there is nothing to close.
result<close_record> close_period(db& d, std::string_view operator_name,
                                  const std::function<std::string(const close_record&)>& render,
                                  std::optional<std::int64_t> counted_cash = std::nullopt);
// Close number, or the last when none is given; not_found when there is none.
result<close_record> find_close(db& d, std::optional<std::int64_t> number);
// Hands every close to each, in number order, with its time, operator, bills
// and total (not its text or items).
result<> list_closes(db& d, const std::function<void(const close_record&)>& each);

struct move_record {
  std::string at;
  std::string operator_name;
  std::string code;
  reason why = reason::edit;
  std::optional<std::int64_t> before;  // quantities
  std::optional<std::int64_t> after;
  std::optional<std::int64_t> bill;
  std::optional<std::string> credit_note;  // the number of the credit note that took it back
  // The item's records before and after, as record.txt held them (28 bytes each).
  std::optional<std::string> before_item;
  std::optional<std::string> after_item;
};

// For what sales.db holds nothing else of (a login, a backup, a user's
// change): the entry in a transaction of its own, sales.db made when missing.
result<> record_activity(const store::site& s, const activity& a);
result<> record_activity(db& d, const activity& a);
// Hands the entries to each, oldest first; with instants, those at or after
// from and before to; with a user, that user's.
result<> list_activity(db& d, std::optional<std::int64_t> from, std::optional<std::int64_t> to,
                       const std::optional<std::string>& user, const std::function<void(const activity&)>& each);

// How many imports are pending, their movements not yet in the journal: left by an import that died, or under way.
result<std::int64_t> pending_imports(db& d);

// Hands the recorded movements to each as they are read, oldest first; with
// a code, those of that code (before or after an edit).
// With instants from and to, only those made at or after from and before to.
result<> list_moves(db& d, const std::optional<std::string>& code, const std::function<void(const move_record&)>& each,
                    std::optional<std::int64_t> from = {}, std::optional<std::int64_t> to = {});

}  // namespace journal
