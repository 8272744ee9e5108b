#include "till/till.h"

#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "store/file.h"
#include "text/cells.h"
#include "till/import.h"

namespace till {
namespace {

// The stock after the order, when it is still a quantity the listing's column holds.
bool lower_stock(store::record& r, int ordered) {
  std::int64_t left = std::int64_t{r.quantity} - ordered;
  if (left < store::min_quantity || left > store::max_quantity) return false;
  r.quantity = static_cast<std::int32_t>(left);
  return true;
}

}  // namespace

journal::item journal_item(const store::record& r) {
  journal::item out;
  fill_journal_item(out, r);
  return out;
}

void fill_journal_item(journal::item& out, const store::record& r) {
  store::record_bytes bytes = store::encode(r);
  out.code.assign(store::code_of(r));
  out.name.assign(store::name_of(r));
  out.quantity = r.quantity;
  out.record.assign(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

journal::finder journal_finder(const store::site& s, store::record_finder find) {
  return {[find = std::move(find)](std::string_view code) -> std::optional<std::string> {
            std::optional<store::record> found = find(code);
            if (!found) return std::nullopt;
            return journal_item(*found).record;
          },
          [&s](const journal::import_intent& intent) { return import_again(s, intent); }};
}

till::till(const store::site& s, std::string operator_name, std::optional<journal::invoicing> invoicing,
           journal::kot_series slips)
    : site_(s), operator_(std::move(operator_name)), invoicing_(std::move(invoicing)), slips_(std::move(slips)) {}

store::result<journal::db*> till::journal(bool kept) {
  if (sales_ && !kept && !sales_->still_sales_db()) sales_.reset();
  if (!sales_) {
    store::result<journal::db> opened = journal::open_for_write(site_);
    if (!opened) return opened.fault();
    sales_ = std::move(*opened);
  }
  return &*sales_;
}

// One change of the store with its stock movements: pending before the data
// file is written, done once the change is durable, gone when it did not happen.
template <class T>
store::result<T> till::with_moves(journal::reason why,
                                  const std::function<store::result<T>(const store::change_hooks&)>& change) {
  journal::db* d = nullptr;
  std::optional<journal::pending> p;
  store::change_hooks hooks;
  hooks.before_write = [&](const store::change& c) -> result {
    std::vector<journal::move> moves;
    if (c.what == store::change::kind::remove) {
      for (const store::record& r : c.removed) moves.push_back({why, journal_item(r), std::nullopt});
    } else {
      std::optional<journal::item> before, after;
      if (c.before) before = journal_item(*c.before);
      if (c.after) after = journal_item(*c.after);
      moves.push_back({why, before, after});
    }
    store::result<journal::db*> opened = journal();
    if (!opened) return opened.fault();
    d = *opened;
    // Settled under the data file's lock, in the same transaction that records the intent.
    store::result<journal::pending> recorded = journal::begin_change(*d, operator_, moves, journal_finder(site_, c.find));
    if (!recorded) return recorded.fault();
    p = *recorded;
    return {};
  };
  hooks.after_write = [&](const store::change&) { return journal::finish_change(*d, *p); };
  store::result<T> done = change(hooks);
  // Undone by the store; should this fail too, the next settling drops it.
  if (!done && p) (void)journal::drop_change(*d, *p);
  if (d) d->release_memory();
  after(done);
  return done;
}

result till::add(const store::record& r) {
  return with_moves<void>(journal::reason::add,
                          [&](const store::change_hooks& h) { return store::append(site_, r, &h); });
}

store::result<store::record> till::edit(std::string_view code,
                                        const std::function<store::record(const store::record& now)>& change) {
  return with_moves<store::record>(journal::reason::edit, [&](const store::change_hooks& h) {
    return store::update(
        site_, code, [&](const store::record& now) { return store::result<store::record>(change(now)); }, &h);
  });
}

result till::remove(std::string_view code) {
  return with_moves<void>(journal::reason::deleted,
                          [&](const store::change_hooks& h) { return store::remove(site_, code, &h); });
}

bill::bill(till& at, std::optional<journal::served> table)
    : till_(at), recorded_(at.operator_name(), at.invoicing_, table) {}

store::result<std::vector<journal::bill_line>> bill::take_tab() {
  store::result<journal::db*> opened = till_.journal();
  if (!opened) return opened.fault();
  result taken = recorded_.take_tab(**opened);
  till_.after(taken);
  if (!taken) return taken.fault();
  store::result<std::vector<journal::bill_line>> held = lines();
  // A tab discounted before it was left takes no line after it, as ever.
  if (held)
    discounted_ = std::any_of(held->begin(), held->end(),
                              [](const journal::bill_line& l) { return l.code == journal::discount_code; });
  return held;
}

store::result<std::vector<journal::kot>> bill::send() {
  store::result<journal::db*> opened = till_.journal(recorded_.started());
  if (!opened) return opened.fault();
  store::result<std::vector<journal::kot>> sent = recorded_.send(**opened, till_.slips_);
  till_.after(sent);
  return sent;
}

result bill::move_to(int table) {
  store::result<journal::db*> opened = till_.journal(recorded_.started());
  if (!opened) return opened.fault();
  result moved = recorded_.move_to(**opened, table);
  till_.after(moved);
  if (!moved) return moved;
  // What the tab has billed is now what both tables have.
  if (store::result<std::vector<journal::bill_line>> now = lines(); !now) return now.fault();
  return {};
}

store::result<std::vector<journal::bill_line>> bill::lines() {
  store::result<journal::db*> opened = till_.journal(recorded_.started());
  if (!opened) return opened.fault();
  store::result<std::vector<journal::bill_line>> now = recorded_.recorded_lines(**opened);
  if (!now) return now;
  billed_.clear();
  for (const journal::bill_line& l : *now) billed_[l.code] += l.quantity;
  return now;
}

result bill::take_from(bill& tab, std::string_view code, int quantity) {
  store::result<journal::db*> opened = till_.journal(tab.recorded_.started());
  if (!opened) return opened.fault();
  result taken = recorded_.take_from(**opened, tab.recorded_, code, quantity);
  till_.after(taken);
  if (taken) {
    tab.billed_[std::string(code)] -= quantity;
    billed_[std::string(code)] += quantity;
  }
  return taken;
}

bool bill::corrects(std::string_view code, int quantity) const {
  auto found = billed_.find(code);
  return journal::corrects(quantity, found == billed_.end() ? 0 : found->second);
}

store::result<store::record> bill::sell(std::string_view code, int quantity, std::string_view approved_by,
                                        std::string_view note) {
  // A line after the discount would change the sum it was taken off.
  if (discounted_) return store::failure{cause::out_of_range, "no line follows the bill's discount"};
  store::result<journal::db*> opened = till_.journal(recorded_.started());
  if (!opened) return opened.fault();
  journal::db& sales = **opened;
  // The stock is lowered from what the file holds now, whatever another counter did meanwhile.
  store::change_hooks hooks;
  hooks.before_write = [&](const store::change& c) {
    return recorded_.begin_line(sales, journal_item(*c.before), journal_item(*c.after), quantity,
                                *store::rate_cents(*c.before), journal_finder(till_.site(), c.find), approved_by,
                                note);
  };
  hooks.after_write = [&](const store::change&) { return recorded_.finish_line(sales); };
  store::result<store::record> sold = store::update(
      till_.site(), code,
      [&](const store::record& now) -> store::result<store::record> {
        if (!store::rate_cents(now)) return store::failure{cause::no_rate, "the item's stored rate is no rate"};
        store::record lowered = now;
        if (!lower_stock(lowered, quantity))
          return store::failure{cause::out_of_range, "the stock would leave the quantity's range"};
        return lowered;
      },
      &hooks, &places_);
  if (!sold) {
    recorded_.drop_line(sales);
    till_.after(sold);
  } else {
    billed_[std::string(store::code_of(*sold))] += quantity;
  }
  return sold;
}

store::result<std::int64_t> bill::discount(int percent, std::string_view approved_by) {
  if (discounted_) return store::failure{cause::out_of_range, "the bill has its discount already"};
  store::result<journal::db*> opened = till_.journal(recorded_.started());
  if (!opened) return opened.fault();
  store::result<std::int64_t> off = recorded_.discount(**opened, percent, approved_by);
  till_.after(off);
  discounted_ = off.done();
  return off;
}

std::optional<std::int64_t> bill::end(const std::vector<journal::payment>& paid) {
  // A tab has its number only once its end is recorded.
  const bool tab = recorded_.table() && recorded_.table()->tab;
  std::optional<std::int64_t> number = recorded_.number();
  // A bill that cannot be marked closed reads as interrupted; its lines stay
  // recorded. One that never reached the journal makes no sales.db.
  if (number || till_.sales_) {
    if (store::result<journal::db*> sales = till_.journal(true)) {
      // A bill with a row is closed under the data file's lock, as its lines
      // were written, so that no counter's line waits on SQLite's lock while it
      // holds ours; without that lock (no data file), all the same.
      bool ended = false;
      if (recorded_.started())
        (void)store::under_lock(till_.site(), [&](const store::record_finder&) {
          ended = true;
          return recorded_.end(**sales, paid);
        });
      if (!ended) (void)recorded_.end(**sales, paid);
      (*sales)->release_memory();
    }
  }
  if (tab) number = recorded_.number();
  return number;
}

store::result<std::int64_t> credit_note(till& at, const journal::invoicing& invoicing, std::int64_t bill,
                                        const std::vector<taken_back>& items, std::string_view reason) {
  store::result<journal::db*> opened = at.journal();
  if (!opened) return opened.fault();
  journal::db& sales = **opened;
  // Every quantity is checked before any stock moves; each line checks again under the lock.
  std::map<std::string, std::int64_t> asked;
  for (const taken_back& t : items) asked[t.code] += t.quantity;
  for (const auto& [code, quantity] : asked) {
    store::result<std::int64_t> room = journal::returnable(sales, bill, code);
    if (!room) return room.fault();
    if (quantity > *room)
      return store::failure{cause::out_of_range, text::quoted(code) + ": at most " + std::to_string(*room) +
                                                     " can be taken back of what bill " + std::to_string(bill) + " sold"};
  }
  journal::credit_writer note(at.operator_name(), invoicing, bill, std::string(reason));
  for (const taken_back& t : items) {
    store::change_hooks hooks;
    hooks.before_write = [&](const store::change& c) {
      return note.begin_line(sales, journal_item(*c.before), journal_item(*c.after), t.quantity,
                             journal_finder(at.site(), c.find));
    };
    hooks.after_write = [&](const store::change&) { return note.finish_line(sales); };
    store::result<store::record> raised = store::update(
        at.site(), t.code,
        [&](const store::record& now) -> store::result<store::record> {
          store::record back = now;
          if (!lower_stock(back, static_cast<int>(-t.quantity)))
            return store::failure{cause::out_of_range, "the stock would leave the quantity's range"};
          return back;
        },
        &hooks);
    if (!raised) {
      note.drop_line(sales);
      // Stopped part way, the note is finished with the lines it holds; should that fail, the sweep finishes it.
      (void)note.end(sales);
      at.after(raised);
      store::failure why = raised.fault();
      if (note.id()) why.message += "; the credit note holds the items before " + text::quoted(t.code);
      return why;
    }
  }
  if (!note.id()) return store::failure{cause::not_found, "nothing to take back"};
  // Every line is recorded; a note whose mark fails is finished by the sweep, as it stands.
  (void)note.end(sales);
  return *note.id();
}

result settle(journal::db& d) {
  result settled = store::under_lock(d.site(), [&](const store::record_finder& find) -> result {
    result done = journal::settle(d, journal_finder(d.site(), find));
    // Nothing is pending now, so the data file an import kept is needed no more.
    if (done) (void)store::remove_file(d.site(), d.site().path(store::previous_name));
    return done;
  });
  // No data file: nothing to settle against.
  if (settled.what == cause::not_found) return {};
  return settled;
}

store::result<journal::db> read_journal(const store::site& s) {
  store::result<journal::db> d = journal::open_for_read(s);
  if (!d) return d;
  result shown = store::under_shared_lock(
      s, [&](const store::record_finder& find) { return journal::read_as_settled(*d, journal_finder(s, find)); });
  // No data file: nothing to judge against.
  if (!shown && shown.what != cause::not_found) return shown.fault();
  return d;
}

}  // namespace till
