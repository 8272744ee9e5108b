#include "till/till.h"

#include <utility>
#include <vector>

namespace till {
namespace {

result of(cause what, std::string message = {}) { return {what, std::move(message)}; }

// What the store said, once the journal's refusals are told apart from the store's own.
result of(store::outcome outcome, bool journal_refused, const std::string& journal_error) {
  switch (outcome) {
    case store::outcome::done: return of(cause::done);
    case store::outcome::not_found: return of(cause::not_found, "no item has this code");
    case store::outcome::exists: return of(cause::exists, "an item has this code already");
    case store::outcome::unreadable: return of(cause::unreadable, store::data_name + ": cannot be read");
    // Only the journal refuses a change of the store: its movement, or the settling before it.
    case store::outcome::refused: break;
    case store::outcome::not_saved:
      if (!journal_refused) return of(cause::not_saved, store::data_name + ": not saved");
      break;
  }
  return of(cause::journal_refused, journal_error.empty() ? journal::journal_name + ": cannot be written" : journal_error);
}

// One change of the store with its stock movements: pending before the data
// file is written, done once the change is durable, gone when it did not happen.
result with_moves(const store::site& s, std::string_view operator_name, journal::reason why,
                  const std::function<store::outcome(const store::change_hooks&)>& change) {
  std::optional<journal::db> d;
  std::optional<journal::pending> p;
  std::string error;
  bool refused = false;
  store::change_hooks hooks;
  hooks.before_write = [&](const store::change& c) {
    std::vector<journal::move> moves;
    if (c.what == store::change::kind::remove) {
      for (const store::record& r : c.removed) moves.push_back({why, r, std::nullopt});
    } else {
      moves.push_back({why, c.before, c.after});
    }
    // Settled under the data file's lock, in the same transaction that records the intent.
    d = journal::open_for_write(s, error);
    if (d) p = journal::begin_change(*d, operator_name, moves, c.find);
    if (d && !p) error = d->error();
    refused = !p;
    return !refused;
  };
  hooks.after_write = [&](const store::change&) {
    refused = !journal::finish_change(*d, *p);
    if (refused) error = d->error();
    return !refused;
  };
  store::outcome outcome = change(hooks);
  // Undone by the store; should this fail too, the next settling drops it.
  if (outcome != store::outcome::done && p) journal::drop_change(*d, *p);
  return of(outcome, refused, error);
}

// The stock after the order, when it is still a quantity the listing's column holds.
bool lower_stock(store::record& r, int ordered) {
  std::int64_t left = std::int64_t{r.quantity} - ordered;
  if (left < store::min_quantity || left > store::max_quantity) return false;
  r.quantity = static_cast<std::int32_t>(left);
  return true;
}

}  // namespace

bill::bill(const store::site& s, std::string operator_name) : site_(s), recorded_(std::move(operator_name)) {}

result bill::sell(std::string_view code, int quantity, store::record& sold) {
  std::string error;
  if (!sales_) sales_ = journal::open_for_write(site_, error);
  if (!sales_) return of(cause::journal_refused, error);
  // The stock is lowered from what the file holds now, whatever another counter did meanwhile.
  bool no_rate = false;
  bool overflow = false;
  bool not_recorded = false;
  store::change_hooks hooks;
  hooks.before_write = [&](const store::change& c) {
    not_recorded =
        !recorded_.begin_line(*sales_, *c.before, *c.after, quantity, *store::rate_cents(*c.before), c.find);
    return !not_recorded;
  };
  hooks.after_write = [&](const store::change&) {
    not_recorded = !recorded_.finish_line(*sales_);
    return !not_recorded;
  };
  store::outcome outcome = store::update(
      site_, code,
      [&](const store::record& now) -> std::optional<store::record> {
        store::record lowered = now;
        no_rate = !store::rate_cents(now);
        overflow = !no_rate && !lower_stock(lowered, quantity);
        if (no_rate || overflow) return std::nullopt;
        return lowered;
      },
      &hooks, &sold, &places_);
  if (outcome == store::outcome::done) return of(cause::done);
  recorded_.drop_line(*sales_);
  if (no_rate) return of(cause::no_rate, "the item's stored rate is no rate");
  if (overflow) return of(cause::out_of_range, "the stock would leave the quantity's range");
  if (not_recorded && error.empty()) error = sales_->error();
  result r = of(outcome, not_recorded, error);
  if (r.what == cause::journal_refused) sales_.reset();  // opened afresh for the next line
  return r;
}

std::optional<std::int64_t> bill::end() {
  std::optional<std::int64_t> number = recorded_.number();
  std::string error;
  if (!sales_ && number) sales_ = journal::open_for_write(site_, error);
  // A bill that cannot be marked closed reads as interrupted; its lines stay recorded.
  if (sales_) recorded_.end(*sales_);
  return number;
}

result add(const store::site& s, std::string_view operator_name, const store::record& r) {
  return with_moves(s, operator_name, journal::reason::add,
                    [&](const store::change_hooks& h) { return store::append(s, r, &h); });
}

result edit(const store::site& s, std::string_view operator_name, std::string_view code,
            const std::function<store::record(const store::record& now)>& change, store::record* written) {
  return with_moves(s, operator_name, journal::reason::edit, [&](const store::change_hooks& h) {
    return store::update(s, code, [&](const store::record& now) { return std::optional(change(now)); }, &h, written);
  });
}

result remove(const store::site& s, std::string_view operator_name, std::string_view code) {
  return with_moves(s, operator_name, journal::reason::deleted,
                    [&](const store::change_hooks& h) { return store::remove(s, code, &h); });
}

result settle(journal::db& d) {
  switch (store::under_lock(d.site(), [&](const store::record_finder& find) { return journal::settle(d, find); })) {
    case store::outcome::done:
    case store::outcome::not_found: return of(cause::done);  // no data file: nothing to settle against
    case store::outcome::unreadable: return of(cause::unreadable, store::data_name + ": cannot be read");
    default: return of(cause::journal_refused, d.error());
  }
}

}  // namespace till
