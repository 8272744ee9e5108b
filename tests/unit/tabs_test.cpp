// Tables' tabs on the Calculate Bill screen: kept in the journal across
// restarts and counters, one counter at a time, with notes, send, move, merge
// and split, and the open tabs apart from the period's sales.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "journal/journal.h"
#include "screens/screens.h"
#include "store/items.h"
#include "tests/unit/journal_support.h"
#include "tests/unit/support.h"
#include "till/till.h"

namespace cafe_test {
namespace {

// Runs the bill screen from scripted keys, then checks both what was drawn and what the journal
// and data file hold. Snapshots pile up in the terminal across several screens::bill calls in one
// test, so snap(i) counts from the test's first snap(), not from the latest call. Expected figures
// all start from the stock and rates written in SetUp.
class tabs_test : public journal_test {
 protected:
  void SetUp() override {
    journal_test::SetUp();
    // Every stock and amount below follows from these: Tea at 2.50 with 10 in stock, Momo at 4.00
    // with 20. Changing a rate or quantity here breaks totals and stock checks throughout the
    // tests.
    write_data_file(site, {make_record("Tea", "T1", 2.5f, 10), make_record("Momo", "M1", 4.f, 20)});
  }
  // A counter with twelve tables.
  screens::counter at_tables(till::till& t) const {
    // The tables are set on a copy made per call, so at_counter keeps none and the two kinds of
    // counter can be compared in one fixture.
    screens::counter c{t, {}, {}};
    c.tables = 12;
    return c;
  }
  // The code must be in the data file, as the result is dereferenced unchecked.
  int stock(std::string_view code) const { return store::find(site, code)->quantity; }
  // The lines of every bill as "table/tab: serial code x quantity [note] [sent]", in order.
  std::string lines_stored() const {
    // The inner query sorts by bill id, then serial, so bills come out in the order they were
    // made, not by table number. A line without a note shows no brackets because joining NULL to
    // text gives NULL, which IFNULL turns into nothing. The figure after the slash is the bill's
    // tab column: 1 while the tab is open, 0 once it has ended.
    return stored(site,
                  "SELECT group_concat(x, ' | ') FROM (SELECT IFNULL(b.table_no, '-') || '/' || b.tab || ': ' || "
                  "l.serial || ' ' || l.code || 'x' || l.quantity || IFNULL(' [' || l.note || ']', '') || "
                  "IIF(l.sent, ' sent', '') AS x FROM lines l JOIN bills b ON b.id = l.bill ORDER BY l.bill, l.serial)");
  }
};

// Rows are right-trimmed, so a counter sale's header equals this exactly, while a table's header
// has three spaces and TABLE n after it.
const std::string header_row = pad(32) + "CUSTOMER'S BILL";

TEST_F(tabs_test, the_table_is_asked_first_where_the_code_is_and_only_a_table_number_is_taken) {
  // The Enter that opens the second group submits the 0 already typed. 13 is refused because
  // at_tables has twelve tables, and x because it is no number; 5 is the first answer taken.
  term.keys("0").snap().keys("\r13\rx\r5\r").snap().keys("T1 2\r").snap().keys("send\r");
  screens::bill(at_tables(counter_till));
  EXPECT_EQ(snap(0).row(18), pad(25) + "Table No:0") << "the first prompt's place";
  EXPECT_EQ(snap(1).row(18), pad(25) + "Enter Item Code:") << "0, 13 and x were asked again";
  EXPECT_EQ(snap(1).row(25), header_row + pad(3) + "TABLE 5");
  // A bill's first line is drawn at row 29 and each further one two rows lower, so line n is at
  // row 27 + 2n: the third is at 33.
  EXPECT_EQ(snap(2).row(29), pad(11) + "   1" + "      Tea" + pad(12) + "2" + pad(11) + "2.50" + pad(9) + "5.00");
  EXPECT_EQ(lines_stored(), "5/1: 1 T1x2 sent");
  EXPECT_TRUE(term.script_done()) << "send leaves at once, with no key to wait for";
}

TEST_F(tabs_test, enter_at_the_table_is_a_counter_sale_as_without_tables) {
  // The empty answer at the table prompt chooses the counter sale. Here the code and quantity are
  // answered at separate prompts, and the last key leaves the finished bill.
  term.keys("\rT1\r3\rend\r").snap().keys("x");
  screens::bill(at_tables(counter_till));
  EXPECT_EQ(snap(0).row(25), header_row);
  // The total's row moves with the number of lines, at 34 + 2n: one line puts it at 36, four put
  // it at 42. The amount is 3 x 2.50.
  EXPECT_EQ(snap(0).row(36), pad(30) + "TOTAL AMOUNT = NRs.   7.50");
  EXPECT_EQ(stored(site, "SELECT number || ' ' || status || ' ' || IFNULL(table_no, '-') FROM bills"), "1 closed -");
}

TEST_F(tabs_test, without_tables_the_code_prompt_takes_one_word_and_knows_no_tab_words) {
  // "T1 2" is refused and asked again, and send is a code like any other.
  term.keys("T1 2\r").snap().keys("send\r1\r").snap().keys("end\r").keys("x");
  screens::bill(at_counter);
  EXPECT_EQ(snap(0).row(18), pad(25) + "Enter Item Code:");
  EXPECT_EQ(snap(0).row(19), "");
  EXPECT_EQ(snap(1).row(21), pad(25) + "Item Not Found");
  EXPECT_EQ(snap(1).row(25), header_row);
  EXPECT_EQ(stored(site, "SELECT count(*) FROM bills"), "0");
}

TEST_F(tabs_test, a_tab_outlives_its_screen_and_a_restart_and_goes_on_with_its_serials) {
  // Both ways of entering a line are used: T1 with quantity and note in one answer, M1 with its
  // quantity asked for separately.
  term.keys("5\rT1 2 no sugar\rM1\r1\rsend\r");
  screens::bill(at_tables(counter_till));
  EXPECT_EQ(stock("T1"), 8) << "stock is lowered at once";
  EXPECT_EQ(stored(site, "SELECT count(*) FROM bills WHERE number IS NOT NULL"), "0") << "no sale until it ends";
  {
    // Another process's start: the sweep leaves an open tab open.
    ASSERT_TRUE(journal::sweep_dead_bills(site));
    // A new till on the same site has nothing of the first one's state in memory, so what the
    // screen shows for table 5 must come from the files.
    till::till restarted(site, "user");
    term.keys("5\r").snap().keys("T1 1\rend\r").snap().keys("x");
    screens::bill(at_tables(restarted));
  }
  EXPECT_EQ(snap(0).row(29), pad(11) + "   1" + "      Tea" + pad(12) + "2" + pad(11) + "2.50" + pad(9) + "5.00");
  EXPECT_EQ(snap(0).row(31), pad(11) + "   2" + "     Momo" + pad(12) + "1" + pad(11) + "4.00" + pad(9) + "4.00");
  EXPECT_EQ(snap(1).row(33), pad(11) + "   3" + "      Tea" + pad(12) + "1" + pad(11) + "2.50" + pad(9) + "2.50");
  // 5.00 and 4.00 from before the restart plus 2.50 added after it.
  EXPECT_EQ(snap(1).row(40), pad(30) + "TOTAL AMOUNT = NRs.  11.50");
  EXPECT_EQ(lines_stored(), "5/0: 1 T1x2 [no sugar] sent | 5/0: 2 M1x1 sent | 5/0: 3 T1x1 sent") << "end sends the rest";
  EXPECT_EQ(stored(site, "SELECT number || ' ' || status FROM bills"), "1 closed");
  EXPECT_EQ(stock("T1"), 7);
}

TEST_F(tabs_test, a_second_counter_is_told_the_tab_is_open_and_goes_back) {
  // Counter one holds table 5's tab while counter two opens it.
  till::till other(site, "user");
  // This bill must stay in scope to the end of the test: both refusals below depend on the other
  // counter still having table 5's tab.
  till::bill held(other, journal::served{5, true});
  ASSERT_TRUE(held.sell("T1", 1));
  term.keys("5\r").snap().keys("x");
  screens::bill(at_tables(counter_till));
  EXPECT_EQ(snap(0).row(21), pad(25) + "Table 5 is open at another counter");
  EXPECT_TRUE(term.script_done());
  // Nor can a tab be moved onto it.
  term.keys("6\rM1 1\rmove 5\r").snap().keys("x").keys("send\r");
  screens::bill(at_tables(counter_till));
  EXPECT_EQ(snap(1).row(21), pad(25) + "Table 5 is open at another counter");
  // The refused move changed neither tab: table 5 has its one unsent line, and table 6 kept its
  // Momo, which was then sent from where it was.
  EXPECT_EQ(lines_stored(), "5/1: 1 T1x1 | 6/1: 1 M1x1 sent");
}

TEST_F(tabs_test, a_tab_whose_counter_died_is_taken_up_again_never_interrupted) {
  // The child leaves through _exit, which runs no destructors, so the bill gets no chance to tidy
  // up, just as when a process is killed. Exit status 1 would mean the sale itself failed, which
  // the comparison with 0 catches.
  ASSERT_EQ(in_child([&] {
              till::till dying(site, "user");
              till::bill tab(dying, journal::served{3, true});
              if (!tab.sell("M1", 2, {}, "extra chutney")) _exit(1);
              _exit(0);  // the lock goes with the process, the tab stays
            }),
            0);
  ASSERT_TRUE(journal::sweep_dead_bills(site));
  EXPECT_EQ(stored(site, "SELECT status || ' ' || tab FROM bills"), "open 1");
  term.keys("3\r").snap().keys("end\r").keys("x");
  screens::bill(at_tables(counter_till));
  EXPECT_EQ(snap(0).row(29), pad(11) + "   1" + "     Momo" + pad(12) + "2" + pad(11) + "4.00" + pad(9) + "8.00");
  EXPECT_EQ(stored(site, "SELECT number || ' ' || status FROM bills"), "1 closed");
}

TEST_F(tabs_test, the_words_after_code_and_quantity_are_the_lines_note_of_at_most_40_cells) {
  const std::string long_note(41, 'x');
  // Neither refused entry uses up a serial: the first line stored is M1 with serial 1, though it
  // was the second one typed. The spaces around its note are dropped and those inside are kept.
  term.keys("2\rT1 1 " + long_note + "\r").snap().keys("M1 2  no onion, mild \rT1 x\rT1 1\rsend\r");
  screens::bill(at_tables(counter_till));
  EXPECT_EQ(snap(0).row(18), pad(25) + "Enter Item Code:") << "a 41-cell note is asked again";
  EXPECT_EQ(lines_stored(), "2/1: 1 M1x2 [no onion, mild] sent | 2/1: 2 T1x1 sent") << "T1 x is no quantity";
}

TEST_F(tabs_test, move_to_a_free_table_takes_the_whole_tab_and_to_a_tab_merges_them) {
  term.keys("4\rT1 1\rsend\r");
  screens::bill(at_tables(counter_till));
  // The screen stays on the tab after the move, so T1 2 is added at table 9 and takes serial 2,
  // following the line that came from table 7.
  term.keys("7\rM1 2 spicy\rmove 9\rT1 2\rsend\r");
  screens::bill(at_tables(counter_till));
  EXPECT_EQ(lines_stored(), "4/1: 1 T1x1 sent | 9/1: 1 M1x2 [spicy] sent | 9/1: 2 T1x2 sent");
  // Table 9 already has a tab this time, so the move merges. Table 4's serials 1 and 2 become 3
  // and 4, after the two lines already there.
  term.keys("4\rM1 1\rmove 9\r").snap().keys("end\r").snap().keys("x");
  screens::bill(at_tables(counter_till));
  EXPECT_EQ(snap(0).row(25), header_row + pad(3) + "TABLE 9");
  EXPECT_EQ(snap(0).row(33), pad(11) + "   3" + "      Tea" + pad(12) + "1" + pad(11) + "2.50" + pad(9) + "2.50");
  EXPECT_EQ(snap(0).row(35), pad(11) + "   4" + "     Momo" + pad(12) + "1" + pad(11) + "4.00" + pad(9) + "4.00");
  // 8.00 + 5.00 + 2.50 + 4.00, the four lines of both tabs.
  EXPECT_EQ(snap(1).row(42), pad(30) + "TOTAL AMOUNT = NRs.  19.50");
  // Table 9's lines first, then table 4's in their order; end sent the one line never sent.
  EXPECT_EQ(lines_stored(), "9/0: 1 M1x2 [spicy] sent | 9/0: 2 T1x2 sent | 9/0: 3 T1x1 sent | 9/0: 4 M1x1 sent");
  // A count of one shows that the bills row of table 4's tab is gone after the merge, not merely
  // closed.
  EXPECT_EQ(stored(site, "SELECT count(*) || ' ' || max(number) FROM bills"), "1 1") << "the merged tab left no number";
  EXPECT_EQ(stock("T1"), 7);
  EXPECT_EQ(stock("M1"), 17);
}

// A tab's discount is its last line, kept so when the tab is taken up again:
// no line, split or move after it, nor a merge into it; send and end as ever.
TEST_F(tabs_test, a_discounted_tab_takes_no_line_after_its_discount_even_taken_up_again) {
  screens::counter c = at_tables(counter_till);
  // Allows the 10% discount that the test enters at table 5.
  c.max_discount = 20;
  term.keys("3\rM1 1\rsend\r");
  screens::bill(c);
  term.keys("5\rT1 4\rdisc 10\rsend\r");
  screens::bill(c);
  // The four snaps here are numbers 0 to 3: the tab as reopened, then one after each refused entry
  // (a line, a split, a move).
  term.keys("5\r").snap().keys("M1 1\r").snap().keys("split\r").snap().keys("move 6\r").snap().keys("send\r");
  screens::bill(c);
  // 4 x 2.50 is 10.00, so 10% takes off 1.00 and the tab ends at 9.00.
  EXPECT_EQ(snap(0).row(31), pad(11) + "   2" + " Discount 10%" + pad(32) + "-1.00") << "drawn as it was taken";
  for (int i = 1; i <= 3; ++i) EXPECT_EQ(snap(i).row(21), pad(25) + "No Line After Discount") << "snap " << i;
  term.keys("3\rmove 5\r").snap().keys("x").keys("send\r");
  screens::bill(c);
  EXPECT_EQ(snap(4).row(21), pad(25) + "No Line After Discount") << "nor merged into";
  // The discount is stored as a line with an empty code and quantity 0, hence the bare x0. Table 3
  // comes first because its bill was made first.
  EXPECT_EQ(lines_stored(), "3/1: 1 M1x1 sent | 5/1: 1 T1x4 sent | 5/1: 2 x0 sent");
  term.keys("5\rend\r").snap().keys("x");
  screens::bill(c);
  EXPECT_EQ(snap(5).row(38), pad(30) + "TOTAL AMOUNT = NRs.   9.00");
  EXPECT_EQ(stock("T1"), 6);
}

TEST_F(tabs_test, split_bills_part_of_the_tab_on_its_own_and_the_tab_keeps_the_rest) {
  // The tab holds T1x3, M1x1 and T1x1 when it is split. Taking two T1 uses up the newest T1 line
  // and then one from the older, so the split shows two lines of 1 and the tab keeps T1x2. Asking
  // for five M1 is refused and takes nothing.
  term.keys("8\rT1 3\rM1 1\rT1 1\rsplit\rT1\r2\rM1\r5\r").snap().keys("x").keys("end\r").snap().keys("x");
  // This snap comes after the key that leaves the split's finished bill, so it shows the tab
  // again.
  term.snap().keys("send\r");
  screens::bill(at_tables(counter_till));
  EXPECT_EQ(snap(0).row(21), pad(25) + "Not On The Tab") << "the tab holds one M1";
  EXPECT_EQ(snap(1).row(25), header_row + pad(3) + "TABLE 8");
  EXPECT_EQ(snap(1).row(29), pad(11) + "   1" + "      Tea" + pad(12) + "1" + pad(11) + "2.50" + pad(9) + "2.50");
  EXPECT_EQ(snap(1).row(31), pad(11) + "   2" + "      Tea" + pad(12) + "1" + pad(11) + "2.50" + pad(9) + "2.50");
  EXPECT_EQ(snap(1).row(38), pad(30) + "TOTAL AMOUNT = NRs.   5.00");
  // Back on the tab: what it keeps.
  EXPECT_EQ(snap(2).row(29), pad(11) + "   1" + "      Tea" + pad(12) + "2" + pad(11) + "2.50" + pad(9) + "5.00");
  EXPECT_EQ(snap(2).row(31), pad(11) + "   2" + "     Momo" + pad(12) + "1" + pad(11) + "4.00" + pad(9) + "4.00");
  EXPECT_EQ(lines_stored(), "8/1: 1 T1x2 sent | 8/1: 2 M1x1 sent | 8/0: 1 T1x1 sent | 8/0: 2 T1x1 sent")
      << "the split's end sends what it took";
  // The ended split keeps its table number but has tab 0, which tells it from the tab still open
  // at table 8.
  EXPECT_EQ(stored(site, "SELECT number || ' ' || status || ' ' || table_no FROM bills WHERE tab = 0"), "1 closed 8");
  EXPECT_EQ(stock("T1"), 6) << "a split moves no stock";
  // Only the two sales moved stock, 3 and 1; a split that recorded movements of its own could
  // change this sum. The code is cast because SQLite never finds a blob equal to text.
  EXPECT_EQ(stored(site, "SELECT sum(before - after) FROM moves WHERE CAST(code AS TEXT) = 'T1'"), "4");
}

TEST_F(tabs_test, a_split_of_the_whole_tab_leaves_no_open_tab) {
  // The split takes both Momo, so the send at the end acts on a tab with no lines left.
  term.keys("3\rM1 2\rsplit\rM1\r2\rend\r").keys("x").keys("send\r");
  screens::bill(at_tables(counter_till));
  journal::db d = writer(site);
  store::result<std::vector<journal::tab_record>> tabs = journal::open_tabs(d);
  ASSERT_TRUE(tabs) << tabs.message;
  EXPECT_TRUE(tabs->empty());
  EXPECT_EQ(journal::open_period(d)->open_tabs, 0);
  EXPECT_EQ(stock("M1"), 18);
}

TEST_F(tabs_test, a_split_and_the_tab_each_take_their_own_payment) {
  screens::counter paying = at_tables(counter_till);
  // With methods listed, ending a bill asks for payment; 2 picks the second one, card.
  paying.payments = {"cash", "card"};
  // Card for the whole amount each time: its method, then Enter at the amount offered.
  term.keys("6\rT1 2\rsplit\rT1\r1\rend\r").keys("2").keys("\r").keys("x").keys("end\r").keys("2").keys("\r").keys("x");
  screens::bill(paying);
  EXPECT_TRUE(term.script_done());
  // Amounts are in paisa: one Tea each, 2.50, is 250. The split ended first and so took number 1,
  // and the tab number 2.
  EXPECT_EQ(stored(site, "SELECT group_concat(x, ' ') FROM (SELECT b.number || ' ' || b.status || ' ' || p.method || "
                         "':' || p.amount AS x FROM payments p JOIN bills b ON b.id = p.bill ORDER BY b.number)"),
            "1 closed card:250 2 closed card:250");
}

TEST_F(tabs_test, an_open_tab_is_no_sale_in_x_and_z_until_it_ends) {
  // One script serves the two bill calls below: the first plays the counter sale up to x, the
  // second opens table 5 and sends.
  term.keys("\rT1\r1\rend\r").keys("x").keys("5\rM1 3\rsend\r");
  screens::bill(at_tables(counter_till));
  screens::bill(at_tables(counter_till));
  journal::db d = writer(site);
  store::result<journal::figures> x = journal::open_period(d);
  ASSERT_TRUE(x) << x.message;
  EXPECT_EQ(x->bills, 1);
  EXPECT_EQ(x->total, 250);
  EXPECT_EQ(x->open_tabs, 1);
  // 3 x 4.00 in paisa, reported beside the period's total of 250 and not within it.
  EXPECT_EQ(x->open_tabs_amount, 1200);
  store::result<journal::close_record> z = journal::close_period(d, "user", [](const journal::close_record&) { return ""; });
  ASSERT_TRUE(z) << z.message;
  EXPECT_EQ(z->totals.total, 250);
  // Closing the period marks the lines of ended bills with its Z and leaves the open tab's line
  // unmarked.
  EXPECT_EQ(stored(site, "SELECT count(*) FROM lines WHERE z IS NULL"), "1") << "the tab's line waits for the next Z";
  term.keys("5\rend\r").keys("x");
  screens::bill(at_tables(counter_till));
  store::result<journal::close_record> next = journal::close_period(d, "user", [](const journal::close_record&) { return ""; });
  ASSERT_TRUE(next) << next.message;
  // Only the tab counts here: the 250 went into the first Z, so a total of 1450 would mean it was
  // counted twice.
  EXPECT_EQ(next->totals.total, 1200);
  EXPECT_EQ(next->totals.open_tabs, 0);
}

}  // namespace
}  // namespace cafe_test
