#include "till/prices.h"

#include <optional>
#include <string>
#include <unordered_map>

#include "journal/journal.h"
#include "store/items.h"

namespace till {
namespace {

// The list applied to the records as they stand under the lock, with one movement per record it changes.
std::vector<store::record> priced(const std::vector<store::record>& now, const std::vector<price>& list,
                                  std::vector<journal::move>& moves, prices_applied& out) {
  std::vector<store::record> after = now;
  // The first record of a code is the one every lookup finds.
  std::unordered_map<std::string, std::size_t> first;
  for (std::size_t i = 0; i < after.size(); ++i) first.try_emplace(std::string(store::code_of(after[i])), i);
  moves.clear();
  out = {};
  for (const price& p : list) {
    store::record r{};
    auto at = first.find(p.code);
    if (at != first.end()) r = after[at->second];
    else store::set_field(r.code, p.code);
    store::set_field(r.name, p.name);
    r.rate = store::rate_from_cents(p.rate);
    if (at == first.end()) {
      after.push_back(r);
      moves.push_back({journal::reason::prices, std::nullopt, r});
      ++out.added;
    } else if (store::encode(r) != store::encode(after[at->second])) {
      moves.push_back({journal::reason::prices, after[at->second], r});
      after[at->second] = r;
      ++out.changed;
    }
  }
  return after;
}

}  // namespace

result apply_prices(const store::site& s, std::string_view operator_name, const std::vector<price>& list,
                    prices_applied& out) {
  std::optional<journal::db> d;
  std::optional<journal::pending> p;
  std::vector<journal::move> moves;
  std::string error;
  store::outcome outcome = store::replace_all(
      s,
      [&](const std::vector<store::record>& now) -> std::optional<std::vector<store::record>> {
        std::vector<store::record> after = priced(now, list, moves, out);
        // Nothing to change: the data file is not written at all.
        if (moves.empty()) return std::nullopt;
        return after;
      },
      [&](const std::vector<store::record>& before, const std::vector<store::record>&) {
        // What a writer that died half way left is settled in the same transaction.
        d = journal::open_for_write(s, error);
        if (d) p = journal::begin_change(*d, operator_name, moves, store::finder_over(before));
        if (d && !p) error = d->error();
        return p.has_value();
      },
      [&](const std::vector<store::record>&, const std::vector<store::record>&) {
        if (!journal::finish_change(*d, *p)) error = d->error();
        return error.empty();
      });
  if (outcome == store::outcome::refused && moves.empty() && !p) return {cause::done, {}};
  // The file is as it was; should this fail too, the next settling drops the movements.
  if (outcome != store::outcome::done && p) journal::drop_change(*d, *p);
  switch (outcome) {
    case store::outcome::done: return {cause::done, {}};
    case store::outcome::unreadable: return {cause::unreadable, store::data_name + ": cannot be read"};
    case store::outcome::refused:
      return {cause::journal_refused, error.empty() ? journal::journal_name + ": cannot be written" : error};
    default: return {cause::not_saved, store::data_name + ": not saved"};
  }
}

}  // namespace till
