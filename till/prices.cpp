#include "till/prices.h"

#include <optional>
#include <string>
#include <unordered_map>

#include "journal/journal.h"
#include "store/items.h"

namespace till {
namespace {

// The list applied to the records as they stand, with one movement per record it changes.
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
      moves.push_back({journal::reason::prices, std::nullopt, journal_item(r)});
      ++out.added;
    } else if (store::encode(r) != store::encode(after[at->second])) {
      moves.push_back({journal::reason::prices, journal_item(after[at->second]), journal_item(r)});
      after[at->second] = r;
      ++out.changed;
    }
  }
  return after;
}

}  // namespace

store::result<prices_applied> apply_prices(journal::db& d, std::string_view operator_name,
                                           const std::vector<price>& list, std::int64_t version) {
  const store::site& s = d.site();
  prices_applied out;
  std::vector<journal::move> moves;
  store::result<std::vector<store::record>> read = store::read_all(s);
  if (!read) return read.fault();
  // Nothing to change: the data file is not written at all.
  priced(*read, list, moves, out);
  if (moves.empty()) return out;
  std::optional<journal::pending> p;
  store::result<> replaced = store::replace_all(
      s,
      // Made again from the records under the exclusive lock, whatever a counter changed meanwhile.
      [&](const std::vector<store::record>& now) -> store::result<std::vector<store::record>> {
        return priced(now, list, moves, out);
      },
      [&](const std::vector<store::record>& before, const std::vector<store::record>&) -> store::result<> {
        // What a writer that died half way left is settled in the same transaction.
        store::result<journal::pending> recorded =
            journal::begin_change(d, operator_name, moves, journal_finder(s, store::finder_over(before)));
        if (!recorded) return recorded.fault();
        p = *recorded;
        if (p->log) p->log->detail = "price list version " + std::to_string(version) + ": " + p->log->detail;
        return {};
      },
      [&](const std::vector<store::record>&, const std::vector<store::record>&) { return journal::finish_change(d, *p); });
  // The file is as it was; should this fail too, the next settling drops the movements.
  if (!replaced && p) (void)journal::drop_change(d, *p);
  if (!replaced) return replaced.fault();
  return out;
}

}  // namespace till
