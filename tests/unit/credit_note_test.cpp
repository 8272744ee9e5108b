// Credit notes: at most what an invoice sold less earlier notes is taken
// back, the stock goes up with a return movement naming the note, the notes
// have their own series, X counts them as returns, and a note is finished (and
// only then read for the head office) once its writer ends it or is gone.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <sqlite3.h>
#include <unistd.h>

#include "journal/internal.h"
#include "journal/sync_reads.h"
#include "receipt/receipt.h"
#include "store/items.h"
#include "tests/unit/journal_support.h"
#include "text/zone.h"
#include "till/till.h"

namespace cafe_test {
namespace {

class credit_note_test : public journal_test {
 protected:
  journal::invoicing main_outlet{"MAIN", text::load_zone("Asia/Kathmandu").value_or(text::zone{}), 1300};

  void SetUp() override {
    journal_test::SetUp();
    write_data_file(site, {make_record("Tea", "T1", 2.5f, 100), make_record("Cake", "C1", 4.f, 50)});
  }

  std::int64_t stock_of(const std::string& code) {
    store::result<store::record> r = store::find(site, code);
    EXPECT_TRUE(r) << code;
    return r ? r->quantity : -1;
  }

  // An invoice sold through the till: 5 tea, then 1 taken off again, and 2 cake.
  std::int64_t sold() {
    till::till t(site, "user", main_outlet);
    till::bill b(t);
    EXPECT_TRUE(b.sell("T1", 5) && b.sell("T1", -1) && b.sell("C1", 2));
    return b.end().value_or(0);
  }

  store::result<std::int64_t> take_back(std::int64_t bill, std::vector<till::taken_back> items) {
    till::till t(site, "owner", main_outlet);
    return till::credit_note(t, main_outlet, bill, items, "cold");
  }
};

TEST_F(credit_note_test, an_item_of_a_discounted_invoice_comes_back_at_what_the_buyer_paid_for_it) {
  std::int64_t bill = 0;
  {
    till::till t(site, "user", main_outlet);
    till::bill b(t);
    ASSERT_TRUE(b.sell("T1", 5) && b.sell("C1", 1));
    ASSERT_TRUE(b.discount(15));  // 16.50 less 2.48
    bill = b.end().value_or(0);
  }
  store::result<std::int64_t> id = take_back(bill, {{"T1", 2}, {"C1", 1}});
  ASSERT_TRUE(id) << id.message;
  journal::db d = reader(site);
  store::result<journal::credit_record> note = journal::find_credit_note(d, *id);
  ASSERT_TRUE(note);
  // Each unit less its discount, rounded as the bill's is: 2.50 less 0.375 up to 0.38; 4.00 less 0.60.
  EXPECT_EQ(note->total, 2 * 212 + 340);
  EXPECT_EQ(stock_of("T1"), 97) << "the stock comes back whole";
}

TEST_F(credit_note_test, takes_back_at_most_what_the_invoice_sold_less_earlier_notes) {
  std::int64_t bill = sold();
  ASSERT_EQ(stock_of("T1"), 96);
  struct one_case {
    std::vector<till::taken_back> items;
    store::cause what;
  };
  const std::vector<one_case> refused = {
      {{{"T1", 5}}, store::cause::out_of_range},              // 5 billed, 1 corrected: 4 sold
      {{{"T1", 3}, {"T1", 2}}, store::cause::out_of_range},   // one code twice counts once
      {{{"C1", 1}, {"T1", 9}}, store::cause::out_of_range},   // nothing moves when any line is too much
      {{{"X9", 1}}, store::cause::not_found},
  };
  for (const one_case& c : refused) EXPECT_EQ(take_back(bill, c.items).what, c.what);
  EXPECT_EQ(take_back(bill + 1, {{"T1", 1}}).what, store::cause::not_found) << "no such invoice";
  EXPECT_EQ(stock_of("T1"), 96);
  EXPECT_EQ(stock_of("C1"), 48);

  store::result<std::int64_t> first = take_back(bill, {{"T1", 3}, {"C1", 2}});
  ASSERT_TRUE(first) << first.message;
  EXPECT_EQ(stock_of("T1"), 99);
  EXPECT_EQ(stock_of("C1"), 50);
  EXPECT_EQ(take_back(bill, {{"T1", 2}}).what, store::cause::out_of_range) << "1 tea is left to take back";
  store::result<std::int64_t> second = take_back(bill, {{"T1", 1}});
  ASSERT_TRUE(second);
  EXPECT_EQ(take_back(bill, {{"C1", 1}}).what, store::cause::out_of_range);

  journal::db d = reader(site);
  store::result<journal::credit_record> note = journal::find_credit_note(d, *first);
  ASSERT_TRUE(note);
  EXPECT_EQ(note->serial, 1);
  EXPECT_EQ(note->bill, bill);
  EXPECT_EQ(note->reason, "cold");
  EXPECT_EQ(note->total, 3 * 250 + 2 * 400);
  EXPECT_EQ(journal::find_credit_note(d, *second)->serial, 2) << "the notes' own series, without a gap";
  // Each line's stock went back up in a return movement that names its note.
  std::vector<journal::move_record> moves = moves_of(d, std::string("C1"));
  ASSERT_FALSE(moves.empty());
  EXPECT_EQ(moves.back().why, journal::reason::returned);
  EXPECT_EQ(moves.back().before, 48);
  EXPECT_EQ(moves.back().after, 50);
  EXPECT_EQ(moves.back().credit_note, "MAIN-2083/84-CN-1");
}

TEST_F(credit_note_test, the_series_starts_again_at_the_fiscal_years_end_by_the_shops_clock) {
  // 23:55 and 00:05 in Kathmandu: 2083-03-32 BS, the last day of 2082/83, and 2083-04-01 BS.
  std::time_t at = static_cast<std::time_t>(text::days_of({2026, 7, 16}) * 86400 + 18 * 3600 + 10 * 60);
  site.clock = [&] { return at; };
  const std::int64_t bill = sold();
  store::result<std::int64_t> first = take_back(bill, {{"T1", 1}});
  store::result<std::int64_t> second = take_back(bill, {{"T1", 1}});
  at += 10 * 60;
  store::result<std::int64_t> third = take_back(bill, {{"T1", 1}});
  store::result<std::int64_t> fourth = take_back(bill, {{"C1", 1}});
  ASSERT_TRUE(first && second && third && fourth);
  struct want {
    std::int64_t note;
    int fiscal_year;
    std::int64_t serial;
  };
  journal::db d = reader(site);
  for (want w : {want{*first, 2082, 1}, want{*second, 2082, 2}, want{*third, 2083, 1}, want{*fourth, 2083, 2}}) {
    store::result<journal::credit_record> note = journal::find_credit_note(d, w.note);
    ASSERT_TRUE(note) << note.message;
    EXPECT_EQ(note->outlet, "MAIN");
    EXPECT_EQ(note->fiscal_year, w.fiscal_year) << "note " << w.note;
    EXPECT_EQ(note->serial, w.serial) << "note " << w.note;
    EXPECT_EQ(note->original.fiscal_year, 2082) << "a note names its invoice in the invoice's own year";
  }
  std::vector<journal::move_record> moves = moves_of(d, std::string("C1"));
  ASSERT_FALSE(moves.empty());
  EXPECT_EQ(moves.back().credit_note, "MAIN-2083/84-CN-2");
}

TEST_F(credit_note_test, a_clock_behind_the_last_invoice_or_note_makes_no_note_and_moves_no_stock) {
  // The invoice at 00:01 in Kathmandu on the first day of 2083/84.
  const std::time_t issued = static_cast<std::time_t>(text::days_of({2026, 7, 16}) * 86400 + 18 * 3600 + 16 * 60);
  std::time_t at = issued;
  site.clock = [&] { return at; };
  const std::int64_t bill = sold();
  struct a_case {
    const char* what;
    std::time_t clock;
    store::cause expected;
  };
  const a_case cases[] = {
      {"an hour slow", issued - 3600, store::cause::clock_behind},
      {"two minutes slow, in the fiscal year before", issued - 120, store::cause::clock_behind},
      {"a minute slow, in the same year", issued - 60, store::cause::done},
      {"an hour on", issued + 3600, store::cause::done},
      {"fifty minutes behind that note", issued + 600, store::cause::clock_behind},
      {"right again", issued + 3700, store::cause::done},
  };
  std::int64_t made = 0;
  for (const a_case& c : cases) {
    SCOPED_TRACE(c.what);
    at = c.clock;
    store::result<std::int64_t> note = take_back(bill, {{"T1", 1}});
    EXPECT_EQ(note.what, c.expected) << note.message;
    if (note) ++made;
    EXPECT_EQ(stored(site, "SELECT count(*) FROM credit_notes"), std::to_string(made)) << "a refused note leaves no row";
    EXPECT_EQ(stock_of("T1"), 96 + made) << "nor any stock";
  }
  at = issued + 600;
  EXPECT_NE(take_back(bill, {{"C1", 1}}).message.find(
                "more than five minutes before the last credit note, made at 2026-07-17T01:02:40+05:45"),
            std::string::npos)
      << take_back(bill, {{"C1", 1}}).message;
}

TEST_F(credit_note_test, comes_into_x_and_z_as_a_return_and_prints_naming_the_original) {
  std::int64_t bill = sold();
  store::result<std::int64_t> id = take_back(bill, {{"C1", 1}});
  ASSERT_TRUE(id);
  journal::db d = writer(site);
  store::result<journal::figures> x = journal::open_period(d);
  ASSERT_TRUE(x);
  EXPECT_EQ(x->total, 5 * 250 - 250 + 2 * 400 - 400);
  EXPECT_EQ(x->returns, 2);
  EXPECT_EQ(x->corrections, 1);
  EXPECT_EQ(x->returns_amount, -250 - 400);
  store::result<journal::close_record> z =
      journal::close_period(d, "owner", [](const journal::close_record&) { return std::string(); });
  ASSERT_TRUE(z);
  EXPECT_EQ(z->totals.total, x->total);
  EXPECT_EQ(journal::open_period(d)->returns, 0) << "the close took the note's line with it";

  store::result<journal::credit_record> note = journal::find_credit_note(d, *id);
  ASSERT_TRUE(note);
  tax::tax_head tax{"123456789", "", text::calendar::ad, main_outlet.zone};
  std::string out = receipt::plain_text(receipt::credit_note_lines(*note, {"CHIYA GHAR", 42}, tax));
  for (const char* line : {"\nCREDIT NOTE\n", "\nCredit note: MAIN-2083/84-CN-1\n", "\nInvoice: MAIN-2083/84-1",
                           "\nReason: cold\n", "TOTAL  NRs. 4.00\n"})
    EXPECT_NE(out.find(line), std::string::npos) << line << " in\n" << out;
}

// The notes a push would send, with how many lines each, and the first it holds back.
struct notes_read {
  std::vector<std::int64_t> sent;
  std::vector<std::size_t> lines;
  std::optional<std::int64_t> unfinished;
};
notes_read notes_after(journal::db& d) {
  std::vector<journal::credit_record> notes;
  store::result<journal::batch_end> end = journal::credit_notes_after(d, 0, 100, 0, notes);
  EXPECT_TRUE(end) << end.message;
  notes_read out;
  for (const journal::credit_record& n : notes) {
    out.sent.push_back(n.id);
    out.lines.push_back(n.lines.size());
  }
  if (end) out.unfinished = end->unfinished;
  return out;
}

TEST_F(credit_note_test, a_note_is_read_for_the_head_office_once_ended_and_one_being_made_holds_back_nothing_after_it) {
  std::int64_t bill = sold();
  journal::db d = writer(site);
  // A note being made here: one line recorded, its writer alive between lines.
  journal::credit_writer open("owner", main_outlet, bill, "cold");
  store::record tea = make_record("Tea", "T1", 2.5f, 96), back = make_record("Tea", "T1", 2.5f, 97);
  ASSERT_TRUE(open.begin_line(d, till::journal_item(tea), till::journal_item(back), 1));
  ASSERT_TRUE(open.finish_line(d));
  store::result<std::int64_t> later = take_back(bill, {{"C1", 1}});
  ASSERT_TRUE(later) << later.message;
  notes_read read = notes_after(d);
  EXPECT_EQ(read.sent, std::vector<std::int64_t>{*later});
  EXPECT_EQ(read.unfinished, open.id());
  ASSERT_TRUE(journal::sweep_dead_bills(site));
  EXPECT_EQ(stored(site, "SELECT finished FROM credit_notes WHERE id = " + std::to_string(*open.id())), "0")
      << "a live writer's note is no dead one";
  ASSERT_TRUE(open.end(d));
  read = notes_after(d);
  EXPECT_EQ(read.sent, (std::vector<std::int64_t>{*open.id(), *later}));
  EXPECT_EQ(read.unfinished, std::nullopt);
  EXPECT_EQ(stored(site, "SELECT group_concat(finished) FROM credit_notes"), "1,1");
}

TEST_F(credit_note_test, a_note_ended_while_a_batch_is_read_is_read_whole_never_as_a_dead_one_part_way) {
  std::int64_t bill = sold();
  journal::db d = writer(site);
  journal::db counter = writer(site);
  journal::credit_writer note("owner", main_outlet, bill, "cold");
  store::record tea = make_record("Tea", "T1", 2.5f, 96), back = make_record("Tea", "T1", 2.5f, 97),
                more = make_record("Tea", "T1", 2.5f, 98);
  ASSERT_TRUE(note.begin_line(counter, till::journal_item(tea), till::journal_item(back), 1));
  ASSERT_TRUE(note.finish_line(counter));
  // Its writer records a second line and ends, giving its lock back, once the batch's reading has begun.
  struct ending {
    std::function<bool()> last_line;
    bool done = false;
  } closing{[&] {
    return note.begin_line(counter, till::journal_item(back), till::journal_item(more), 1) &&
           note.finish_line(counter) && note.end(counter);
  }};
  auto end_note = [](void* p) {
    auto* e = static_cast<ending*>(p);
    if (!e->done) e->done = e->last_line();
    return 0;
  };
  sqlite3* reading = journal::detail::connection_of(d).handle();
  sqlite3_progress_handler(reading, 1, end_note, &closing);
  notes_read read = notes_after(d);
  sqlite3_progress_handler(reading, 0, nullptr, nullptr);
  ASSERT_TRUE(closing.done);
  EXPECT_EQ(read.lines, std::vector<std::size_t>{2});
}

TEST_F(credit_note_test, x_counts_a_credit_line_only_once_its_movement_is_done) {
  std::int64_t bill = sold();
  auto x_of = [&](journal::db& d) {
    store::result<journal::figures> f = journal::open_period(d);
    EXPECT_TRUE(f) << f.message;
    return f ? std::to_string(f->returns) + " " + std::to_string(f->total) : std::string();
  };
  std::string sold_only;
  {
    journal::db d = reader(site);
    sold_only = x_of(d);
  }
  struct a_case {
    const char* what;
    bool record_written;  // record.txt took the tea back before the writer died
  };
  for (const a_case& c : {a_case{"died before record.txt", false}, a_case{"died after record.txt", true}}) {
    SCOPED_TRACE(c.what);
    write_data_file(site, {make_record("Tea", "T1", 2.5f, 96), make_record("Cake", "C1", 4.f, 48)});
    ASSERT_EQ(in_child([&] {
                journal::db d = writer(site);
                journal::credit_writer note("owner", main_outlet, bill, "cold");
                store::record tea = make_record("Tea", "T1", 2.5f, 96), back = make_record("Tea", "T1", 2.5f, 97);
                bool ok = note.begin_line(d, till::journal_item(tea), till::journal_item(back), 1).done();
                if (ok && c.record_written) write_data_file(site, {back, make_record("Cake", "C1", 4.f, 48)});
                ::_exit(ok ? 0 : 1);
              }),
              0);
    {
      journal::db d = reader(site);
      EXPECT_EQ(x_of(d), sold_only) << "a pending credit line is no return yet";
    }
    std::string shown;
    {
      store::result<journal::db> d = till::read_journal(site);
      ASSERT_TRUE(d) << d.message;
      shown = x_of(*d);
    }
    journal::db d = writer(site);
    ASSERT_TRUE(till::settle(d));
    const std::string settled = x_of(d);
    EXPECT_EQ(settled, c.record_written ? "2 1550" : sold_only);
    EXPECT_EQ(shown, settled) << "a report shows it as settling then counts it";
  }
}

TEST_F(credit_note_test, a_note_stopped_part_way_or_left_by_a_dead_writer_is_finished_with_its_done_lines) {
  std::int64_t bill = sold();
  // Cake's stock cannot go up by 2: the note stops there, tea taken back.
  write_data_file(site, {make_record("Tea", "T1", 2.5f, 96), make_record("Cake", "C1", 4.f, store::max_quantity - 1)});
  store::result<std::int64_t> stopped = take_back(bill, {{"T1", 1}, {"C1", 2}});
  EXPECT_EQ(stopped.what, store::cause::out_of_range);
  EXPECT_NE(stopped.message.find("the credit note holds the items before \"C1\""), std::string::npos) << stopped.message;
  EXPECT_EQ(stored(site, "SELECT finished || ':' || count(cl.serial) FROM credit_notes n JOIN credit_lines cl ON cl.note = n.id"),
            "1:1");

  // A writer that dies with its second line pending: its note waits until that line is settled.
  ASSERT_EQ(in_child([&] {
              journal::db d = writer(site);
              journal::credit_writer note("owner", main_outlet, bill, "cold");
              store::record tea = make_record("Tea", "T1", 2.5f, 97), cake = make_record("Cake", "C1", 4.f, 48);
              store::record tea_back = tea, cake_back = cake;
              ++tea_back.quantity;
              ++cake_back.quantity;
              bool ok = note.begin_line(d, till::journal_item(tea), till::journal_item(tea_back), 1) &&
                        note.finish_line(d) &&
                        note.begin_line(d, till::journal_item(cake), till::journal_item(cake_back), 1);
              ::_exit(ok ? 0 : 1);
            }),
            0);
  journal::db d = writer(site);
  const std::string dead = "(SELECT max(id) FROM credit_notes)";
  ASSERT_TRUE(journal::sweep_dead_bills(site));
  EXPECT_EQ(stored(site, "SELECT finished FROM credit_notes WHERE id = " + dead), "0") << "its line is still pending";
  notes_read read = notes_after(d);
  ASSERT_EQ(read.sent.size(), 1u);
  EXPECT_EQ(read.unfinished, read.sent[0] + 1);
  // record.txt never took the cake back: that line goes, and the sweep finishes the note with the tea.
  ASSERT_TRUE(till::settle(d));
  EXPECT_EQ(stored(site, "SELECT finished FROM credit_notes WHERE id = " + dead), "1");
  read = notes_after(d);
  EXPECT_EQ(read.lines, (std::vector<std::size_t>{1, 1}));
  EXPECT_EQ(read.unfinished, std::nullopt);

  // One that died before any line was done leaves nothing.
  ASSERT_EQ(in_child([&] {
              journal::db child = writer(site);
              journal::credit_writer note("owner", main_outlet, bill, "cold");
              store::record tea = make_record("Tea", "T1", 2.5f, 97), back = make_record("Tea", "T1", 2.5f, 98);
              ::_exit(note.begin_line(child, till::journal_item(tea), till::journal_item(back), 1) ? 0 : 1);
            }),
            0);
  ASSERT_TRUE(till::settle(d));
  EXPECT_EQ(stored(site, "SELECT count(*) FROM credit_notes"), "2");
  EXPECT_EQ(notes_after(d).unfinished, std::nullopt);
}

// The owner's page keeps what it read of the open period; after every kind of
// change its figures are still X's, to the line and the paisa.
TEST_F(credit_note_test, the_open_period_read_through_a_memo_is_x_after_every_change) {
  journal::period_memo memo;
  auto same_as_x = [&](const std::string& after) {
    SCOPED_TRACE(after);
    journal::db d = reader(site);
    store::result<journal::figures> x = journal::open_period(d);
    store::result<journal::figures> kept = journal::open_period(d, memo);
    ASSERT_TRUE(x && kept);
    auto figures_of = [](const journal::figures& f) {
      std::vector<std::tuple<std::string, std::string, std::int64_t, std::int64_t>> items;
      for (const journal::item_total& i : f.items) items.emplace_back(i.code, i.name, i.quantity, i.amount);
      return std::make_tuple(f.bills, f.first, f.last, f.interrupted, f.lines, f.returns, f.returns_amount,
                             f.corrections, f.corrections_amount, f.total, f.still_open, f.from, items);
    };
    EXPECT_EQ(figures_of(*kept), figures_of(*x));
  };
  same_as_x("nothing yet");
  std::int64_t invoice = sold();
  same_as_x("a sale with a correction");
  {
    till::till t(site, "user", main_outlet);
    till::bill b(t);
    ASSERT_TRUE(b.sell("C1", -1));
    ASSERT_TRUE(b.end());
  }
  same_as_x("a return");
  ASSERT_TRUE(take_back(invoice, {{"T1", 2}}));
  same_as_x("a credit note");
  {
    till::till t(site, "user", main_outlet);
    till::bill open(t);
    ASSERT_TRUE(open.sell("T1", 1));
    same_as_x("a bill still being taken");
    ASSERT_TRUE(open.sell("C1", 3));
    same_as_x("a line more on it");
    {
      journal::db d = writer(site);
      journal::bill_writer pending("user");
      store::record tea = make_record("Tea", "T1", 2.5f, 100);
      store::record after = tea;
      after.quantity -= 1;
      ASSERT_TRUE(pending.begin_line(d, till::journal_item(tea), till::journal_item(after), 1, 250));
      same_as_x("a line begun and not finished");
    }
    ASSERT_TRUE(open.end());
  }
  same_as_x("the bill ended");
  {
    journal::db d = writer(site);
    ASSERT_TRUE(journal::close_period(d, "owner", [](const journal::close_record&) { return std::string("Z"); }));
  }
  same_as_x("a close");
  sold();
  same_as_x("a sale after the close");
}

// A sales.db put back from a backup runs its rows' places and numbers again:
// what a memo kept of the one it replaced is not taken for it.
TEST_F(credit_note_test, a_memo_reads_afresh_a_journal_put_back_from_a_backup) {
  std::time_t at = 1796062500;  // 2026-12-01 00:00 +05:45
  site.clock = [&] { return at; };
  auto sell = [&](int tea) {
    till::till t(site, "user", main_outlet);
    till::bill b(t);
    ASSERT_TRUE(b.sell("T1", tea));
    ASSERT_TRUE(b.end());
  };
  journal::period_memo memo;
  sell(1);
  {
    journal::db d = writer(site);
    ASSERT_TRUE(journal::detail::connection_of(d).exec(("VACUUM INTO '" + site.path("backup.db") + "'").c_str()));
  }
  sell(2);
  {
    journal::db d = reader(site);
    ASSERT_TRUE(journal::open_period(d, memo));
  }
  for (const char* gone : {"sales.db-wal", "sales.db-shm"}) std::filesystem::remove(site.path(gone));
  std::filesystem::rename(site.path("backup.db"), site.path("sales.db"));
  at += 3600;
  sell(5);  // the same place, bill and movement numbers as the sale of 2 had
  journal::db d = reader(site);
  store::result<journal::figures> kept = journal::open_period(d, memo);
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->total, journal::open_period(d)->total);
  EXPECT_EQ(kept->lines, 2);
}

}  // namespace
}  // namespace cafe_test
