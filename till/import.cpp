#include "till/import.h"

#include <algorithm>
#include <bit>
#include <functional>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>

#include "store/file.h"
#include "text/cells.h"
#include "text/code_table.h"
#include "till/till.h"

namespace till {

namespace {

bool same_item(const store::record& a, const store::record& b) {
  return store::code_of(a) == store::code_of(b) && store::name_of(a) == store::name_of(b) &&
         std::bit_cast<std::uint32_t>(a.rate) == std::bit_cast<std::uint32_t>(b.rate) && a.quantity == b.quantity;
}

}  // namespace

import_plan plan_import(const std::vector<store::record>& now, const std::vector<store::record>& rows,
                        import_mode mode) {
  import_plan plan;
  // The index of the first record with each code, as the store's lookups find it.
  text::code_table at(now.size());
  // Of each record now: whether it is the first with its code.
  std::vector<bool> first(now.size());
  for (std::size_t i = 0; i < now.size(); ++i)
    first[i] = at.try_emplace(store::code_of(now[i]), static_cast<std::int64_t>(i)).second;
  // Counts one row against the record it meets, and gives what the file keeps for it.
  auto counted = [&](const store::record& row, std::optional<std::int64_t> found) -> const store::record& {
    if (!found) {
      ++plan.added;
      return row;
    }
    const store::record& old = now[static_cast<std::size_t>(*found)];
    if (same_item(old, row)) {
      ++plan.unchanged;
      return old;
    }
    ++plan.updated;
    return row;
  };
  if (mode == import_mode::merge) {
    plan.after = now;
    for (const store::record& row : rows) {
      std::optional<std::int64_t> found = at.find(store::code_of(row));
      const store::record& kept = counted(row, found);
      if (!found) plan.after.push_back(kept);
      else plan.after[static_cast<std::size_t>(*found)] = kept;
    }
    return plan;
  }
  plan.after.reserve(rows.size());
  // Of each record now: whether a row has its code.
  std::vector<bool> met(now.size());
  for (const store::record& row : rows) {
    std::optional<std::int64_t> found = at.find(store::code_of(row));
    plan.after.push_back(counted(row, found));
    if (found) met[static_cast<std::size_t>(*found)] = true;
  }
  // A second record with a code (a file from elsewhere) goes even when the code stays.
  for (std::size_t i = 0; i < now.size(); ++i)
    if (!met[i] || !first[i]) plan.removed.emplace_back(store::code_of(now[i]));
  return plan;
}

std::string summary(const import_plan& plan) {
  std::string out = std::to_string(plan.added) + " added, " + std::to_string(plan.updated) + " updated, " +
                    std::to_string(plan.unchanged) + " unchanged";
  if (!plan.removed.empty()) {
    out += ", " + std::to_string(plan.removed.size()) + " removed:";
    for (std::size_t i = 0; i < plan.removed.size(); ++i) out += (i ? ", " : " ") + text::quoted(plan.removed[i]);
  }
  return out;
}

namespace {

bool same_records(const std::vector<store::record>& a, const std::vector<store::record>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](const store::record& x, const store::record& y) { return store::encode(x) == store::encode(y); });
}

}  // namespace

// Plans from the data file as read under its shared lock, so that a counter
// waits only for the rewrite; under the exclusive lock a file changed since
// is planned again.
store::result<import_plan> import_items(const store::site& s, const std::vector<store::record>& rows, import_mode mode,
                                        const store::whole_file_hook& before_write,
                                        const store::whole_file_hook& after_write, bool keep_previous) {
  store::result<std::vector<store::record>> read = store::read_all(s);
  if (!read) return read.fault();
  import_plan plan = plan_import(*read, rows, mode);
  store::result<> replaced = store::replace_all(
      s,
      [&](const std::vector<store::record>& now) -> store::result<std::vector<store::record>> {
        if (!same_records(now, *read)) plan = plan_import(now, rows, mode);
        return plan.after;
      },
      before_write, after_write, keep_previous);
  if (!replaced) return replaced.fault();
  return plan;
}

namespace {

// A code's key and its record's index in the file.
using keyed = std::pair<std::uint64_t, std::size_t>;

std::vector<keyed> by_code(const std::vector<store::record>& records) {
  std::vector<keyed> out(records.size());
  for (std::size_t i = 0; i < records.size(); ++i) out[i] = {text::code_key(store::code_of(records[i])), i};
  std::sort(out.begin(), out.end());
  return out;
}

// What became of each code between two files, found by sorting both by code:
// a sort walks memory in order, where a lookup per record misses the cache.
struct code_pairs {
  static constexpr std::int64_t new_code = -1;
  static constexpr std::int64_t repeated = -2;
  // For each record of after: the first record of before with its code, new_code, or repeated after its first.
  std::vector<std::int64_t> was;
  // For each record of before: it is the first with its code, and after has none.
  std::vector<bool> gone;
};

code_pairs pair_codes(const std::vector<store::record>& before, const std::vector<store::record>& after) {
  code_pairs p{std::vector<std::int64_t>(after.size(), code_pairs::repeated), std::vector<bool>(before.size())};
  const std::vector<keyed> b = by_code(before);
  const std::vector<keyed> a = by_code(after);
  // Steps k past every record of the code it is at.
  auto past_code = [](const std::vector<keyed>& v, std::size_t& k) {
    const std::uint64_t key = v[k].first;
    while (k < v.size() && v[k].first == key) ++k;
  };
  std::size_t i = 0;
  std::size_t j = 0;
  // One code at a time, in key order; its first record in each file leads its group.
  while (i < b.size() || j < a.size()) {
    if (j == a.size() || (i < b.size() && b[i].first < a[j].first)) {
      p.gone[b[i].second] = true;
      past_code(b, i);
      continue;
    }
    const bool kept = i < b.size() && b[i].first == a[j].first;
    p.was[a[j].second] = kept ? static_cast<std::int64_t>(b[i].second) : code_pairs::new_code;
    if (kept) past_code(b, i);
    past_code(a, j);
  }
  return p;
}

}  // namespace

bool each_import_move(const std::vector<store::record>& before, const std::vector<store::record>& after,
                      const std::function<bool(const journal::move&)>& put) {
  const code_pairs p = pair_codes(before, after);
  for (std::size_t i = 0; i < after.size(); ++i) {
    const std::int64_t old = p.was[i];
    if (old == code_pairs::repeated) continue;
    if (old == code_pairs::new_code) {
      if (!put({journal::reason::import, std::nullopt, journal_item(after[i])})) return false;
    } else if (const store::record& b = before[static_cast<std::size_t>(old)]; store::encode(b) != store::encode(after[i])) {
      if (!put({journal::reason::import, journal_item(b), journal_item(after[i])})) return false;
    }
  }
  for (std::size_t i = 0; i < before.size(); ++i)
    if (p.gone[i] && !put({journal::reason::import, journal_item(before[i]), std::nullopt})) return false;
  return true;
}

store::result<import_plan> import(const store::site& s, std::string_view operator_name,
                                  const std::vector<store::record>& rows, import_mode mode) {
  std::optional<journal::db> d;
  std::optional<journal::import_intent> intent;
  store::result<import_plan> out = import_items(
      s, rows, mode,
      [&](const std::vector<store::record>& before, const std::vector<store::record>& after) -> store::result<> {
        store::result<journal::db> opened = journal::open_for_write(s);
        if (!opened) return opened.fault();
        d = std::move(*opened);
        journal::finder find = journal_finder(s, store::finder_over(before));
        // A file written again byte for byte moves nothing: no intent, only what a dead writer left is settled.
        if (same_records(before, after)) return journal::settle(*d, find);
        const std::int64_t size = static_cast<std::int64_t>(after.size() * store::record_size);
        const std::int64_t digest = store::digest_of(after);
        // What a writer that died half way left is settled in the same transaction.
        store::result<journal::import_intent> recorded = journal::begin_import(*d, operator_name, size, digest, find);
        if (!recorded) return recorded.fault();
        intent = *recorded;
        return {};
      },
      [&](const std::vector<store::record>& before, const std::vector<store::record>& after) -> store::result<> {
        if (intent) {
          // Made one at a time as they are recorded: an import of every item never holds them all.
          auto moves = [&](const std::function<bool(const journal::move&)>& put) {
            return each_import_move(before, after, put);
          };
          // Not recorded: the next settling makes them again from the kept file.
          if (store::result<> recorded = journal::finish_import(*d, *intent, moves); !recorded) return recorded;
          intent.reset();
        }
        // Also when written again byte for byte. Still under the lock, so that no later import's kept file is taken for this one's.
        (void)store::remove_file(s, s.path(store::previous_name));
        return {};
      },
      true);
  // The file is as it was; should this fail too, the next settling drops the intent.
  if (!out && intent) (void)journal::drop_import(*d, *intent);
  return out;
}

store::result<std::optional<journal::move_source>> import_again(const store::site& s,
                                                                const journal::import_intent& intent) {
  store::result<store::file_records> now = store::read_unlocked(s, store::data_name);
  if (!now && now.what != store::cause::not_found) return now.fault();
  using replay = std::optional<journal::move_source>;
  if (!now || now->size != intent.size || now->digest != intent.digest) return replay();
  store::result<store::file_records> before = store::read_unlocked(s, store::previous_name);
  if (!before)
    return store::failure{before.what, before.message + ", which an import that stopped half way needs to be settled"};
  return replay([before = std::move(before->records), after = std::move(now->records)](
                    const std::function<bool(const journal::move&)>& put) { return each_import_move(before, after, put); });
}

}  // namespace till
