#pragma once
// The journal's reports read from the central database: each outlet's bills,
// open period, closes and movements, as far as they were pushed, in the
// journal's own records so that the reports print them as they print sales.db's.
// A read that fails gives the link's failure in libpq's words.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "journal/journal.h"
#include "journal/owner.h"
#include "store/record.h"
#include "sync/central.h"

namespace chain {

// The outlets the central database holds, by code; only that one when given.
result<> outlets(link& l, const std::optional<std::string>& only, std::vector<std::string>& out);

// The outlet's bills opened from one instant up to another (seconds since the epoch; none for no bound), by number.
result<> list_bills(link& l, const std::string& outlet, std::optional<std::int64_t> from, std::optional<std::int64_t> to,
                    const std::function<void(const journal::bill_record&)>& each);
// The outlet's open period: the lines pushed that no close pushed holds, and
// their bills, by user and their payments by method; the credit notes' lines so held are its returns too.
result<> open_period(link& l, const std::string& outlet, journal::figures& out);
// Close number of the outlet, or its last when none is given.
result<> find_close(link& l, const std::string& outlet, std::optional<std::int64_t> number, journal::close_record& out,
                    bool& found);
// The outlet's closes by number: number, time, operator, bills and total.
result<> list_closes(link& l, const std::string& outlet, const std::function<void(const journal::close_record&)>& each);

// The outlet's items at or below level as its latest movement of each code
// left them (code, name and quantity; no rate), lowest first, then by code.
result<> low_items(link& l, const std::string& outlet, std::int64_t level, std::vector<store::record>& out);

// The outlet's movements by id; with a code, those of that code.
result<> list_moves(link& l, const std::string& outlet, const std::optional<std::string>& code,
                    const std::function<void(const journal::move_record&)>& each);

// What the owner's pages read, of one outlet or (none given) of all of them;
// times are seconds since the epoch, a period from one instant up to another.
// Each finished bill opened in the period: the instant and its total, oldest first.
result<> bill_totals(link& l, const std::optional<std::string>& outlet, std::int64_t from, std::int64_t to,
                     const std::function<void(std::int64_t opened, std::int64_t total)>& each);
// The items sold in the period, largest amount first, then by code; each under the name it was billed with last.
result<> items_sold(link& l, const std::optional<std::string>& outlet, std::int64_t from, std::int64_t to,
                    std::vector<journal::item_total>& out);
// One item's quantity and amount in each bill of the period that sold it, oldest first.
result<> item_sales(link& l, const std::optional<std::string>& outlet, const std::string& code, std::int64_t from,
                    std::int64_t to, const std::function<void(std::int64_t opened, std::int64_t quantity, std::int64_t amount)>& each);
// One outlet's movements of an item (or into its code) in the period, by id, each
// with the item it left as a record's bytes (code, name and quantity).
result<> item_moves(link& l, const std::string& outlet, const std::string& code, std::int64_t from, std::int64_t to,
                    const std::function<void(const journal::move_record&)>& each);
// The outlet's stock of the item after its last movement before from.
result<> level_before(link& l, const std::string& outlet, const std::string& code, std::int64_t from,
                      std::optional<std::int64_t>& out);
// What the period's bills were paid by: each method's payments and their sum, by method.
result<> payments_by_method(link& l, const std::optional<std::string>& outlet, std::int64_t from, std::int64_t to,
                            std::vector<journal::method_total>& out);
// The closes, the latest first, with their outlets.
result<> recent_closes(link& l, const std::optional<std::string>& outlet,
                       const std::function<void(const std::string& outlet, const journal::close_entry&)>& each);

// f's figures added to total's: the items by code, the users by name, the payments by method.
void add_figures(journal::figures& total, const journal::figures& f);

}  // namespace chain
