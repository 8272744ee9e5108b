#pragma once
// Every change that touches both files, record.txt and sales.db: a bill's
// lines, an item added, edited or removed. Each takes the data file's lock,
// settles what a dead writer left, records its intent, writes the record and
// marks it done, in that order; screens and tools ask the till, never the
// store's writes or the journal's transactions.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "journal/journal.h"
#include "store/items.h"
#include "store/record.h"
#include "store/result.h"

namespace till {

// What became of one change: done, or the one cause it was not (done,
// not_found, exists, no_rate, out_of_range, journal_refused, not_saved,
// unreadable), with a message for the tools that names the file.
using store::cause;
using result = store::result<>;

// One item of an invoice taken back.
struct taken_back {
  std::string code;
  std::int64_t quantity = 0;
};

// The till a program keeps: its site, who works at it, and the one journal
// connection every change of the process shares, opened at the first change
// and afresh after one it could not record.
class till {
 public:
  // With invoicing, every bill is a tax invoice numbered in its series.
  till(const store::site& s, std::string operator_name, std::optional<journal::invoicing> invoicing = {},
       journal::kot_series slips = {});
  till(const till&) = delete;
  till& operator=(const till&) = delete;

  const store::site& site() const { return site_; }
  const std::string& operator_name() const { return operator_; }

  // A new item; exists when another counter took its code meanwhile.
  result add(const store::record& r);
  // The item with this code as change makes it from the record on disk at
  // this moment: the record written.
  store::result<store::record> edit(std::string_view code,
                                    const std::function<store::record(const store::record& now)>& change);
  // Every record carrying the code goes.
  result remove(std::string_view code);

  // sales.db, opened when there is none yet, for what is recorded there
  // alone (an invoice's prints). Unless kept (a bill under way stays in the
  // journal it began in), one that is no longer sales.db is left for the file now there.
  store::result<journal::db*> journal(bool kept = false);

 private:
  friend class bill;
  friend store::result<std::int64_t> credit_note(till& at, const journal::invoicing& invoicing, std::int64_t bill,
                                                 const std::vector<taken_back>& items, std::string_view reason);
  // A change the journal refused: the connection is opened afresh for the next one.
  template <class T>
  void after(const store::result<T>& change) {
    if (change.what == cause::journal_refused) sales_.reset();
  }
  template <class T>
  store::result<T> with_moves(journal::reason why,
                              const std::function<store::result<T>(const store::change_hooks&)>& change);

  const store::site& site_;
  std::string operator_;
  std::optional<journal::invoicing> invoicing_;
  journal::kot_series slips_;
  std::optional<journal::db> sales_;
};

// The bill being taken at a counter: each line lowers the stock and is in
// the journal before it is shown.
class bill {
 public:
  // At a table, the bill is its tab (or, with tab false, a split of it).
  explicit bill(till& at, std::optional<journal::served> table = {});
  bill(const bill&) = delete;
  bill& operator=(const bill&) = delete;

  // Sells quantity (a return when negative) of the item with this code: the
  // item as the line left it. approved_by names the manager who let it through, if one was asked.
  store::result<store::record> sell(std::string_view code, int quantity, std::string_view approved_by = {},
                                    std::string_view note = {});
  // The table's tab taken up at this counter: its lines so far; exists while another counter has it.
  store::result<std::vector<journal::bill_line>> take_tab();
  // The bill's lines as the journal holds them now, in their order.
  store::result<std::vector<journal::bill_line>> lines();
  // "send": the tab's unsent lines marked sent on their stations' numbered slips, the slips made.
  store::result<std::vector<journal::kot>> send();
  // "move": the tab to another table, merged with its tab when it has one.
  result move_to(int table);
  // "split": quantity of code off the tab onto this bill.
  result take_from(bill& tab, std::string_view code, int quantity);
  // Whether quantity of this code would be a correction of the bill so far, by the journal's rule.
  bool corrects(std::string_view code, int quantity) const;
  // percent off the bill's lines so far, stock untouched: the amount taken
  // off. A bill takes one discount, and no line after it (out_of_range).
  store::result<std::int64_t> discount(int percent, std::string_view approved_by = {});
  bool discounted() const { return discounted_; }
  // The table it is served at; none for a counter sale.
  std::optional<journal::served> table() const { return recorded_.table(); }
  // Whether a line of the bill is recorded.
  bool has_lines() const { return recorded_.lines() > 0; }
  // The invoice's buyer, recorded with its end.
  void set_buyer(std::string name, std::string pan) { recorded_.set_buyer(std::move(name), std::move(pan)); }
  // "end": the bill is closed with how it was paid (nothing: as before the
  // payment step), both in one transaction; a bill without lines leaves
  // nothing. Its number when it has lines.
  std::optional<std::int64_t> end(const std::vector<journal::payment>& paid = {});

 private:
  till& till_;
  journal::bill_writer recorded_;
  store::places places_;  // each item's place, found by its first line
  // What the bill has billed of each code, for telling a correction from a return.
  std::map<std::string, std::int64_t, std::less<>> billed_;
  bool discounted_ = false;
};
// A credit note for invoice bill: each item's stock goes back up through the
// same locked, journalled step as a sale, none before every quantity is found
// within what the invoice sold less earlier notes (out_of_range, not_found
// otherwise). The credit note's id once any line is recorded; a failure part
// way says so, and the lines recorded before it stand.
store::result<std::int64_t> credit_note(till& at, const journal::invoicing& invoicing, std::int64_t bill,
                                        const std::vector<taken_back>& items, std::string_view reason);

// The journal's view of an item, and of the site's data file as it stands
// under a change's lock, made from the store's: the journal knows no record
// but its bytes, and has an import that died half way made again here. An
// item filled again keeps the room of its strings.
journal::item journal_item(const store::record& r);
void fill_journal_item(journal::item& out, const store::record& r);
journal::finder journal_finder(const store::site& s, store::record_finder find);

// Settles in d what writers that died half way left pending, under the data
// file's exclusive lock as every change does, and lets go of a data file kept
// for an import that needs it no more; nothing else changes. Without a data
// file there is nothing to settle against, and none is made.
result settle(journal::db& d);

// sales.db for a report, with what writers that died half way left pending
// shown as the next change will settle it, judged under the data file's
// shared lock; neither file is written. Without a data file it reads as it is.
store::result<journal::db> read_journal(const store::site& s);

}  // namespace till
