// The open period (X) and the day close (Z): the figures, their numbering,
// lines closed with the close that covered them, a close that finds nothing,
// two closes at once and the reprint.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "reports/tables.h"
#include "store/items.h"
#include "tests/unit/journal_support.h"

namespace cafe_test {
namespace {

// Bills, closes and reprints a small cafe's journal and compares figures, printed rows and stored
// closes with sums worked out by hand. The tests lay down bills, read the open period through
// x_figures and mostly close it through close_now, both of which open a connection of their own.
// z_text is handed to close_period as the renderer, and what it returns comes back as the close's
// text. Where counters must overlap, forked children hold a bill open or race for the close, with
// pipes fixing the order. Amounts in the figures are whole hundredths, so 2450 prints as 24.50.
std::string z_text(const journal::close_record& z) {
  // The close must already have its number when it is rendered, since the number goes into the
  // title row.
  return reports::period_text("ZEM CAFE", "Z " + std::to_string(z.number), z.totals);
}

// A close by the owner: how it went, and the close in z when it was made.
store::cause close_now(const store::site& site, journal::close_record& z) {
  journal::db d = writer(site);
  store::result<journal::close_record> closed = journal::close_period(d, "owner", z_text);
  // On any other outcome z keeps what the caller had in it, so check the returned cause before
  // reading z.
  if (closed) z = *closed;
  return closed.what;
}

journal::figures x_figures(const store::site& site) {
  journal::db d = reader(site);
  store::result<journal::figures> f = journal::open_period(d);
  EXPECT_TRUE(f) << f.message;
  // A failed read is reported above and then gives empty figures, so the test goes on to its own
  // checks instead of dereferencing nothing.
  return f ? *f : journal::figures{};
}

// The rows of text that start with label.
std::string line_of(const std::string& text, const std::string& label) {
  // The newline in front ties the label to the start of a row, so a label in the middle of a row
  // is not taken. A label on the very first row is not found either.
  std::size_t at = text.find("\n" + label);
  if (at == std::string::npos) return {};
  // Without a closing newline the length comes out far too large, and substr cuts it at the end of
  // the text.
  return text.substr(at + 1, text.find('\n', at + 1) - at - 1);
}

// Another counter, in a child process: its first part runs, then it waits
// while the test closes, and its second part runs once told to go on.
class other_counter {
 public:
  other_counter(const store::site& site, const std::function<bool(journal::db&, journal::bill_writer&)>& first,
                const std::function<bool(journal::db&, journal::bill_writer&)>& then) {
    // If a pipe or the fork fails, pid_ stays -1 and waiting() gives false, which is why a test
    // asserts waiting() before going further.
    if (pipe(ready_) != 0 || pipe(go_on_) != 0) return;
    pid_ = fork();
    if (pid_ != 0) return;
    // Opened after the fork, because an SQLite connection must not be carried from one process
    // into another.
    journal::db d = writer(site);
    journal::bill_writer bill("other");
    char c = first(d, bill) ? 'y' : 'n';
    (void)!write(ready_[1], &c, 1);
    (void)!read(go_on_[0], &c, 1);
    // The child ends here and never returns from the constructor; otherwise it would run the rest
    // of the test a second time. _exit also skips destructors and exit handlers copied from the
    // parent.
    _exit(then(d, bill) ? 0 : 1);
  }
  // A copy would close the same descriptors a second time.
  other_counter(const other_counter&) = delete;
  other_counter& operator=(const other_counter&) = delete;
  ~other_counter() {
    for (int fd : {ready_[0], ready_[1], go_on_[0], go_on_[1]}) close(fd);
  }
  // Whether its first part held.
  bool waiting() {
    // The read blocks until the child has finished its first part, so the bill lines written there
    // are in place before the test goes on.
    char c = 0;
    return pid_ > 0 && read(ready_[0], &c, 1) == 1 && c == 'y';
  }
  // Whether its second part held.
  bool went_on() {
    // Call it once, after waiting() has held: it releases the child, then reaps it. A status of 0
    // means that the second part returned true.
    int status = -1;
    (void)!write(go_on_[1], "x", 1);
    return waitpid(pid_, &status, 0) == pid_ && status == 0;
  }

 private:
  int ready_[2] = {-1, -1};
  int go_on_[2] = {-1, -1};
  pid_t pid_ = -1;
};

class journal_close_test : public journal_test {
 protected:
  store::record tea = make_record("Tea", "T1", 2.5f, 100);
  store::record cake = make_record("Cake", "C1", 4.f, 50);
};

TEST_F(journal_close_test, x_shows_the_open_period_and_a_close_takes_it_whole) {
  whole_bill(site, tea, {2, -1});  // bill 1: a sale and a correction of it
  whole_bill(site, cake, {3});     // bill 2
  whole_bill(site, tea, {4});      // bill 3
  // By hand: bill 1 is 5.00 - 2.50 = 2.50, bill 2 is 12.00 and bill 3 is 10.00, together 24.50.
  // Tea comes to 2 - 1 + 4 = 5 pieces, and the correction counts as a line of its own.
  const std::string x = reports::period_text("ZEM CAFE", "X", x_figures(site));
  EXPECT_EQ(line_of(x, "Bills"), "Bills             3  (1 to 3)");
  EXPECT_EQ(line_of(x, "Interrupted"), "Interrupted       0");
  EXPECT_EQ(line_of(x, "Lines"), "Lines             4");
  EXPECT_EQ(line_of(x, "Corrections"), "Corrections       1  -2.50");
  EXPECT_EQ(line_of(x, "Returns"), "Returns           0  0.00");
  EXPECT_EQ(line_of(x, "Total"), "Total  NRs. 24.50");
  EXPECT_EQ(line_of(x, "C1"), "C1    Cake                     3         12.00") << "items in code order";
  EXPECT_EQ(line_of(x, "T1"), "T1    Tea                      5         12.50");
  EXPECT_LT(x.find("\nC1"), x.find("\nT1"));
  EXPECT_EQ(reports::period_csv(x_figures(site)), "code,name,quantity,amount\r\nC1,Cake,3,12.00\r\nT1,Tea,5,12.50\r\n");

  journal::close_record z;
  ASSERT_EQ(close_now(site, z), store::cause::done);
  EXPECT_EQ(z.number, 1);
  EXPECT_EQ(z.totals.total, 2450);
  EXPECT_EQ(line_of(z.text, "Bills"), line_of(x, "Bills")) << "the close prints the figures X showed";
  EXPECT_NE(z.text.find("\nZ 1\n"), std::string::npos);
  EXPECT_EQ(x_figures(site).bills, 0) << "after the close X starts afresh";
  EXPECT_EQ(x_figures(site).total, 0);

  journal::close_record again;
  // No bill has been made since the first close, so there is nothing to take and no number is used
  // up.
  EXPECT_EQ(close_now(site, again), store::cause::not_found);
  EXPECT_EQ(stored(site, "SELECT count(*) FROM closes"), "1") << "nothing is stored";

  whole_bill(site, cake, {1});
  EXPECT_EQ(x_figures(site).from, z.at) << "the open period runs from the last close";
  ASSERT_EQ(close_now(site, again), store::cause::done);
  EXPECT_EQ(again.number, 2) << "closes are numbered without gaps";
  // Bill numbers run on across closes: three bills went into the first, so this period starts and
  // ends with bill 4.
  EXPECT_EQ(again.totals.first, 4);
  EXPECT_EQ(again.totals.last, 4);
}

// Two users at two counters: what each sold, in X (read afresh and through a
// reader's memo, before and after more bills) and in the Z that closes it;
// without the table when the cafe has one user.
TEST_F(journal_close_test, each_users_bills_and_total_in_x_and_z) {
  whole_bill(site, tea, {2, -1}, "anna");  // 2.50
  whole_bill(site, cake, {3}, "bob");      // 12.00
  journal::period_memo memo;
  // Every call opens a new reader but passes the same memo, so the second call has to add the bill
  // made since the first to what the memo holds.
  auto memo_figures = [&] {
    journal::db d = reader(site);
    store::result<journal::figures> f = journal::open_period(d, memo);
    EXPECT_TRUE(f) << f.message;
    return f ? *f : journal::figures{};
  };
  (void)memo_figures();
  whole_bill(site, tea, {4}, "anna");  // 10.00
  // The last field turns the table of users on; the call below that leaves the view out prints no
  // such table.
  const reports::period_view by_user{false, {}, {}, text::calendar::ad, true};
  for (const journal::figures& f : {x_figures(site), memo_figures()}) {
    const std::string x = reports::period_text("ZEM CAFE", "X", f, by_user);
    EXPECT_EQ(line_of(x, "USER"), "USER              BILLS         TOTAL");
    EXPECT_EQ(line_of(x, "anna"), "anna                  2         12.50");
    EXPECT_EQ(line_of(x, "bob"), "bob                   1         12.00");
    EXPECT_LT(x.find("\nbob"), x.find("\nCODE")) << "before the items";
    EXPECT_EQ(reports::period_text("ZEM CAFE", "X", f).find("USER"), std::string::npos);
  }
  journal::db d = writer(site);
  // close_now always prints through z_text, which has no table of users, so this test closes with
  // a renderer of its own.
  auto render = [&](const journal::close_record& r) { return reports::period_text("ZEM CAFE", "Z", r.totals, by_user); };
  store::result<journal::close_record> z = journal::close_period(d, "anna", render);
  ASSERT_TRUE(z) << z.message;
  EXPECT_EQ(line_of(z->text, "anna"), "anna                  2         12.50");
  EXPECT_EQ(line_of(z->text, "bob"), "bob                   1         12.00");
  whole_bill(site, cake, {1}, "bob");
  const std::string next = reports::period_text("ZEM CAFE", "X", x_figures(site), by_user);
  // An empty string here means that no row starts with the name.
  EXPECT_EQ(line_of(next, "anna"), "") << "the next period has only its own bills";
  EXPECT_EQ(line_of(next, "bob"), "bob                   1          4.00");
}

TEST_F(journal_close_test, a_line_put_right_at_the_counter_is_a_correction_shown_apart_in_every_shop) {
  whole_bill(site, tea, {3, -1, -2});  // bill 1: 3 billed, 1 and then 2 taken off again
  whole_bill(site, tea, {1, -2});      // bill 2: more taken back than billed: a return
  whole_bill(site, cake, {-1});        // bill 3: nothing of it on the bill: a return
  whole_bill(site, tea, {-1, 2});      // bill 4: taken back before it was billed: a return
  journal::figures f = x_figures(site);
  // The figures count every line below zero as a return, corrections included: 2 + 3 = 5 lines and
  // -7.50 - 11.50 = -19.00. The printed Returns row takes the corrections out again, giving 3 and
  // -11.50.
  EXPECT_EQ(f.returns, 5);
  EXPECT_EQ(f.returns_amount, -1900);
  // Both are in bill 1, where 3 were billed first: -1 and -2 at 2.50 make -7.50. The -2 in bill 2
  // exceeds the 1 billed, so the whole line is a return and is not split.
  EXPECT_EQ(f.corrections, 2);
  EXPECT_EQ(f.corrections_amount, -750);
  const std::string taxed = reports::period_text("ZEM CAFE", "X", f, {true});
  EXPECT_EQ(line_of(taxed, "Corrections"), "Corrections       2  -7.50");
  EXPECT_EQ(line_of(taxed, "Returns"), "Returns           3  -11.50");
  const std::string plain = reports::period_text("ZEM CAFE", "X", f);
  EXPECT_EQ(line_of(plain, "Corrections"), "Corrections       2  -7.50") << "a correction is no return in any shop";
  EXPECT_EQ(line_of(plain, "Returns"), "Returns           3  -11.50");
  // With no corrections the row depends on the view: the plain one drops it, and the one with its
  // first field set prints it with zeros.
  journal::figures none = f;
  none.corrections = 0;
  none.corrections_amount = 0;
  const std::string returns_only = reports::period_text("ZEM CAFE", "X", none);
  EXPECT_EQ(returns_only.find("Corrections"), std::string::npos) << "without tax invoices and corrections, as it was";
  EXPECT_EQ(line_of(reports::period_text("ZEM CAFE", "X", none, {true}), "Corrections"), "Corrections       0  0.00");

  journal::close_record z;
  ASSERT_EQ(close_now(site, z), store::cause::done);
  journal::db d = reader(site);
  // Read back by number through a new connection, so the figures come from the journal and not
  // from the z filled in above.
  store::result<journal::close_record> kept = journal::find_close(d, z.number);
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->totals.corrections, 2) << "a close keeps its corrections";
  EXPECT_EQ(kept->totals.corrections_amount, -750);
}

TEST_F(journal_close_test, a_bill_still_open_belongs_to_the_next_period_and_a_dead_one_to_this) {
  // Another counter: one bill ended, then one left open until told to end it.
  other_counter counter(
      site,
      [&](journal::db& d, journal::bill_writer& open) {
        whole_bill(site, cake, {1});
        return bill_line(open, d, cake, 2);
      },
      [](journal::db& d, journal::bill_writer& open) { return open.end(d).done(); });
  // Waiting here fixes the numbers: the ended bill is 1, the open one 2 and the dead one below 3.
  ASSERT_TRUE(counter.waiting());
  // A third bill's process dies before its end.
  in_child([&] {
    journal::db d = writer(site);
    journal::bill_writer dead("user");
    bill_line(dead, d, tea, 1);
    // Leaves without ending the bill or running destructors, as a process that dies would.
    _exit(0);
  });
  journal::close_record z;
  ASSERT_EQ(close_now(site, z), store::cause::done);
  EXPECT_EQ(z.totals.bills, 2) << "the ended bill and the dead one";
  EXPECT_EQ(z.totals.interrupted, 1);
  EXPECT_EQ(z.totals.still_open, 1);
  // The ended bill's 4.00 and the dead bill's 2.50; what an interrupted bill recorded still
  // counts. The open bill's 8.00 is left out.
  EXPECT_EQ(z.totals.total, 650);
  EXPECT_EQ(line_of(z.text, "Still open"), "Still open        1  (for the next period)");

  ASSERT_TRUE(counter.went_on());
  journal::close_record next;
  ASSERT_EQ(close_now(site, next), store::cause::done);
  EXPECT_EQ(next.totals.bills, 1) << "the bill open at the first close is in the second";
  // Bill 2 comes after bill 3 in the closes, so a period's first number can lie below the last
  // number of the period before it.
  EXPECT_EQ(next.totals.first, 2);
  EXPECT_EQ(next.totals.total, 800);
}

TEST_F(journal_close_test, a_live_bill_stays_open_whatever_is_tidied_away_beside_the_journal) {
  // What someone tidying after a crash removes, or leaves in a lock file's place.
  const std::vector<std::function<void()>> tidied{
      [] {},
      [&] { std::filesystem::remove(path("sales.lock")); },
      [&] {
        std::filesystem::remove(path("sales.lock"));
        // A directory under that name cannot be opened for writing as a lock file could.
        ASSERT_EQ(mkdir(path("sales.lock").c_str(), 0700), 0);
      },
  };
  for (std::size_t i = 0; i < tidied.size(); ++i) {
    SCOPED_TRACE("tidied " + std::to_string(i));
    // A counter's bill: one line, then two more after the close, then its end.
    other_counter counter(site, [&](journal::db& d, journal::bill_writer& open) { return bill_line(open, d, tea, 1); },
                          [&](journal::db& d, journal::bill_writer& open) {
                            return bill_line(open, d, tea, 10) && bill_line(open, d, tea, 4) && open.end(d);
                          });
    ASSERT_TRUE(counter.waiting());
    // A bill that died, and the files a tidier sees.
    in_child([&] {
      journal::db d = writer(site);
      journal::bill_writer dead("user");
      bill_line(dead, d, cake, 1);
      _exit(0);
    });
    // Done while the live bill has one line and the dead one is already left behind, so the
    // billing and the close that follow both meet the changed lock file.
    tidied[i]();
    // A second counter bills and settles, then the owner closes.
    const std::int64_t second = whole_bill(site, tea, {2});
    journal::close_record z1;
    ASSERT_EQ(close_now(site, z1), store::cause::done);
    EXPECT_EQ(z1.totals.interrupted, 1) << "the dead bill alone";
    EXPECT_EQ(z1.totals.still_open, 1) << "the live one is left for the next period";
    // The dead bill's 4.00 and the second counter's 5.00; the live bill's first 2.50 must not be
    // in it.
    EXPECT_EQ(z1.totals.total, 900);
    // The live, dead and second bills were numbered in that order, so the live one is two below
    // the last.
    journal::bill_record live = bill_number(site, second - 2);
    EXPECT_EQ(live.status, journal::bill_status::open);

    ASSERT_TRUE(counter.went_on());
    journal::close_record z2;
    ASSERT_EQ(close_now(site, z2), store::cause::done);
    EXPECT_EQ(z2.totals.interrupted, 0) << "the bill was ended";
    // Lines of 1, 10 and 4 teas, 15 at 2.50, including the line written before the first close.
    EXPECT_EQ(line_of(z2.text, "Total"), "Total  NRs. 37.50");
    EXPECT_EQ(bill_number(site, second - 2).total, z2.totals.total) << "every line of the bill is in one close";
    // Clears the file or the directory, whichever is there, so that the next round starts without
    // one. The child has already exited by then.
    std::filesystem::remove_all(path("sales.lock"));
  }
}

TEST_F(journal_close_test, of_two_closes_at_once_one_closes_and_the_other_finds_nothing) {
  whole_bill(site, tea, {1});
  whole_bill(site, tea, {2});
  // A starting gate: both children block on this pipe until two bytes are written, one for each,
  // so that their closes overlap as nearly as possible.
  int start[2];
  ASSERT_EQ(pipe(start), 0);
  std::vector<pid_t> closers;
  for (int i = 0; i < 2; ++i) {
    pid_t p = fork();
    if (p == 0) {
      char c = 0;
      (void)!read(start[0], &c, 1);
      journal::close_record z;
      store::cause result = close_now(site, z);
      // Separate exit codes tell the winner (10) from the one that found nothing (11); any other
      // result, such as a busy journal, gives 1 and fails the comparison.
      _exit(result == store::cause::done ? 10 : result == store::cause::not_found ? 11 : 1);
    }
    closers.push_back(p);
  }
  (void)!write(start[1], "xx", 2);
  std::vector<int> results;
  for (pid_t p : closers) {
    int status = 0;
    waitpid(p, &status, 0);
    results.push_back(WEXITSTATUS(status));
  }
  // Either child may win, so the codes are put in order before they are compared.
  std::sort(results.begin(), results.end());
  EXPECT_EQ(results, (std::vector<int>{10, 11}));
  EXPECT_EQ(stored(site, "SELECT count(*) FROM closes"), "1");
  // The winner took both bills; they were not shared out between the two closes.
  EXPECT_EQ(stored(site, "SELECT bills FROM closes WHERE number = 1"), "2");
  close(start[0]);
  close(start[1]);
}

TEST_F(journal_close_test, a_reprint_is_the_close_as_printed_whatever_became_of_the_items) {
  write_data_file(site, {tea});
  store::record sold = tea;
  whole_bill(site, sold, {3});
  journal::close_record z;
  ASSERT_EQ(close_now(site, z), store::cause::done);
  const std::string printed = z.text;
  // Changes the name and rate and then removes the item, so a reprint that looked anything up in
  // the data file would differ from the printed text.
  ASSERT_EQ(store::update(site, "T1",
                          [](store::record r) -> store::result<store::record> {
                            store::set_field(r.name, "Green Tea");
                            r.rate = 9.f;
                            return r;
                          }),
            store::cause::done);
  ASSERT_EQ(store::remove(site, "T1"), store::cause::done);
  journal::db d = reader(site);
  // No number is given, and the one close made so far comes back.
  store::result<journal::close_record> again = journal::find_close(d, std::nullopt);
  ASSERT_TRUE(again) << again.message;
  EXPECT_EQ(reports::reprint(*again), "REPRINT of Z 1, as printed at " + z.at + "\n" + printed);
  // The item list too keeps the name and amount of the sale: 3 at the old 2.50, not at 9.00.
  EXPECT_EQ(reports::period_csv(again->totals), "code,name,quantity,amount\r\nT1,Tea,3,7.50\r\n");
  EXPECT_EQ(journal::find_close(d, 2).what, store::cause::not_found);
}

}  // namespace
}  // namespace cafe_test
