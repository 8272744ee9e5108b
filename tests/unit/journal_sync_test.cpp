// What cafe-sync reads of the journal: a batch holds only finished rows, the
// first unfinished one bounds the mark, and a mark never goes down.
#include <sqlite3.h>

#include <optional>
#include <vector>

#include "journal/internal.h"
#include "journal/journal.h"
#include "journal/sync_reads.h"
#include "tests/unit/journal_support.h"

namespace cafe_test {
namespace {

class journal_sync_test : public journal_test {
 protected:
  store::record tea = make_record("Tea", "T1", 2.5f, 100);
};

std::vector<std::int64_t> numbers_of(const std::vector<journal::bill_record>& bills) {
  std::vector<std::int64_t> out;
  for (const journal::bill_record& b : bills) out.push_back(b.number);
  return out;
}

TEST_F(journal_sync_test, a_batch_skips_the_bills_not_finished_and_names_the_first) {
  whole_bill(site, tea, {1, 2});
  journal::db d = writer(site);
  // Bill 2 is still being taken here; bill 3 ended with a line a dead writer left pending.
  journal::bill_writer open("user");
  ASSERT_TRUE(bill_line(open, d, tea, 1));
  whole_bill(site, tea, {3});
  whole_bill(site, tea, {4});
  ASSERT_TRUE(journal::detail::connection_of(d).exec(
      "UPDATE moves SET state = 'pending' WHERE bill = (SELECT id FROM bills WHERE number = 3)"));

  std::vector<journal::bill_record> bills;
  store::result<journal::batch_end> read = journal::bills_after(d, 0, 3, bills);
  ASSERT_TRUE(read) << read.message;
  journal::batch_end end = *read;
  EXPECT_EQ(numbers_of(bills), std::vector<std::int64_t>{1});
  EXPECT_EQ(bills[0].line_count, 2);
  EXPECT_EQ(bills[0].total, 750);
  EXPECT_EQ(end.unfinished, 2);  // the first of them
  EXPECT_EQ(end.next, 3);
  EXPECT_TRUE(end.more);
  read = journal::bills_after(d, end.next, 3, bills);
  ASSERT_TRUE(read);
  end = *read;
  EXPECT_EQ(numbers_of(bills), std::vector<std::int64_t>{4});
  EXPECT_EQ(end.unfinished, std::nullopt);
  EXPECT_FALSE(end.more);

  // The pending movement is no row to send either.
  std::vector<journal::sync_move> moves;
  read = journal::moves_after(d, 0, 100, moves);
  ASSERT_TRUE(read);
  end = *read;
  ASSERT_TRUE(end.unfinished);
  for (const journal::sync_move& m : moves) EXPECT_NE(m.id, *end.unfinished);
  EXPECT_EQ(moves.size(), 4u);
}

TEST_F(journal_sync_test, a_bill_ended_while_a_batch_is_read_is_read_ended_never_interrupted) {
  journal::db d = writer(site);
  journal::db counter = writer(site);
  journal::bill_writer open("user");
  ASSERT_TRUE(bill_line(open, counter, tea, 1));
  // The counter ends the bill, and gives its lock back, once the batch's reading has begun.
  struct ending {
    journal::bill_writer& bill;
    journal::db& d;
    bool done = false;
  } closing{open, counter};
  auto end_bill = [](void* p) {
    auto* e = static_cast<ending*>(p);
    if (!e->done) e->done = static_cast<bool>(e->bill.end(e->d));
    return 0;
  };
  sqlite3* reading = journal::detail::connection_of(d).handle();
  sqlite3_progress_handler(reading, 1, end_bill, &closing);
  std::vector<journal::bill_record> bills;
  store::result<journal::batch_end> read = journal::bills_after(d, 0, 10, bills);
  sqlite3_progress_handler(reading, 0, nullptr, nullptr);
  ASSERT_TRUE(closing.done);
  ASSERT_TRUE(read) << read.message;
  ASSERT_EQ(bills.size(), 1u);
  EXPECT_EQ(bills[0].status, journal::bill_status::closed);
  EXPECT_NE(bills[0].closed, "");
}

TEST_F(journal_sync_test, a_mark_goes_up_only_and_is_stamped_whenever_confirmed) {
  journal::db d = writer(site);
  ASSERT_TRUE(journal::advance_marks(d, {{journal::sync_kind::bills, 7}}, "2026-12-25T10:00:00+05:45"));
  ASSERT_TRUE(journal::advance_marks(d, {{journal::sync_kind::bills, 5}}, "2026-12-25T11:00:00+05:45"));
  store::result<journal::sync_mark> mark = journal::read_mark(d, journal::sync_kind::bills);
  ASSERT_TRUE(mark);
  EXPECT_EQ(mark->last, 7);
  EXPECT_EQ(mark->at, "2026-12-25T11:00:00+05:45");
  mark = journal::read_mark(d, journal::sync_kind::closes);
  ASSERT_TRUE(mark);
  EXPECT_EQ(mark->last, 0);
  EXPECT_EQ(mark->at, "");
}

TEST_F(journal_sync_test, a_bill_sent_waits_again_with_every_change_until_sent_as_it_is) {
  whole_bill(site, tea, {1});
  journal::db d = writer(site);
  journal::bill_writer going_on("user");
  ASSERT_TRUE(bill_line(going_on, d, tea, 2));
  // As a sweep that took it for dead would.
  ASSERT_TRUE(journal::detail::connection_of(d).exec("UPDATE bills SET status = 'interrupted' WHERE number = 2"));
  // What a push would send, and how many bills the status says wait.
  const auto to_send = [&] {
    std::vector<journal::bill_record> bills;
    store::result<journal::batch_end> read = journal::bills_after(d, 0, 100, bills);
    EXPECT_TRUE(read) << read.message;
    return bills;
  };
  const auto waiting = [&] {
    store::result<journal::backlog> counted = journal::waiting(d, journal::sync_kind::bills, 0);
    EXPECT_TRUE(counted) << counted.message;
    return counted ? counted->rows : -1;
  };
  std::vector<journal::bill_record> sent = to_send();
  ASSERT_EQ(numbers_of(sent), (std::vector<std::int64_t>{1, 2}));
  EXPECT_EQ(waiting(), 2);
  ASSERT_TRUE(journal::record_pushed(d, {{1, sent[0].revision}, {2, sent[1].revision}}));
  EXPECT_TRUE(to_send().empty());
  EXPECT_EQ(waiting(), 0);

  // Its counter goes on: a line more waits, and is sent once the bill has marked it.
  ASSERT_TRUE(bill_line(going_on, d, tea, 3));
  EXPECT_EQ(waiting(), 1);
  EXPECT_TRUE(to_send().empty()) << "a bill with a line pending is not finished";
  ASSERT_TRUE(going_on.end(d));
  std::vector<journal::bill_record> again = to_send();
  ASSERT_EQ(numbers_of(again), std::vector<std::int64_t>{2});
  EXPECT_EQ(again[0].status, journal::bill_status::closed);
  EXPECT_EQ(again[0].line_count, 2);
  EXPECT_EQ(again[0].total, 1250);
  // Confirmed as it was before, it still waits; as it was read, no more.
  ASSERT_TRUE(journal::record_pushed(d, {{2, sent[1].revision}}));
  EXPECT_EQ(waiting(), 1);
  ASSERT_TRUE(journal::record_pushed(d, {{2, again[0].revision}}));
  EXPECT_EQ(waiting(), 0);
  EXPECT_TRUE(to_send().empty());
}

}  // namespace
}  // namespace cafe_test
