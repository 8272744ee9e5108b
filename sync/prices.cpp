/*
 * Brings one outlet's prices in line with the list in the central database. The newest version
 * number and the list are read there together, and the version is compared with the mark kept in
 * the journal. A newer list is checked row by row, handed whole to the till, and only then is the
 * mark moved forward. The outcome is filled in along the way, so its summary makes sense only
 * after a run that succeeded.
 */
#include "sync/prices.h"

#include <optional>
#include <vector>

#include "journal/journal.h"
#include "journal/sync_reads.h"
#include "store/record.h"
#include "text/fields.h"
#include "text/cells.h"

namespace chain {
namespace {

// Why a row of the list is no item here, or nothing.
std::optional<std::string> fault_of(const till::price& p) {
  if (auto why = text::code_fault(p.code)) return "code " + text::quoted(p.code) + ": " + *why;
  if (auto why = text::name_fault(p.name)) return "code " + text::quoted(p.code) + ": name: " + *why;
  // Both ends are allowed: a rate of 0 passes, and so does max_rate_cents itself.
  if (p.rate < 0 || p.rate > store::max_rate_cents)
    return "code " + text::quoted(p.code) + ": rate " + std::to_string(p.rate) + " is out of range";
  return std::nullopt;
}

}  // namespace

std::string summary(const prices_outcome& p) {
  if (p.version == 0) return "no price list";
  std::string head = "price list version " + std::to_string(p.version);
  if (p.applied_before) return head + " is applied already";
  return head + ": " + std::to_string(p.applied.changed) + " changed, " + std::to_string(p.applied.added) + " added";
}

result<> apply_prices(journal::db& d, link& l, std::string_view outlet, std::string_view operator_name,
                    prices_outcome& out) {
  out = {};
  if (result<> r = check_schema(l); !r.done()) return r;
  store::result<journal::sync_mark> applied = journal::read_mark(d, journal::sync_kind::prices);
  if (!applied) return fault(cause::journal, applied.message);
  // The list and its version from one snapshot.
  const std::vector<std::optional<std::string>> here = {std::string(outlet)};
  const std::string unread = "the price list cannot be read";
  // Under the default isolation each SELECT sees its own snapshot, so a version 5 committed
  // between the two could be applied but marked as 4.
  if (result<> begun = l.exec("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY"); !begun)
    return failed(unread, begun.fault());
  result<rows> version = l.query("SELECT coalesce(max(version), 0) FROM prices WHERE outlet IS NULL OR outlet = $1", here);
  if (!version) return failed(unread, version.fault());
  // DISTINCT ON keeps the first row of each code, and false sorts before true, so the outlet's own
  // row comes first: its version 3 beats a shared version 5. Version decides only between rows of
  // the same kind.
  result<rows> listed = l.query(
      "SELECT DISTINCT ON (code) code, name, rate FROM prices WHERE outlet IS NULL OR outlet = $1 "
      "ORDER BY code, outlet IS NULL, version DESC",
      here);
  if (!listed) return failed(unread, listed.fault());
  if (result<> committed = l.exec("COMMIT"); !committed) return failed(unread, committed.fault());
  const PGresult* list = listed->get();
  out.version = std::stoll(pq().get_value(version->get(), 0, 0));
  if (out.version == 0) return {};
  if (out.version <= applied->last) {
    out.applied_before = true;
    return {};
  }
  std::vector<till::price> prices;
  for (int i = 0; i < pq().ntuples(list); ++i) {
    prices.push_back({bytes_of(list, i, 0), bytes_of(list, i, 1),
                      std::stoll(pq().get_value(list, i, 2))});
    // The till is called after this loop, so a bad last row still leaves every price as it was.
    if (auto why = fault_of(prices.back()))
      return fault(cause::refused, "price list version " + std::to_string(out.version) + " is not applied: " + *why);
  }
  store::result<till::prices_applied> r = till::apply_prices(d, operator_name, prices, out.version);
  if (!r) return fault(cause::journal, r.message);
  out.applied = *r;
  // Applied again after a crash here, it changes nothing.
  store::result<> kept = journal::advance_marks(d, {{journal::sync_kind::prices, out.version}}, journal::now(d.site()));
  if (!kept) return fault(cause::journal, kept.message);
  return {};
}

}  // namespace chain
