// The bill screen with its journal: exact money, a line refused when the
// journal cannot take it, every item change a movement, the receipt command.
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "printer/escpos.h"
#include "receipt/print.h"
#include "receipt/receipt.h"
#include "reports/tables.h"
#include "screens/screens.h"
#include "store/items.h"
#include "tests/unit/journal_support.h"
#include "text/numbers.h"

namespace cafe_test {
namespace {

// Runs sql on sales.db with a connection of its own.
void on_journal(const store::site& site, const std::string& sql) {
  sqlite3* db = nullptr;
  // The ASSERT macros return from the function they stand in, so a failure here leaves this helper
  // at once and marks the test failed, but the test goes on with its next line.
  ASSERT_EQ(sqlite3_open(site.path(journal::journal_name).c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  sqlite3_close(db);
}

// A first bill, so that sales.db is there to be tampered with.
void bill_one_cake(const store::site& site) {
  // This bill takes number 1 in the journal, so the next one a test makes through the screen is
  // number 2.
  store::record cake = make_record("Cake", "C1", 4.f, 9);
  whole_bill(site, cake, {1});
}

class journal_sales_test : public journal_test {
 protected:
  // Gives -1 for a code that is not found, so a missing item cannot pass for one whose stock is 0.
  int quantity_of(const std::string& code) {
    store::result<store::record> found = store::find(site, code);
    return found ? found->quantity : -1;
  }
};

TEST_F(journal_sales_test, every_line_is_its_rate_in_cents_times_its_quantity_and_the_total_their_sum) {
  struct a_case {
    float rate;
    std::vector<int> quantities;
    std::vector<std::string> amounts;  // as each line prints it
    std::string total;
  };
  // Worked in whole cents: 0.1 is 10 cents, so 30 + 30 + 30 + 10 = 100, printed 1.00. 19.99 is
  // 1999 cents, so three lines of 13993 less one returned cup of 1999 make 39980. The last case
  // comes to 9,999,999,000 cents, more than 32 bits hold.
  const a_case cases[] = {
      // A float product prints 123456.01 here.
      {1234.56f, {100}, {"123456.00"}, "123456.00"},
      {0.1f, {3, 3, 3, 1}, {"0.30", "0.30", "0.30", "0.10"}, "1.00"},
      {19.99f, {7, 7, 7, -1}, {"139.93", "139.93", "139.93", "-19.99"}, "399.80"},
      {99999.99f, {1000}, {"99999990.00"}, "99999990.00"},
  };
  for (const a_case& c : cases) {
    SCOPED_TRACE(c.total);
    // Each case starts without a journal, so that its bill is number 1 again and can be looked up
    // as such below.
    std::filesystem::remove(site.path(journal::journal_name));
    write_data_file(site, {make_record("Item", "I1", c.rate, 100000)});
    std::string keys;
    // Each line is a code and a quantity, both ended by Enter. The word end in place of a code
    // finishes the bill, and the x after it is one more key press. All keys are queued before the
    // screen runs.
    for (int q : c.quantities) keys += "I1\r" + std::to_string(q) + "\r";
    term.keys(keys + "end\r").keys("x");
    screens::bill(at_counter);
    std::int64_t sum = 0;
    // The first line of a bill is printed on row 29 and each further one two rows lower.
    int row_at = 29;
    journal::bill_record b = bill_number(site, 1);
    // An ASSERT rather than an EXPECT, since the loop below indexes b.lines by the position of the
    // expected amounts.
    ASSERT_EQ(b.lines.size(), c.quantities.size());
    for (std::size_t i = 0; i < c.amounts.size(); ++i, row_at += 2) {
      // Only the end of the row is compared, because the amount is the last thing printed on it.
      const std::string& shown = row(row_at);
      EXPECT_EQ(shown.substr(shown.size() - c.amounts[i].size()), c.amounts[i]) << "line " << i + 1;
      EXPECT_EQ(text::cents_text(b.lines[i].amount), c.amounts[i]) << "the journal keeps what was printed";
      sum += b.lines[i].amount;
    }
    // The total stands five rows below where the next line would go: row 36 after one line, row 42
    // after four. It is padded on the left to six places, so 1.00 gets two spaces and 399.80 none;
    // the size test keeps the unsigned subtraction from wrapping round for longer totals.
    EXPECT_EQ(row(row_at + 5), pad(30) + "TOTAL AMOUNT = NRs. " + std::string(c.total.size() < 6 ? 6 - c.total.size() : 0, ' ') + c.total);
    EXPECT_EQ(text::cents_text(b.total), c.total);
    EXPECT_EQ(b.total, sum);
    EXPECT_EQ(b.status, journal::bill_status::closed);
    EXPECT_EQ(b.operator_name, "user");
  }
}

TEST_F(journal_sales_test, a_line_the_journal_cannot_take_is_refused_and_the_stock_left_alone) {
  struct a_case {
    const char* what;
    std::function<void()> make;
  };
  // The cases break the journal at ever later steps: it cannot be opened, it is no database, the
  // insert of the line aborts, and last the update that marks the movement done aborts. The
  // functions are only stored here and run inside the loop, after the clean-up.
  const a_case cases[] = {
      {"a directory in its place", [&] { std::filesystem::create_directory(site.path(journal::journal_name)); }},
      {"a damaged file", [&] { std::ofstream(site.path(journal::journal_name)) << std::string(8192, 'x'); }},
      {"a refused line", [&] {
         // The bill comes first because a trigger can only be made on a table that exists.
         bill_one_cake(site);
         on_journal(site, "CREATE TRIGGER no_lines BEFORE INSERT ON lines BEGIN SELECT RAISE(ABORT, 'full'); END;");
       }},
      // The stock is written and then put back when the bill's first line cannot be marked done.
      {"a refused last step", [&] {
         bill_one_cake(site);
         on_journal(site, "CREATE TRIGGER no_done BEFORE UPDATE OF state ON moves BEGIN SELECT RAISE(ABORT, 'full'); END;");
       }},
  };
  for (const a_case& c : cases) {
    SCOPED_TRACE(c.what);
    // The case before may have left a directory here or a file, and remove_all takes away either.
    // Its write-ahead log goes too, so that it cannot be taken for the log of the next journal.
    std::filesystem::remove_all(site.path(journal::journal_name));
    std::filesystem::remove(site.path(journal::journal_name) + "-wal");
    write_data_file(site, {make_record("Tea", "T1", 2.5f, 10)});
    c.make();
    // Both are read after the case has broken the journal, so any difference found later comes
    // from the refused sale. A count always yields a row, so an empty text in lines_before means
    // the journal could not be read at all, and the last check below relies on that.
    const std::string before = read_file(path(store::data_name));
    const std::string lines_before = stored(site, "SELECT count(*) FROM lines");
    // Snapshots pile up over the cases, and snap(0) and snap(1) must be those of this one.
    term.snapshots.clear();
    term.keys("T1\r3\r").snap().keys("x").snap().keys("end\r").keys("x");
    screens::bill(at_counter);
    EXPECT_EQ(snap(0).row(21), pad(25) + "Sale Not Recorded");
    EXPECT_TRUE(snap(0).row(29).empty()) << "no line";
    EXPECT_TRUE(snap(1).row(21).empty()) << "the key clears the message for the next entry";
    EXPECT_EQ(snap(1).row(18), pad(25) + "Enter Item Code:");
    // Row 34 is where the total of a bill without lines would stand: 29 + 5.
    EXPECT_TRUE(row(29).empty() && row(34).empty()) << "no line, no total";
    EXPECT_TRUE(read_file(path(store::data_name)) == before) << "the stock is as it was";
    EXPECT_EQ(stored(site, "SELECT count(*) FROM lines"), lines_before);
    EXPECT_EQ(stored(site, "SELECT count(*) FROM moves WHERE state = 'pending'"), lines_before.empty() ? "" : "0");
  }
}

TEST_F(journal_sales_test, a_line_whose_mark_before_it_is_refused_is_not_sold_and_the_line_before_stays) {
  write_data_file(site, {make_record("Tea", "T1", 2.5f, 10)});
  // The second line is written; its mark rides in the third line's transaction, which the journal refuses.
  term.keys("T1\r3\r").keys("T1\r2\r").then([&] {
    on_journal(site, "CREATE TRIGGER no_done BEFORE UPDATE OF state ON moves BEGIN SELECT RAISE(ABORT, 'full'); END;");
  });
  // The trigger is dropped before the bill ends, so that ending it can still mark the second
  // line's movement done.
  term.keys("T1\r1\r").snap().keys("x").then([&] { on_journal(site, "DROP TRIGGER no_done;"); });
  term.keys("end\r").keys("x");
  screens::bill(at_counter);
  EXPECT_EQ(snap(0).row(21), pad(25) + "Sale Not Recorded");
  // 10 - 3 - 2 = 5; had the third line been sold, 4 would be left.
  EXPECT_EQ(store::find(site, "T1")->quantity, 5) << "the third line took nothing from stock";
  // Two states, not three: the refused transaction took the third line's movement back with it.
  EXPECT_EQ(stored(site, "SELECT group_concat(state) FROM moves"), "done,done") << "the second is marked at the end";
  EXPECT_EQ(bill_number(site, 1).lines.size(), 2u);
  EXPECT_EQ(bill_number(site, 1).status, journal::bill_status::closed);
}

TEST_F(journal_sales_test, a_bill_whose_journal_failed_meanwhile_is_still_ended_once_it_is_back) {
  write_data_file(site, {make_record("Tea", "T1", 2.5f, 10)});
  term.keys("T1\r1\r").then([&] {
    on_journal(site, "CREATE TRIGGER no_lines BEFORE INSERT ON lines BEGIN SELECT RAISE(ABORT, 'full'); END;");
  });
  // The refusal hits the second line only. The first is already recorded and sold, which is why
  // the bill must still close with one line and a stock of 9.
  term.keys("T1\r2\r").snap().keys("x").then([&] { on_journal(site, "DROP TRIGGER no_lines;"); });
  term.keys("end\r").keys("x");
  screens::bill(at_counter);
  EXPECT_EQ(snap(0).row(21), pad(25) + "Sale Not Recorded");
  journal::bill_record b = bill_number(site, 1);
  EXPECT_EQ(b.status, journal::bill_status::closed);
  EXPECT_EQ(b.lines.size(), 1u);
  EXPECT_EQ(quantity_of("T1"), 9);
}

TEST_F(journal_sales_test, a_journal_moved_away_during_a_bill_takes_no_more_lines) {
  // Its lines would go into a file nobody reads, and the stock drop with them.
  write_data_file(site, {make_record("Tea", "T1", 2.5f, 10)});
  term.keys("T1\r1\r").then([&] {
    // An open file follows a rename on Linux, so the bill's connection would go on writing to the
    // moved journal without an error. The log and shared memory files must move with the database
    // they belong to, and rename throws if one of them is not there.
    for (const char* part : {"", "-wal", "-shm"}) std::filesystem::rename(site.path(journal::journal_name) + part, path("moved.db") + part);
  });
  term.keys("T1\r2\r").snap().keys("x").keys("end\r").keys("x");
  screens::bill(at_counter);
  EXPECT_EQ(snap(0).row(21), pad(25) + "Sale Not Recorded");
  EXPECT_TRUE(snap(0).row(31).empty()) << "no second line";
  EXPECT_EQ(quantity_of("T1"), 9) << "the stock of the refused line is untouched";
  // The answer is 0 and not an empty text, so a journal with its tables does stand at the old name
  // by now, only without lines.
  EXPECT_EQ(stored(site, "SELECT count(*) FROM lines"), "0") << "nothing of it in a journal made since";
  // What was made at the old name is cleared away first, then the moved journal is put back with
  // its own log, so that stored reads the first line from it.
  for (const char* part : {"", "-wal", "-shm"}) {
    std::filesystem::remove(site.path(journal::journal_name) + part);
    std::filesystem::rename(path("moved.db") + part, site.path(journal::journal_name) + part);
  }
  EXPECT_EQ(stored(site, "SELECT count(*) FROM lines"), "1") << "the moved journal has the first line only";
}

TEST_F(journal_sales_test, a_line_waits_for_another_writer_and_is_refused_past_the_timeout) {
  write_data_file(site, {make_record("Tea", "T1", 2.5f, 10)});
  bill_one_cake(site);
  site.busy_timeout_ms = 200;
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(site.path(journal::journal_name).c_str(), &other), SQLITE_OK);
  // BEGIN IMMEDIATE takes the write lock at once, without writing anything. The first try at the
  // line waits out the 200 ms and is refused; the COMMIT queued after it frees the lock for the
  // second try.
  ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  term.keys("T1\r3\r").snap().keys("x").then([&] { sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr); });
  term.keys("T1\r3\rend\r").keys("x");
  screens::bill(at_counter);
  sqlite3_close(other);
  EXPECT_EQ(snap(0).row(21), pad(25) + "Sale Not Recorded");
  // The line carries serial 1, so the refused try used up no number. The 24 characters compared
  // are 11 of margin, 4 for the serial and 9 up to the end of the name.
  EXPECT_EQ(row(29).substr(0, 24), pad(11) + "   1" + "      Tea") << "once the other writer is done, the line goes in";
  EXPECT_EQ(quantity_of("T1"), 7);
  EXPECT_EQ(bill_number(site, 2).lines.size(), 1u);
}

TEST_F(journal_sales_test, every_change_of_an_item_is_a_movement_with_its_quantities) {
  write_data_file(site, {make_record("Tea", "T1", 2.5f, 10)});
  // The add screen is given code, rate, quantity and name in that order; in the edit below, 3
  // picks the rate and 3.25 is its new value.
  term.keys("y").keys("C1\r3\r20\rCoffee\r").keys("n");
  screens::add(at_counter);
  term.keys("T1\r").keys("y").keys("3\r3.25\r").keys("x");
  screens::edit(at_counter);
  term.keys("T1\r2\rT1\r-1\rend\r").keys("x");
  screens::bill(at_counter);
  term.keys("C1\r").keys("x");
  screens::del(at_counter);
  journal::db d = reader(site);
  std::vector<journal::move_record> moves = moves_of(d);
  std::string csv = reports::moves_head(reports::table_form::csv);
  std::string text = reports::moves_head(reports::table_form::text);
  for (const auto& m : moves) {
    csv += reports::move_row(reports::table_form::csv, m);
    text += reports::move_row(reports::table_form::text, m);
  }
  // Without the times, which the fixed clock makes one minute apart.
  std::vector<std::string> rows;
  // Starts after the heading and cuts each row from behind its first comma, which drops the time,
  // up to its line end. Every row must end in CRLF: the step past the last one then lands on
  // csv.size() and stops the loop.
  for (std::size_t at = csv.find("\r\n") + 2; at < csv.size(); at = csv.find("\r\n", at) + 2)
    rows.push_back(csv.substr(csv.find(',', at) + 1, csv.find("\r\n", at) - csv.find(',', at) - 1));
  // The last column is the bill's number, not the amount sold: the sale of 2 shows 1 there, and
  // changes made outside a bill leave it empty. The edit changed only the rate, so its quantity is
  // 10 before and after.
  EXPECT_EQ(rows, (std::vector<std::string>{"user,C1,add,,20,", "user,T1,edit,10,10,", "user,T1,sale,10,8,1",
                                            "user,T1,return,8,9,1", "user,C1,delete,20,,"}));
  // The CSV rows carry no rate, so the change of price is looked for in the text form.
  EXPECT_NE(text.find("rate 2.50 -> 3.25"), std::string::npos) << text;
  EXPECT_NE(text.find("Coffee 3.00"), std::string::npos) << text;
  EXPECT_EQ(moves_of(d, "T1").size(), 3u);
}

TEST_F(journal_sales_test, deleting_a_code_an_old_file_holds_twice_moves_each_record) {
  write_data_file(site, {make_record("Tea", "T1", 2.5f, 10), make_record("Cake", "K1", 4.f, 3),
                   make_record("Old Tea", "T1", 2.f, 4)});
  term.keys("T1\r").keys("x");
  screens::del(at_counter);
  EXPECT_EQ(read_data_file(site).size(), 1u);
  // The inner query sorts by id, so the quantities come in the order the movements were written:
  // 10 for the first T1 in the file, 4 for the second.
  EXPECT_EQ(stored(site, "SELECT group_concat(before, ',') FROM (SELECT before FROM moves WHERE reason = 'delete' "
                   "AND state = 'done' ORDER BY id)"),
            "10,4");
}

TEST_F(journal_sales_test, a_journal_that_refuses_the_movement_refuses_the_change) {
  write_data_file(site, {make_record("Tea", "T1", 2.5f, 10)});
  bill_one_cake(site);
  on_journal(site, "CREATE TRIGGER no_moves BEFORE INSERT ON moves BEGIN SELECT RAISE(ABORT, 'full'); END;");
  const std::string before = read_file(path(store::data_name));
  term.keys("T1\r").keys("y").keys("4\r7\r").snap().keys("x");
  screens::edit(at_counter);
  EXPECT_EQ(columns_of(snap(0).row(30), 27, 20), "-- Edit Not Saved --");
  // Makes snap(0) the delete screen's picture and not the edit's.
  term.snapshots.clear();
  term.keys("T1\r").snap().keys("x");
  screens::del(at_counter);
  EXPECT_EQ(columns_of(snap(0).row(29), 26, 22), "---Item Not Deleted---");
  EXPECT_TRUE(read_file(path(store::data_name)) == before);
}

TEST_F(journal_sales_test, the_receipt_command_gets_the_bill_and_a_failing_one_is_said) {
  write_data_file(site, {make_record("Tea", "T1", 2.5f, 10)});
  screens::counter at = at_counter;
  // tee copies its standard input to the file, so the file shows exactly what the command was
  // handed.
  at.receipt_command = {"tee", "receipt.txt"};
  term.keys("T1\r3\rend\r").keys("x");
  screens::bill(at);
  EXPECT_EQ(read_file(path("receipt.txt")), receipt::receipt(bill_number(site, 1), at.receipt));
  // The message would stand two rows below the total: on row 38 for a bill of one line, on row 40
  // for one of two.
  EXPECT_TRUE(row(38).empty()) << "nothing said when it printed";
  struct a_case {
    const char* what;
    std::vector<std::string> command;
  };
  // Three ways to fail: an exit status other than 0, a program that does not exist, and one that
  // outlives the 300 ms allowed for printing.
  for (const a_case& c : {a_case{"fails", {"false"}}, a_case{"cannot start", {"no-such-program-here"}},
                          a_case{"never reads", {"sleep", "30"}}}) {
    SCOPED_TRACE(c.what);
    at.receipt_command = c.command;
    site.print_timeout_ms = 300;
    term.keys("T1\r1\rend\r").snap().keys("x");
    screens::bill(at);
    EXPECT_EQ(columns_of(snap(term.snapshots.size() - 1).row(38), 30, 19), "Receipt Not Printed");
  }
  // Bill 4 is the last of the three failures, after the one that printed. The stock agrees: 10 - 3
  // - 1 - 1 - 1 = 4.
  EXPECT_EQ(bill_number(site, 4).status, journal::bill_status::closed) << "the sale stays recorded";
  EXPECT_EQ(quantity_of("T1"), 4);
}

TEST_F(journal_sales_test, an_escpos_receipt_goes_to_the_command_and_one_that_cannot_be_drawn_is_said) {
  write_data_file(site, {make_record("Tea", "T1", 2.5f, 10), make_record("\xe0\xa4\xae\xe0\xa5\x8b\xe0\xa4\xae\xe0\xa5\x8b", "M1", 150, 10)});
  screens::counter at = at_counter;
  at.receipt_command = {"tee", "receipt.bin"};
  at.escpos = printer::printer{58};
  term.keys("T1\r3\rM1\r1\rend\r").keys("x");
  screens::bill(at);
  // The expected bytes are built from the bill as the journal keeps it, so this also checks that
  // the receipt matches the record.
  store::result<std::string> sent = printer::escpos(printer::printer_lines(bill_number(site, 1), at.receipt, *at.escpos), *at.escpos);
  ASSERT_TRUE(sent) << sent.message;
  EXPECT_EQ(read_file(path("receipt.bin")), *sent);
  EXPECT_TRUE(row(40).empty()) << "nothing said when it printed";
  // The name needs a font, and the one named does not open: nothing is sent, and the sale stands.
  std::filesystem::remove(path("receipt.bin"));
  at.escpos->font = "/no/such/font.ttf";
  term.keys("M1\r1\rend\r").snap().keys("x");
  screens::bill(at);
  EXPECT_EQ(columns_of(snap(term.snapshots.size() - 1).row(38), 30, 19), "Receipt Not Printed");
  // tee creates its file as soon as it runs, so a missing file shows that the command was not even
  // started.
  EXPECT_FALSE(std::filesystem::exists(path("receipt.bin")));
  EXPECT_EQ(quantity_of("M1"), 8);
}

}  // namespace
}  // namespace cafe_test
