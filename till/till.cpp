#include "till/till.h"

#include <utility>
#include <vector>

namespace till {
namespace {

// One change of the store with its stock movements: pending before the data
// file is written, done once the change is durable, gone when it did not happen.
template <class T>
store::result<T> with_moves(const store::site& s, std::string_view operator_name, journal::reason why,
                            const std::function<store::result<T>(const store::change_hooks&)>& change) {
  std::optional<journal::db> d;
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
    // Settled under the data file's lock, in the same transaction that records the intent.
    store::result<journal::db> opened = journal::open_for_write(s);
    if (!opened) return opened.fault();
    d = std::move(*opened);
    store::result<journal::pending> recorded = journal::begin_change(*d, operator_name, moves, journal_finder(c.find));
    if (!recorded) return recorded.fault();
    p = *recorded;
    return {};
  };
  hooks.after_write = [&](const store::change&) { return journal::finish_change(*d, *p); };
  store::result<T> done = change(hooks);
  // Undone by the store; should this fail too, the next settling drops it.
  if (!done && p) (void)journal::drop_change(*d, *p);
  return done;
}

// The stock after the order, when it is still a quantity the listing's column holds.
bool lower_stock(store::record& r, int ordered) {
  std::int64_t left = std::int64_t{r.quantity} - ordered;
  if (left < store::min_quantity || left > store::max_quantity) return false;
  r.quantity = static_cast<std::int32_t>(left);
  return true;
}

}  // namespace

journal::item journal_item(const store::record& r) {
  store::record_bytes bytes = store::encode(r);
  return {std::string(store::code_of(r)), std::string(store::name_of(r)), r.quantity,
          std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size())};
}

journal::finder journal_finder(store::record_finder find) {
  return [find = std::move(find)](std::string_view code) -> std::optional<std::string> {
    std::optional<store::record> found = find(code);
    if (!found) return std::nullopt;
    return journal_item(*found).record;
  };
}

bill::bill(const store::site& s, std::string operator_name) : site_(s), recorded_(std::move(operator_name)) {}

store::result<store::record> bill::sell(std::string_view code, int quantity) {
  if (!sales_) {
    store::result<journal::db> opened = journal::open_for_write(site_);
    if (!opened) return opened.fault();
    sales_ = std::move(*opened);
  }
  // The stock is lowered from what the file holds now, whatever another counter did meanwhile.
  store::change_hooks hooks;
  hooks.before_write = [&](const store::change& c) {
    return recorded_.begin_line(*sales_, journal_item(*c.before), journal_item(*c.after), quantity,
                                *store::rate_cents(*c.before), journal_finder(c.find));
  };
  hooks.after_write = [&](const store::change&) { return recorded_.finish_line(*sales_); };
  store::result<store::record> sold = store::update(
      site_, code,
      [&](const store::record& now) -> store::result<store::record> {
        if (!store::rate_cents(now)) return store::failure{cause::no_rate, "the item's stored rate is no rate"};
        store::record lowered = now;
        if (!lower_stock(lowered, quantity))
          return store::failure{cause::out_of_range, "the stock would leave the quantity's range"};
        return lowered;
      },
      &hooks, &places_);
  if (sold) return sold;
  recorded_.drop_line(*sales_);
  if (sold.what == cause::journal_refused) sales_.reset();  // opened afresh for the next line
  return sold;
}

std::optional<std::int64_t> bill::end() {
  std::optional<std::int64_t> number = recorded_.number();
  if (!sales_ && number) {
    if (store::result<journal::db> opened = journal::open_for_write(site_)) sales_ = std::move(*opened);
  }
  // A bill that cannot be marked closed reads as interrupted; its lines stay recorded.
  if (sales_) (void)recorded_.end(*sales_);
  return number;
}

result add(const store::site& s, std::string_view operator_name, const store::record& r) {
  return with_moves<void>(s, operator_name, journal::reason::add,
                          [&](const store::change_hooks& h) { return store::append(s, r, &h); });
}

store::result<store::record> edit(const store::site& s, std::string_view operator_name, std::string_view code,
                                  const std::function<store::record(const store::record& now)>& change) {
  return with_moves<store::record>(s, operator_name, journal::reason::edit, [&](const store::change_hooks& h) {
    return store::update(s, code, [&](const store::record& now) { return store::result<store::record>(change(now)); },
                         &h);
  });
}

result remove(const store::site& s, std::string_view operator_name, std::string_view code) {
  return with_moves<void>(s, operator_name, journal::reason::deleted,
                          [&](const store::change_hooks& h) { return store::remove(s, code, &h); });
}

result settle(journal::db& d) {
  result settled = store::under_lock(d.site(), [&](const store::record_finder& find) { return journal::settle(d, journal_finder(find)); });
  // No data file: nothing to settle against.
  if (settled.what == cause::not_found) return {};
  return settled;
}

}  // namespace till
