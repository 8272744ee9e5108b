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
  constexpr std::int64_t new_code = code_pairs::new_code;
  constexpr std::int64_t repeated = code_pairs::repeated;
  import_plan plan;
  // The index of the first record with each code, as the store's lookups find it.
  text::code_table at(std::max(now.size(), rows.size()));
  // Of each record now: whether it is the first with its code.
  std::vector<bool> first(now.size());
  for (std::size_t i = 0; i < now.size(); ++i)
    first[i] = at.try_emplace(store::code_of(now[i]), static_cast<std::int64_t>(i)).second;
  const auto records = static_cast<std::int64_t>(now.size());
  // The record a row meets, or new_code; a code no record has is entered for its
  // first row (past the records' indices), so that a second row with it is known.
  auto met_by = [&](const store::record& row, std::size_t j, bool& first_row) {
    auto [value, added] = at.try_emplace(store::code_of(row), records + static_cast<std::int64_t>(j));
    first_row = added;
    return value < records ? value : new_code;
  };
  // Counts one row against the record it meets, and gives what the file keeps for it.
  auto counted = [&](const store::record& row, std::int64_t record) -> const store::record& {
    if (record == new_code) {
      ++plan.added;
      return row;
    }
    const store::record& old = now[static_cast<std::size_t>(record)];
    if (same_item(old, row)) {
      ++plan.unchanged;
      return old;
    }
    ++plan.updated;
    return row;
  };
  std::vector<std::int64_t>& was = plan.pairs.was;
  plan.pairs.gone.assign(now.size(), false);
  if (mode == import_mode::merge) {
    plan.after = now;
    was.reserve(now.size());
    for (std::size_t i = 0; i < now.size(); ++i) was.push_back(first[i] ? static_cast<std::int64_t>(i) : repeated);
    for (std::size_t j = 0; j < rows.size(); ++j) {
      bool first_row = false;
      const std::int64_t record = met_by(rows[j], j, first_row);
      const store::record& kept = counted(rows[j], record);
      if (record != new_code) {
        plan.after[static_cast<std::size_t>(record)] = kept;
        continue;
      }
      plan.after.push_back(kept);
      was.push_back(first_row ? new_code : repeated);
    }
    return plan;
  }
  plan.after.reserve(rows.size());
  was.reserve(rows.size());
  // Of each record now: whether a row has its code.
  std::vector<bool> met(now.size());
  for (std::size_t j = 0; j < rows.size(); ++j) {
    bool first_row = false;
    const std::int64_t record = met_by(rows[j], j, first_row);
    plan.after.push_back(counted(rows[j], record));
    if (record == new_code) {
      was.push_back(first_row ? new_code : repeated);
      continue;
    }
    was.push_back(met[static_cast<std::size_t>(record)] ? repeated : record);
    met[static_cast<std::size_t>(record)] = true;
  }
  for (std::size_t i = 0; i < now.size(); ++i) {
    plan.pairs.gone[i] = first[i] && !met[i];
    // A second record with a code (a file from elsewhere) goes even when the code stays.
    if (!met[i] || !first[i]) plan.removed.emplace_back(store::code_of(now[i]));
  }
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
                                        const plan_hook& before_write, const plan_hook& after_write,
                                        bool keep_previous) {
  store::result<std::vector<store::record>> read = store::read_all(s);
  if (!read) return read.fault();
  import_plan plan = plan_import(*read, rows, mode);
  // The store hands its hooks the file replaced and plan.after.
  auto with_plan = [&plan](const plan_hook& hook) -> store::whole_file_hook {
    if (!hook) return {};
    return [&plan, &hook](const std::vector<store::record>& before, const std::vector<store::record>&) {
      return hook(before, plan);
    };
  };
  store::result<> replaced = store::replace_all(
      s,
      [&](const std::vector<store::record>& now) -> store::result<std::vector<store::record>> {
        if (!same_records(now, *read)) plan = plan_import(now, rows, mode);
        return plan.after;
      },
      with_plan(before_write), with_plan(after_write), keep_previous);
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
  return each_import_move(before, after, pair_codes(before, after), put);
}

bool each_import_move(const std::vector<store::record>& before, const std::vector<store::record>& after,
                      const code_pairs& p, const std::function<bool(const journal::move&)>& put) {
  // One movement filled again for each, so that a million of them allocate nothing.
  journal::move m{journal::reason::import, std::nullopt, std::nullopt};
  auto put_move = [&](const store::record* b, const store::record* a) {
    for (auto [slot, r] : {std::pair{&m.before, b}, std::pair{&m.after, a}}) {
      if (!r) {
        slot->reset();
        continue;
      }
      if (!*slot) slot->emplace();
      fill_journal_item(**slot, *r);
    }
    return put(m);
  };
  for (std::size_t i = 0; i < after.size(); ++i) {
    const std::int64_t old = p.was[i];
    if (old == code_pairs::repeated) continue;
    if (old == code_pairs::new_code) {
      if (!put_move(nullptr, &after[i])) return false;
    } else if (const store::record& b = before[static_cast<std::size_t>(old)]; store::encode(b) != store::encode(after[i])) {
      if (!put_move(&b, &after[i])) return false;
    }
  }
  for (std::size_t i = 0; i < before.size(); ++i)
    if (p.gone[i] && !put_move(&before[i], nullptr)) return false;
  return true;
}

namespace {

// The codes the import drops, whose details go with their records.
std::vector<std::string> gone_codes(const std::vector<store::record>& before, const import_plan& plan) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < before.size(); ++i)
    if (plan.pairs.gone[i]) out.emplace_back(store::code_of(before[i]));
  return out;
}

}  // namespace

store::result<import_plan> import(const store::site& s, std::string_view operator_name,
                                  const std::vector<store::record>& rows, import_mode mode,
                                  journal::details_change details) {
  std::optional<journal::db> d;
  std::optional<journal::import_intent> intent;
  store::result<import_plan> out = import_items(
      s, rows, mode,
      [&](const std::vector<store::record>& before, const import_plan& plan) -> store::result<> {
        const std::vector<store::record>& after = plan.after;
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
      [&](const std::vector<store::record>& before, const import_plan& plan) -> store::result<> {
        if (intent) {
          // Made one at a time as they are recorded: an import of every item never holds them all.
          auto moves = [&](const std::function<bool(const journal::move&)>& put) {
            return each_import_move(before, plan.after, plan.pairs, put);
          };
          // Not recorded: the next settling makes them again from the kept file.
          details.gone = gone_codes(before, plan);
          if (store::result<> recorded = journal::finish_import(*d, *intent, moves, details); !recorded) return recorded;
          intent.reset();
        } else if (store::result<> recorded = journal::change_details(*d, details); !recorded) {
          return recorded;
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
