#pragma once
// Test support for the sales journal: a scratch directory with a fixed clock,
// bills made line by line, and the stored state read back with plain SQL.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "journal/journal.h"
#include "tests/unit/support.h"

namespace cafe_test {

class journal_test : public screen_test {
 protected:
  void SetUp() override;
  void TearDown() override;
};

// The site's sales.db opened for writing; the test fails when it cannot be.
journal::db writer(const store::site& s);
journal::db reader(const store::site& s);

// Bill n with its lines, read back; the test fails when there is none.
journal::bill_record bill_number(const store::site& s, std::int64_t n);

// Every bill list_bills hands over, and every movement list_moves does; the test fails when either fails.
std::vector<journal::bill_record> bills_of(journal::db& d, std::optional<std::int64_t> from = {},
                                           std::optional<std::int64_t> to = {});
std::vector<journal::move_record> moves_of(journal::db& d, const std::optional<std::string>& code = std::nullopt);

// Bills one line of item (lowering its stock) with pending and done steps; false when refused.
bool bill_line(journal::bill_writer& bill, journal::db& d, store::record& item, int quantity);
// A whole bill of these quantities of item, ended; its number.
std::int64_t whole_bill(const store::site& s, store::record& item, std::initializer_list<int> quantities, const std::string& who = "user");

// Settles what writers left pending as a change under record.txt's lock
// would, record.txt holding these records.
void settle_against(const store::site& s, const std::vector<store::record>& records);

// The first column of the first row of sql on the site's sales.db, as text ("" for none or NULL).
std::string stored(const store::site& s, const std::string& sql);
// The same of the database file at path, opened by itself; "(none)" when it has no such row or table.
std::string stored_in(const std::string& path, const std::string& sql);

// Runs body in a child process and waits for it; its exit status (128 + signal when killed).
int in_child(const std::function<void()>& body);

}  // namespace cafe_test
