// The bill's payment step: every text at its place on the grid, the split
// that adds up to the total to the paisa, Escape one step back, the journal
// holding the payments with the bill's end or not at all, and credit
// customers' accounts.
#include <gtest/gtest.h>

#include <signal.h>

#include <string>
#include <vector>

#include "receipt/receipt.h"
#include "reports/tables.h"
#include "screens/screens.h"
#include "tests/unit/journal_support.h"
#include "tests/unit/support.h"
#include "text/cells.h"

namespace cafe_test {
namespace {

// Keys are queued as a script with pictures of the screen taken between them, a counter's bill
// screen then runs through the script, and the test checks the pictures by row and afterwards the
// journal and the receipt. Payments stay with the counter until the bill ends and are then
// recorded together with that end, so undoing a step or dying halfway leaves none. The credit
// tests add a customer to the step and follow what is owed through payments on account and closes.
// Amounts are typed and shown in rupees and stored in paisa.
const std::string escape = "\x1b";

class payment_test : public journal_test {
 protected:
  void SetUp() override {
    journal_test::SetUp();
    write_data_file(site, {make_record("Tea", "T1", 2.5f, 10), make_record("Coffee", "C1", 3.0f, 20)});
  }
  // The order of the methods gives the keys: 1 is cash, 2 card, 3 Fonepay, 4 eSewa. Changing the
  // list changes what the scripts below mean.
  const screens::counter paying{counter_till, {}, {}, std::nullopt, std::nullopt, config::role::manager,
                                {"cash", "card", "fonepay", "esewa"}};
  // Bill 1's payments as method:amount/tendered/change, in the order taken.
  std::string payments_of_bill() const {
    // Absent values are replaced with a dash because joining NULL makes the whole text NULL, and
    // group_concat would then skip that payment. The query reads the whole table, so it fits tests
    // in which one bill was paid.
    return stored(site,
                  "SELECT group_concat(method || ':' || amount || '/' || IFNULL(tendered, '-') || '/' || "
                  "IFNULL(change, '-'), ' ') FROM (SELECT * FROM payments ORDER BY bill, serial)");
  }
};

const std::string methods_row = pad(10) + "1 Cash  2 Card  3 Fonepay  4 Esewa";

TEST_F(payment_test, a_split_of_three_methods_with_cash_change_is_shown_in_place_and_recorded_with_the_end) {
  // 3 x 2.50 + 4 x 3.00 = 19.50: card 5.00, eSewa 4.50, the rest 10.00 in cash from 130.00.
  term.keys("T1\r3\rC1\r4\rend\r").snap();
  // The amount due is filled in beforehand: typing replaces it, and Enter alone accepts it. Cash
  // asks a second question, what was tendered, filled in with the cash amount.
  term.keys("2").snap().keys("5\r").snap().keys("4").keys("4.50\r").keys("1").snap().keys("\r").snap();
  term.keys("130\r").snap().keys("x");
  screens::bill(paying);
  // Two item lines put the total on row 38, the methods two rows below it, and the payments on
  // rows 42, 44 and 46. Each item line fewer moves all of this up by two.
  EXPECT_EQ(snap(0).row(38), pad(30) + "TOTAL AMOUNT = NRs.  19.50");
  EXPECT_EQ(snap(0).row(40), methods_row);
  EXPECT_EQ(snap(0).row(42), pad(30) + "Paid By:");
  EXPECT_EQ(snap(1).row(42), pad(30) + "Paid By: Card" + pad(9) + "Amount NRs.: 19.50") << "the whole bill due";
  EXPECT_EQ(snap(2).row(44), pad(30) + "Paid By:");
  EXPECT_EQ(snap(3).row(46), pad(30) + "Paid By: Cash" + pad(9) + "Amount NRs.: 10.00") << "the rest due";
  EXPECT_EQ(snap(4).row(47), pad(30) + "Tendered NRs.: 10.00");
  // A typed amount stays as it was typed, "5", while an accepted one shows its filled-in decimals.
  // The journal gets 500 either way.
  EXPECT_EQ(snap(5).row(42), pad(30) + "Paid By: Card" + pad(9) + "Amount NRs.: 5");
  EXPECT_EQ(snap(5).row(44), pad(30) + "Paid By: Esewa" + pad(8) + "Amount NRs.: 4.50");
  EXPECT_EQ(snap(5).row(46), pad(30) + "Paid By: Cash" + pad(9) + "Amount NRs.: 10.00");
  EXPECT_EQ(snap(5).row(47), pad(30) + "Tendered NRs.: 130" + pad(10) + "Change NRs. 120.00");
  EXPECT_TRUE(snap(5).row(48).empty());
  EXPECT_TRUE(term.script_done());
  EXPECT_EQ(payments_of_bill(), "card:500/-/- esewa:450/-/- cash:1000/13000/12000");
  EXPECT_EQ(bill_number(site, 1).status, journal::bill_status::closed);
  // The receipt lists them under the total, as the counter took them.
  std::vector<std::string> lines = lines_of(receipt::receipt(bill_number(site, 1), {}));
  // Stops the test here when the receipt is shorter, since counting seven lines back from the end
  // would then leave the list.
  ASSERT_GE(lines.size(), 7u);
  // Each payment line is filled to 42 cells with the amount at the right edge: "Paid by Card" is
  // 12, the gap 26 and "5.00" 4.
  EXPECT_EQ(std::vector<std::string>(lines.end() - 7, lines.end()),
            (std::vector<std::string>{std::string(25, ' ') + "TOTAL  NRs. 19.50", "",
                                      "Paid by Card" + std::string(26, ' ') + "5.00",
                                      "Paid by Esewa" + std::string(25, ' ') + "4.50",
                                      "Paid by Cash" + std::string(25, ' ') + "10.00",
                                      "  Tendered" + std::string(26, ' ') + "130.00",
                                      "  Change" + std::string(28, ' ') + "120.00"}));
}

TEST_F(payment_test, escape_goes_back_one_step_and_from_the_first_method_to_the_lines) {
  // The bill is 7.50 and the first two Escapes take cash back question by question: from tendered
  // to the amount, then to the method.
  term.keys("T1\r3\rend\r").keys("1").keys("\r").snap();  // cash 7.50: asks what was tendered
  term.keys(escape).snap().keys(escape).snap().keys("2").keys("5\r").snap();
  // After the card's 5.00 is taken, three Escapes reopen its amount, clear its method, and leave
  // the payment step for the lines, where another item can be added.
  term.keys(escape).snap().keys(escape).snap().keys(escape).snap();
  term.keys("C1\r1\rend\r").snap().keys("3").keys("\r").keys("x");
  screens::bill(paying);
  // Total at 36, the methods at 38, the first payment at 40.
  EXPECT_EQ(snap(0).row(41), pad(30) + "Tendered NRs.: 7.50");
  EXPECT_EQ(snap(1).row(40), pad(30) + "Paid By: Cash" + pad(9) + "Amount NRs.: 7.50") << "back to the amount";
  EXPECT_TRUE(snap(1).row(41).empty());
  EXPECT_EQ(snap(2).row(40), pad(30) + "Paid By:") << "back to the method";
  EXPECT_EQ(snap(3).row(42), pad(30) + "Paid By:") << "card 5.00 of 7.50: the next method";
  EXPECT_EQ(snap(4).row(40), pad(30) + "Paid By: Card" + pad(9) + "Amount NRs.: 5.00") << "back into the card's amount";
  EXPECT_TRUE(snap(4).row(42).empty());
  EXPECT_EQ(snap(5).row(40), pad(30) + "Paid By:");
  EXPECT_EQ(snap(6).row(36), "") << "back to the lines: total and payment gone";
  for (int y = 38; y <= 43; ++y) EXPECT_TRUE(snap(6).row(y).empty()) << y;
  EXPECT_EQ(snap(6).row(18), pad(25) + "Enter Item Code:");
  EXPECT_EQ(snap(7).row(38), pad(30) + "TOTAL AMOUNT = NRs.  10.50") << "the new line, then the total again";
  EXPECT_EQ(snap(7).row(40), methods_row);
  EXPECT_TRUE(term.script_done());
  // Only the payment standing at the end is recorded. The cash and card begun and then undone
  // leave nothing behind, and the amount is the new total, 7.50 + 3.00.
  EXPECT_EQ(payments_of_bill(), "fonepay:1050/-/-");
}

TEST_F(payment_test, more_than_due_or_tendered_below_the_amount_is_refused_and_asked_again) {
  // A refusal waits for a key, here x, and then asks again with the amount due filled in, 7.50.
  // Text that is no amount and a plain 0 are asked again without that message, so no key is needed
  // after them.
  term.keys("T1\r3\rend\r").keys("2").keys("7.51\r").snap().keys("x").snap();
  term.keys("abc\r").snap().keys("0\r").snap().keys("2.5\r");
  // After 2.50 by card the rest is 5.00, so 4.99 tendered is one paisa short. Exactly 5.00 is
  // enough and is stored with a change of 0, unlike the card's, which is absent.
  term.keys("1").keys("\r").keys("4.99\r").snap().keys("x").snap().keys("5\r").keys("x");
  screens::bill(paying);
  EXPECT_EQ(snap(0).row(41), pad(30) + "More Than Due");
  EXPECT_EQ(snap(1).row(40), pad(30) + "Paid By: Card" + pad(9) + "Amount NRs.: 7.50");
  EXPECT_TRUE(snap(1).row(41).empty());
  EXPECT_EQ(snap(2).row(40), pad(30) + "Paid By: Card" + pad(9) + "Amount NRs.: 7.50") << "no amount: asked again";
  EXPECT_EQ(snap(3).row(40), pad(30) + "Paid By: Card" + pad(9) + "Amount NRs.: 7.50") << "nothing paid is no payment";
  EXPECT_EQ(snap(4).row(44), pad(30) + "Less Than Amount");
  EXPECT_EQ(snap(5).row(43), pad(30) + "Tendered NRs.: 5.00");
  EXPECT_TRUE(snap(5).row(44).empty());
  EXPECT_TRUE(term.script_done());
  EXPECT_EQ(payments_of_bill(), "card:250/-/- cash:500/500/0");
}

TEST_F(payment_test, without_methods_or_with_nothing_due_there_is_no_payment_step) {
  const screens::counter plain{counter_till, {}, {}};
  term.keys("T1\r3\rend\r").snap().keys("x");
  screens::bill(plain);
  EXPECT_TRUE(snap(0).row(38).empty());
  EXPECT_EQ(stored(site, "SELECT count(*) FROM payments"), "0");
  // A return hands cash back over the counter: it leaves the drawer.
  term.keys("T1\r-2\rend\r").snap().keys("x");
  screens::bill(paying);
  EXPECT_TRUE(snap(1).row(38).empty());
  EXPECT_EQ(stored(site, "SELECT group_concat(method || amount) FROM payments"), "cash-500");
}

TEST_F(payment_test, a_counter_killed_in_the_payment_step_leaves_the_bill_open_and_then_interrupted_never_part_paid) {
  // Killed at each key of a split: before any payment, after the first, at the tendered cash.
  for (const std::string& keys : {std::string(), std::string("2"), std::string("25\r"), std::string("25\r1\r")}) {
    SCOPED_TRACE(keys);
    // Each round starts with a new journal, so the bill is number 1 again and nothing from the
    // round before can be counted.
    std::filesystem::remove(path("sales.db"));
    int status = in_child([&] {
      term.keys("T1\r3\rend\r");
      for (char k : keys) term.keys(std::string(1, k));
      // SIGKILL cannot be caught, so no destructor or handler tidies up, and the journal holds
      // just what had been written by then. It runs in a child process so that the test survives
      // it.
      term.then([] { raise(SIGKILL); });
      term.keys("x");
      screens::bill(paying);
    });
    ASSERT_EQ(status, 128 + SIGKILL);
    // The counter that held the bill is dead, so the bill now reads as interrupted and not as
    // still open.
    EXPECT_EQ(bill_number(site, 1).status, journal::bill_status::interrupted);
    EXPECT_EQ(stored(site, "SELECT count(*) FROM payments"), "0");
    EXPECT_EQ(bill_number(site, 1).lines.size(), 1u) << "its line stays recorded";
  }
}

// The period's bills: 7.50 by card 5.00 and cash 2.50 from 10.00; 6.00 in cash, exact.
void two_paid_bills(const screens::counter& paying, key_script& term) {
  term.keys("T1\r3\rend\r").keys("2").keys("5\r").keys("1").keys("\r").keys("10\r").keys("x");
  screens::bill(paying);
  term.keys("C1\r2\rend\r").keys("1").keys("\r").keys("\r").keys("x");
  screens::bill(paying);
}

// text from the first from on; empty when it holds none.
std::string after(const std::string& text, const std::string& from) {
  std::size_t at = text.find(from);
  return at == std::string::npos ? std::string() : text.substr(at);
}

TEST_F(payment_test, x_and_z_show_each_method_and_the_cash_the_drawer_should_hold_counted_over_or_short) {
  two_paid_bills(paying, term);
  journal::db d = writer(site);
  store::result<journal::figures> x = journal::open_period(d);
  ASSERT_TRUE(x) << x.message;
  reports::period_view view;
  // The table depends on the view's list of methods and not on the payments found: the period
  // already has some here, and the text still leaves it out.
  EXPECT_EQ(reports::period_text("Cafe", "X", *x, view).find("PAID BY"), std::string::npos)
      << "no table for a shop that takes no payments by method";
  view.payments = {"cash", "card", "fonepay", "esewa"};
  view.cash_float = 10000;
  // Methods follow the view's order, and those without a payment are listed with zeros. Expected
  // cash is the float of 100.00 plus the 8.50 paid in cash; the 10.00 tendered for 2.50 does not
  // count, because the change went back.
  const std::string table = std::string("PAID BY") + pad(10) + "COUNT" + pad(8) + "AMOUNT\n" +  //
                            "Cash" + pad(17) + "2" + pad(10) + "8.50\n" +                    //
                            "Card" + pad(17) + "1" + pad(10) + "5.00\n" +                    //
                            "Fonepay" + pad(14) + "0" + pad(10) + "0.00\n" +                 //
                            "Esewa" + pad(16) + "0" + pad(10) + "0.00\n\n" +                 //
                            "Cash float" + pad(6) + "NRs. 100.00\n" +                          //
                            "Expected cash" + pad(3) + "NRs. 108.50\n";
  // Under the totals, above the items; the X counts nothing.
  EXPECT_EQ(after(reports::period_text("Cafe", "X", *x, view), "\nPAID BY").substr(1, table.size() + 5),
            table + "\nCODE");
  struct count {
    std::int64_t counted;
    std::string lines;
  };
  // The difference is the count less the expected 108.50: 100.00 is 8.50 short and 110.00 is 1.50
  // over. An exact count is shown as over by 0.00.
  for (const count& c : std::vector<count>{{10000, "Counted cash    NRs. 100.00\nShort           NRs. 8.50\n"},
                                           {11000, "Counted cash    NRs. 110.00\nOver            NRs. 1.50\n"},
                                           {10850, "Counted cash    NRs. 108.50\nOver            NRs. 0.00\n"}}) {
    view.counted_cash = c.counted;
    EXPECT_NE(reports::period_text("Cafe", "Z 1", *x, view).find(table + c.lines + "\nCODE"), std::string::npos)
        << c.counted;
  }
  // The close keeps what was counted; the next period starts with no payment.
  store::result<journal::close_record> z = journal::close_period(
      d, "user", [](const journal::close_record&) { return std::string("Z"); }, 10000);
  ASSERT_TRUE(z) << z.message;
  EXPECT_EQ(journal::find_close(d, 1)->counted_cash, 10000);
  // Closing takes the bills and their payments out of the open period, so both start again from
  // nothing.
  EXPECT_TRUE(journal::open_period(d)->payments.empty());
  EXPECT_EQ(journal::open_period(d)->total, 0);
}

class credit_test : public payment_test {
 protected:
  // Credit is key 3 in this list, where the other counter has Fonepay.
  const screens::counter on_credit{counter_till, {}, {}, std::nullopt, std::nullopt, config::role::manager,
                                   {"cash", "card", "credit"}};
  // The time the bill was closed, as the journal stores it. An account gives its oldest unpaid
  // bill by that same text, so the two can be compared directly.
  std::string closed_of(std::int64_t bill) const {
    return stored(site, "SELECT closed FROM bills WHERE number = " + std::to_string(bill));
  }
};

TEST_F(credit_test, credit_asks_the_customer_under_its_amount_and_escape_steps_back_through_it) {
  // 7.50: credit, Escape at Customer: back to the amount, then a name too long, then Ram Thapa.
  term.keys("T1\r3\rend\r").keys("3").keys("\r").snap().keys(escape).snap().keys("\r");
  // 31 cells is one more than a name may have. The message waits for a key, and after it the
  // customer is asked again with an empty field.
  term.keys(std::string(31, 'a') + "\r").snap().keys("x").snap();
  term.keys("Ram Thapa\r").keys("x");
  screens::bill(on_credit);
  EXPECT_EQ(snap(0).row(38), pad(10) + "1 Cash  2 Card  3 Credit");
  EXPECT_EQ(snap(0).row(40), pad(30) + "Paid By: Credit" + pad(7) + "Amount NRs.: 7.50");
  EXPECT_EQ(snap(0).row(41), pad(30) + "Customer:");
  EXPECT_EQ(snap(1).row(40), pad(30) + "Paid By: Credit" + pad(7) + "Amount NRs.: 7.50") << "back to the amount";
  EXPECT_TRUE(snap(1).row(41).empty());
  EXPECT_EQ(snap(2).row(42), pad(30) + "Name Is Too Long");
  EXPECT_EQ(snap(3).row(41), pad(30) + "Customer:") << "asked again in place";
  EXPECT_TRUE(snap(3).row(42).empty());
  EXPECT_TRUE(term.script_done());
  EXPECT_EQ(stored(site, "SELECT method || ':' || amount || ':' || customer FROM payments"), "credit:750:Ram Thapa");
  // The receipt says whose account it went on.
  std::vector<std::string> lines = lines_of(receipt::receipt(bill_number(site, 1), {}));
  ASSERT_GE(lines.size(), 2u);
  // The account's name is set against the right edge like an amount: 9 cells, a gap of 24 and 9
  // more make 42.
  EXPECT_EQ(std::vector<std::string>(lines.end() - 2, lines.end()),
            (std::vector<std::string>{"Paid by Credit" + std::string(24, ' ') + "7.50",
                                      "  Account" + std::string(24, ' ') + "Ram Thapa"}));
}

TEST_F(credit_test, a_customer_of_thirty_cells_in_devanagari_is_taken_whole_and_one_more_cell_is_too_long) {
  // Four bytes a cell: more bytes than an ASCII name of its cells, never cut short.
  std::string name;
  for (int i = 0; i < 5; ++i) name += "\u0915\u094d\u0937\u0924\u094d\u0930\u093f\u092f";  // 6 cells, 24 bytes
  // Checks the premise before the screen runs: five times 6 cells is exactly the limit, while the
  // bytes come to 120. Were the limit counted in bytes, this name would be refused or cut.
  ASSERT_EQ(text::cells(name), 30);
  // The first try has one letter more, 31 cells, and is refused. The name is then typed from the
  // start, so it must be all that row 41 shows.
  term.keys("T1\r3\rend\r").keys("3").keys("\r").keys(name + "\u0915\r").snap().keys("x").keys(name).snap();
  term.keys("\r").keys("x");
  screens::bill(on_credit);
  EXPECT_EQ(snap(0).row(42), pad(30) + "Name Is Too Long");
  EXPECT_EQ(snap(1).row(41), pad(30) + "Customer: " + name) << "all thirty cells on the row";
  EXPECT_TRUE(term.script_done());
  EXPECT_EQ(stored(site, "SELECT customer FROM payments"), name);
}

TEST_F(credit_test, escape_after_a_credit_part_goes_back_to_its_customer_with_the_name_kept) {
  // 6.00: credit 4.00 to Sita, Escape at the next method back into the name, then cash 2.00.
  term.keys("C1\r2\rend\r").keys("3").keys("4\r").keys("Sita\r").snap().keys(escape).snap();
  term.keys("\r").keys("1").keys("\r").keys("\r").keys("x");
  screens::bill(on_credit);
  EXPECT_EQ(snap(0).row(42), pad(30) + "Paid By:");
  EXPECT_EQ(snap(1).row(41), pad(30) + "Customer: Sita");
  EXPECT_TRUE(snap(1).row(42).empty());
  EXPECT_TRUE(term.script_done());
  EXPECT_EQ(payments_of_bill(), "credit:400/-/- cash:200/200/0");
  EXPECT_EQ(stored(site, "SELECT group_concat(IFNULL(customer, '-'), ' ') FROM payments"), "Sita -");
}

TEST_F(credit_test, an_account_through_two_credit_sales_and_payments_on_account_into_x_and_z) {
  // Bill 1: 7.50 on Ram's account. Bill 2: 6.00, of it 4.00 on Ram's account and 2.00 in cash.
  term.keys("T1\r3\rend\r").keys("3").keys("\r").keys("Ram\r").keys("x");
  screens::bill(on_credit);
  term.keys("C1\r2\rend\r").keys("3").keys("4\r").keys("Ram\r").keys("1").keys("\r").keys("\r").keys("x");
  screens::bill(on_credit);
  journal::db d = writer(site);
  // Puts each account on one line of name, paisa owed and time of its oldest unpaid bill, so a
  // single comparison also shows that no other account is listed.
  auto owed = [&] {
    store::result<std::vector<journal::account>> all = journal::owing(d);
    EXPECT_TRUE(all) << all.message;
    std::string out;
    for (const journal::account& a : *all) out += a.customer + " " + std::to_string(a.owed) + " " + a.oldest + ";";
    return out;
  };
  // 7.50 and the 4.00 credit part of bill 2 make 11.50. The 2.00 paid in cash is not owed.
  EXPECT_EQ(owed(), "Ram 1150 " + closed_of(1) + ";");
  struct refusal {
    journal::account_payment pay;
    store::cause why;
  };
  // Hari has no account, "ram" is not "Ram" because names are matched by case, and 1151 is one
  // paisa more than is owed. A refused payment must leave no row.
  for (const refusal& r : std::vector<refusal>{{{"Hari", "cash", 100, "user"}, store::cause::not_found},
                                               {{"ram", "cash", 100, "user"}, store::cause::not_found},
                                               {{"Ram", "cash", 1151, "user"}, store::cause::out_of_range}}) {
    store::result<> refused = journal::pay_on_account(d, r.pay);
    EXPECT_EQ(refused.what, r.why) << r.pay.customer << " " << r.pay.amount << ": " << refused.message;
  }
  EXPECT_EQ(stored(site, "SELECT count(*) FROM account_payments"), "0") << "nothing recorded for a refusal";
  // 8.00 in cash pays off bill 1's 7.50 and 0.50 of bill 2's: the oldest unpaid is bill 2's.
  ASSERT_TRUE(journal::pay_on_account(d, {"Ram", "cash", 800, "user"}));
  EXPECT_EQ(owed(), "Ram 350 " + closed_of(2) + ";");
  ASSERT_TRUE(journal::pay_on_account(d, {"Ram", "card", 100, "user"}));
  EXPECT_EQ(stored(site, "SELECT user || ' ' || detail FROM activity WHERE what = 'on-account' ORDER BY id"),
            "user \"Ram\" paid 8.00 by Cash");

  store::result<journal::figures> x = journal::open_period(d);
  ASSERT_TRUE(x) << x.message;
  EXPECT_EQ(x->total, 1350) << "a payment on account is no sale";
  reports::period_view view;
  view.payments = on_credit.payments;
  // The two tables stay apart: credit sales of 11.50 are in the first, what customers paid back is
  // in the second, which lists only methods that were used. Expected cash is 2.00 from the sale
  // and 8.00 on account; the 1.00 by card never reaches the drawer.
  const std::string table = std::string("PAID BY") + pad(10) + "COUNT" + pad(8) + "AMOUNT\n" +  //
                            "Cash" + pad(17) + "1" + pad(10) + "2.00\n" +                    //
                            "Card" + pad(17) + "0" + pad(10) + "0.00\n" +                    //
                            "Credit" + pad(15) + "2" + pad(9) + "11.50\n\n" +                //
                            "PAID ON ACCOUNT" + pad(2) + "COUNT" + pad(8) + "AMOUNT\n" +     //
                            "Card" + pad(17) + "1" + pad(10) + "1.00\n" +                    //
                            "Cash" + pad(17) + "1" + pad(10) + "8.00\n\n" +                  //
                            "Expected cash" + pad(3) + "NRs. 10.00\n";
  EXPECT_NE(reports::period_text("Cafe", "X", *x, view).find(table + "\nCODE"), std::string::npos)
      << reports::period_text("Cafe", "X", *x, view);
  // The close takes the payments on account with it; the balance stays.
  ASSERT_TRUE(journal::close_period(d, "user", [](const journal::close_record&) { return std::string("Z"); }, 1000));
  EXPECT_TRUE(journal::open_period(d)->on_account.empty());
  // Both payments on account now carry the number of the close that took them, which is why the
  // open period no longer shows them.
  EXPECT_EQ(stored(site, "SELECT group_concat(z) FROM account_payments"), "1,1");
  // A close ends the period but not the debt: 11.50 less 8.00 and 1.00 leaves 2.50, still dated by
  // bill 2.
  EXPECT_EQ(owed(), "Ram 250 " + closed_of(2) + ";");
  ASSERT_TRUE(journal::pay_on_account(d, {"Ram", "cash", 250, "user"}));
  EXPECT_EQ(owed(), "") << "paid up: no longer listed";
  EXPECT_EQ(journal::open_period(d)->on_account.size(), 1u) << "in the next period";
}

}  // namespace
}  // namespace cafe_test
