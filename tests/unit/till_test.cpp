// The till's one result per change: each cause named once, whatever part of
// the two files stopped it, and nothing changed unless it is done.
#include <cmath>
#include <filesystem>
#include <functional>
#include <string>

#include "tests/unit/journal_support.h"
#include "till/till.h"

namespace cafe_test {
namespace {

class till_test : public journal_test {};

TEST_F(till_test, each_change_names_the_one_cause_it_was_not_done) {
  struct a_case {
    const char* what;
    std::function<void()> make;
    std::function<till::result()> change;
    till::cause expected;
  };
  // Only the cause and the message count here, not the record a change gives.
  const auto plain = [](const auto& r) -> till::result {
    if (r) return {};
    return r.fault();
  };
  const auto sell = [&](std::string code, int quantity) {
    return [&, code, quantity] { return plain(till::bill(counter_till).sell(code, quantity)); };
  };
  const auto keep = [&](store::record r) { return r; };
  const a_case cases[] = {
      {"a sale", [&] {}, sell("T1", 2), till::cause::done},
      {"an unknown code", [&] {}, sell("X9", 1), till::cause::not_found},
      {"a stored rate that is no rate",
       [&] { write_data_file(site, {make_record("Bad", "B1", std::nanf(""), 5)}); }, sell("B1", 1), till::cause::no_rate},
      {"a stock that leaves the range", [&] {}, sell("T1", -store::max_quantity), till::cause::out_of_range},
      {"a journal that cannot be written",
       [&] { std::filesystem::create_directory(path(journal::journal_name)); }, sell("T1", 1), till::cause::journal_refused},
      {"a data file that cannot be read",
       [&] {
         std::filesystem::remove(path(store::data_name));
         std::filesystem::create_directory(path(store::data_name));
       },
       sell("T1", 1), till::cause::unreadable},
      {"a code taken", [&] {}, [&] { return counter_till.add(make_record("Tea", "T1", 1.f, 1)); }, till::cause::exists},
      {"an edit of a code gone", [&] {}, [&] { return plain(counter_till.edit("Z1", keep)); }, till::cause::not_found},
      {"a removal the journal refuses",
       [&] { std::filesystem::create_directory(path(journal::journal_name)); },
       [&] { return counter_till.remove("T1"); }, till::cause::journal_refused},
  };
  for (const a_case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& entry : std::filesystem::directory_iterator(dir)) std::filesystem::remove_all(entry.path());
    write_data_file(site, {make_record("Tea", "T1", 2.5f, 10)});
    c.make();
    const std::string before = std::filesystem::is_regular_file(path(store::data_name)) ? read_file(path(store::data_name)) : "";
    till::result r = c.change();
    EXPECT_EQ(r.what, c.expected);
    if (c.expected == till::cause::done) continue;
    EXPECT_FALSE(r.message.empty());
    if (std::filesystem::is_regular_file(path(store::data_name))) {
      EXPECT_EQ(read_file(path(store::data_name)), before) << "nothing written";
    }
  }
}

TEST_F(till_test, the_tills_one_journal_follows_a_sales_db_put_in_its_place_between_changes) {
  write_data_file(site, {make_record("Tea", "T1", 2.5f, 10)});
  ASSERT_TRUE(counter_till.add(make_record("Cake", "C1", 4.f, 3)));
  // The journal is moved away while the counter waits between changes: the next change records in the new one.
  for (const char* part : {"", "-wal", "-shm"}) std::filesystem::remove(path(journal::journal_name) + part);
  store::result<store::record> edited = counter_till.edit("C1", [](store::record r) {
    r.quantity = 5;
    return r;
  });
  ASSERT_TRUE(edited) << edited.message;
  EXPECT_EQ(stored(site, "SELECT count(*) FROM moves WHERE reason = 'edit' AND state = 'done'"), "1");
  // A bill under way stays in the journal it began in: its next line is refused, never split across two.
  till::bill sale(counter_till);
  ASSERT_TRUE(sale.sell("T1", 1));
  for (const char* part : {"", "-wal", "-shm"}) std::filesystem::remove(path(journal::journal_name) + part);
  EXPECT_EQ(sale.sell("T1", 1).what, till::cause::journal_refused);
  EXPECT_EQ(read_data_file(site)[0].quantity, 9) << "the refused line left the stock alone";
}

TEST_F(till_test, another_counters_open_bill_is_neither_settled_nor_swept_as_dead) {
  write_data_file(site, {make_record("Tea", "T1", 2.5f, 10), make_record("Cake", "C1", 4.f, 10)});
  // The first counter's bill: its second line written, its mark left for the bill's next line.
  till::bill first(counter_till);
  ASSERT_TRUE(first.sell("T1", 1));
  ASSERT_TRUE(first.sell("T1", 2));
  const std::string first_pending = "SELECT count(*) FROM moves WHERE state = 'pending' AND code = CAST('T1' AS BLOB)";
  ASSERT_EQ(stored(site, first_pending), "1");
  // A second counter, with its own journal connection and descriptors, bills another item and settles.
  till::till second_till{site, "other"};
  till::bill second(second_till);
  ASSERT_TRUE(second.sell("C1", 1));
  EXPECT_EQ(stored(site, first_pending), "1") << "the live counter's line is its own to mark";
  store::result<journal::db*> second_journal = second_till.journal();
  ASSERT_TRUE(second_journal) << second_journal.message;
  ASSERT_TRUE(till::settle(**second_journal));
  ASSERT_TRUE(journal::sweep_dead_bills(site));
  EXPECT_EQ(stored(site, "SELECT status FROM bills WHERE number = 1"), "open");
  ASSERT_EQ(second.end(), 2);
  // The first counter goes on: every line of its bill is there, and the bill is closed.
  ASSERT_TRUE(first.sell("T1", 3));
  ASSERT_EQ(first.end(), 1);
  EXPECT_EQ(stored(site, "SELECT status || ' ' || count(*) FROM bills b JOIN lines l ON l.bill = b.id WHERE number = 1"),
            "closed 3");
  EXPECT_EQ(stored(site, "SELECT count(*) FROM moves WHERE state = 'pending'"), "0");
  EXPECT_EQ(read_data_file(site)[0].quantity, 4);
}

TEST_F(till_test, each_change_of_stock_syncs_record_txt_before_its_movement_is_done) {
  write_data_file(site, {make_record("Tea", "T1", 2.5f, 10), make_record("Cake", "C1", 4.f, 5)});
  const std::string data = path(store::data_name);
  int syncs = 0;
  std::string pending_at_sync;  // the movements pending at each sync of record.txt
  faults.when = [&](store::file_step step, const std::string& p) {
    if (step == store::file_step::sync && p == data) {
      ++syncs;
      pending_at_sync += stored(site, "SELECT count(*) FROM moves WHERE state = 'pending'");
    }
    return false;
  };
  till::bill b(counter_till);
  struct a_case {
    const char* what;
    std::function<bool()> change;
  };
  const a_case cases[] = {
      {"a bill's first line", [&] { return b.sell("T1", 2).done(); }},
      {"a line after it", [&] { return b.sell("C1", 1).done(); }},
      {"a return on the bill", [&] { return b.sell("T1", -1).done(); }},
      {"an edit", [&] { return counter_till.edit("C1", [](store::record r) { r.quantity = 9; return r; }).done(); }},
  };
  for (const a_case& c : cases) {
    SCOPED_TRACE(c.what);
    syncs = 0;
    pending_at_sync.clear();
    ASSERT_TRUE(c.change());
    EXPECT_EQ(syncs, 1) << "the record is durable before the line is shown";
    EXPECT_NE(pending_at_sync.find_first_not_of('0'), std::string::npos) << "synced before it was marked done";
  }
  faults.when = {};
  b.end();
}

}  // namespace
}  // namespace cafe_test
