// A bill's discount: "disc N" at the code prompt, its refusals and a
// manager's approval, and the discount line in the journal, the receipt, the
// invoice and X and Z.
#include <crypt.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "config/settings.h"
#include "receipt/receipt.h"
#include "reports/tables.h"
#include "screens/screens.h"
#include "tests/unit/journal_support.h"
#include "tests/unit/support.h"
#include "till/till.h"

namespace {

using cafe_test::make_record;
using cafe_test::pad;

// The result of crypt_rn points into the buffer, so it is copied into the returned string before
// the buffer is freed. The buffer is on the heap because crypt_data is large. The fixed salt gives
// the same hash on every run.
std::string hash_of(const std::string& password) {
  auto data = std::make_unique<crypt_data>();
  return crypt_rn(password.c_str(), "$6$testsalt$", data.get(), sizeof *data);
}

// The names must match those run_bill opens the till with, since the counter gets this list along
// with the role.
const std::vector<config::user> staff = {{"anna", config::role::manager, hash_of("anna1")},
                                         {"bob", config::role::cashier, hash_of("bob1")}};
// The third flag is the one for discounts; the approval test sets the other two instead to show
// that they ask for nothing here.
const config::approval discounts_only{false, false, true};

// Compares whole lines, so the column spacing counts as well as the words.
bool has_line(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

class discount_test : public cafe_test::journal_test {
 protected:
  struct outcome {
    std::string screen_output;    // every byte the bill wrote
    cafe_test::snapshot shown;    // the screen at the snap
    int tea_left = 0;             // T1's stock in record.txt
    std::string lines;            // each line as "code:amount:approver", "-" for no approver
    std::string logged;           // the activity log's discount entries as "user:detail:approver"
  };

  // One bill in a directory of its own, T1 (2.50) at 10 in stock: the keys, a
  // look at the screen, and the keys after it.
  outcome run_bill(const std::string& name, int max_discount, const std::string& keys, const std::string& after = "x",
                   config::role who = config::role::manager, const config::approval& asks = {}) {
    // The fixture's site is copied and only its directory changed. Names must differ within one
    // test: a second run in the same directory would add its lines to the same journal.
    store::site here = site;
    here.dir = (dir / name).string();
    std::filesystem::create_directory(here.dir);
    cafe_test::write_data_file(here, {make_record("Tea", "T1", 2.5f, 10)});
    cafe_test::memory_terminal screen;
    // The console is shared by the whole program, so the fixture's terminal has to come off before
    // this run's goes on, and it is put back before the local one is destroyed.
    console::detach();
    console::attach(screen);
    {
      // The user follows from the role, which is why the log is expected to name anna for a
      // manager and bob for a cashier. The till goes at the end of this block, before the files
      // are read back.
      till::till t{here, who == config::role::manager ? "anna" : "bob"};
      // The whole script is queued before the bill starts. The snap falls between the two groups
      // of keys, so it shows the screen as the bill waits for the first key of the second group.
      screen.keys(keys).snap().keys(after);
      screens::counter at{t, {}, {}, {}, {}, who, {}, asks, staff};
      at.max_discount = max_discount;
      screens::bill(at);
    }
    console::detach();
    console::attach(term);
    // at(0) throws if the bill ended before it reached the snap, so a script that is too short
    // fails here.
    outcome out{screen.output, screen.snapshots.at(0), 0, {}, {}};
    out.tea_left = cafe_test::read_data_file(here).at(0).quantity;
    // Without a journal file, lines and logged stay empty, which a case that records nothing can
    // expect.
    if (std::filesystem::exists(here.path("sales.db"))) {
      // Amounts are in hundredths, and a discount has an empty code: 0.75 off reads ":-75:-".
      // IFNULL is needed because joining text to NULL gives NULL, and group_concat would then skip
      // the line.
      out.lines = cafe_test::stored(here, "SELECT group_concat(l, ',') FROM (SELECT CAST(code AS TEXT) || ':' || amount "
                                          "|| ':' || IFNULL(approved_by, '-') AS l FROM lines ORDER BY serial)");
      out.logged = cafe_test::stored(here, "SELECT group_concat(a, ',') FROM (SELECT user || ':' || detail || ':' || "
                                           "IFNULL(approver, '-') AS a FROM activity WHERE what = 'discount' ORDER BY id)");
    }
    return out;
  }
};

TEST_F(discount_test, disc_takes_the_percent_off_the_lines_so_far_as_a_line_of_its_own) {
  // 4 teas and 1 taken back: 7.50, of which 10% is 0.75.
  outcome got = run_bill("taken", 15, "T1\r4\rT1\r-1\rdisc 10\r", "end\rx");
  // Lines of a bill stand two rows apart, so the first is on row 29 and the third, the discount,
  // on row 33.
  EXPECT_EQ(got.shown.row(29), pad(14) + "1      Tea            4           2.50        10.00");
  EXPECT_EQ(got.shown.row(33), pad(14) + "3 Discount 10%                                -0.75");
  // The same bill again, but ended before the snap, so that the total is on the screen: 7.50 less
  // 0.75 is 6.75.
  got = run_bill("total", 15, "T1\r4\rT1\r-1\rdisc 10\rend\r");
  EXPECT_EQ(got.shown.row(40), pad(30) + "TOTAL AMOUNT = NRs.   6.75");
  EXPECT_EQ(got.lines, "T1:1000:-,T1:-250:-,:-75:-");
  EXPECT_EQ(got.logged, "anna:10% amount 0.75:-");
  // 10 in stock, less 4 sold, plus 1 taken back.
  EXPECT_EQ(got.tea_left, 7) << "a discount moves no stock";
}

TEST_F(discount_test, a_discount_out_of_bounds_or_out_of_place_is_refused_where_a_code_is) {
  struct row {
    const char* name;
    std::string keys;
    std::string refusal;  // row 21 at the snap
    std::string lines;    // what the journal holds at the end
  };
  // Two teas come to 5.00, so 15% is 75 in the journal, 10% is 50 and 5% is 25.
  const std::string sold = "T1\r2\r";
  const row cases[] = {
      {"above_the_most", sold + "disc 16\r", "Discount Above 15%", "T1:500:-"},
      {"the_most_itself", sold + "disc 15\r", "", "T1:500:-,:-75:-"},
      {"zero", sold + "disc 0\r", "Discount Is 1% To 15%", "T1:500:-"},
      {"nothing_after_it", sold + "disc\r", "Discount Is 1% To 15%", "T1:500:-"},
      {"not_a_number", sold + "disc ten\r", "Discount Is 1% To 15%", "T1:500:-"},
      {"a_fraction", sold + "disc 2.5\r", "Discount Is 1% To 15%", "T1:500:-"},
      {"a_second_one", sold + "disc 10\rdisc 5\r", "Discount Already Given", "T1:500:-,:-50:-"},
      {"a_line_after_it", sold + "disc 10\rT1\r", "No Line After Discount", "T1:500:-,:-50:-"},
      {"a_code_that_begins_as_disc_does", sold + "dis\r1\r", "Item Not Found", "T1:500:-"},
      {"spaces_around", sold + "  disc   5 \r", "", "T1:500:-,:-25:-"},
      {"before_any_line", "disc 10\r", "Nothing To Discount", ""},
      {"of_a_bill_that_pays_back", "T1\r-2\rdisc 10\r", "Nothing To Discount", "T1:-500:-"},
  };
  for (const row& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case ends the bill after the snap, which shows that a refusal leaves it usable and its
    // earlier lines in place.
    outcome got = run_bill(c.name, 15, c.keys, "end\rx");
    // An empty refusal is checked too: row 21 must then be blank.
    EXPECT_EQ(got.shown.row(21), c.refusal.empty() ? "" : pad(25) + c.refusal);
    EXPECT_EQ(got.lines, c.lines);
  }
}

TEST_F(discount_test, a_cashiers_discount_waits_for_a_managers_password_when_approval_names_discounts) {
  struct row {
    const char* name;
    config::role who;
    config::approval asks;
    std::string keys;
    std::string after;
    bool asked;
    std::string lines;
    std::string logged;
    std::string refusal;  // row 21 at the snap
  };
  const std::string sold = "T1\r2\rdisc 10\r";
  // In three_wrong the second try is bob's own password, which must not count as a manager's. Its
  // later keys start with an extra k to dismiss the note before "end" is typed.
  const row cases[] = {
      {"let_through", config::role::cashier, discounts_only, sold + "anna1\r", "end\rx", true, "T1:500:-,:-50:anna",
       "bob:10% amount 0.50:anna", ""},
      {"the_third_try", config::role::cashier, discounts_only, sold + "a\rb\ranna1\r", "end\rx", true,
       "T1:500:-,:-50:anna", "bob:10% amount 0.50:anna", ""},
      // Nothing recorded; the note waits for a key.
      {"three_wrong", config::role::cashier, discounts_only, sold + "a\rbob1\rc\r", "kend\rx", true, "T1:500:-", "",
       pad(25) + "Discount Not Approved"},
      {"a_managers_own", config::role::manager, discounts_only, sold, "end\rx", false, "T1:500:-,:-50:-",
       "anna:10% amount 0.50:-", ""},
      {"approval_of_corrections_only", config::role::cashier, {true, true, false}, sold, "end\rx", false,
       "T1:500:-,:-50:-", "bob:10% amount 0.50:-", ""},
  };
  for (const row& c : cases) {
    SCOPED_TRACE(c.name);
    outcome got = run_bill(c.name, 15, c.keys, c.after, c.who, c.asks);
    // Checked both ways, so a case that needs no approval also fails if the prompt appears at any
    // time.
    EXPECT_EQ(got.screen_output.find("Manager's Password:") != std::string::npos, c.asked);
    EXPECT_EQ(got.lines, c.lines);
    EXPECT_EQ(got.logged, c.logged);
    EXPECT_EQ(got.shown.row(21), c.refusal);
    // The 2 teas leave stock whether the discount is approved or refused.
    EXPECT_EQ(got.tea_left, 8);
    EXPECT_EQ(got.screen_output.find("anna1"), std::string::npos) << "a password is never shown";
  }
}

TEST_F(discount_test, without_max_discount_disc_is_the_code_it_was) {
  // "disc 10" is no code: asked again in place; "disc" alone is an item looked for.
  outcome off = run_bill("off", 0, "T1\r2\rdisc 10\rdisc\r1\r", "end\rx");
  EXPECT_EQ(off.shown.row(21), pad(25) + "Item Not Found");
  EXPECT_EQ(off.lines, "T1:500:-");
  // A bill with no discount in it is drawn byte for byte as before.
  const std::string keys = "T1\r2\rT1\r-1\rnone\r1\rend\r";
  // The keys include a return and an unknown code, so the comparison covers a refusal too.
  EXPECT_EQ(run_bill("unset", 0, keys).screen_output, run_bill("set", 15, keys).screen_output);
}

TEST_F(discount_test, the_receipt_the_invoice_and_x_and_z_carry_the_discount) {
  cafe_test::write_data_file(site, {make_record("Tea", "T1", 2.5f, 100)});
  // 1300 is the tax rate in hundredths of a percent, printed below as 13%.
  const journal::invoicing main_outlet{"MAIN", {}, 1300};
  till::till t{site, "anna", main_outlet};
  std::int64_t number = 0;
  {
    // The bill has a scope of its own, so it is gone before the journal is read.
    till::bill b(t);
    ASSERT_TRUE(b.sell("T1", 45));  // 112.50
    store::result<std::int64_t> off = b.discount(15);
    ASSERT_TRUE(off) << off.message;
    EXPECT_EQ(*off, 1688) << "16.875 rounds half up";
    number = b.end().value_or(0);
  }
  const journal::bill_record bill = cafe_test::bill_number(site, number);
  // 11250 less 1688.
  EXPECT_EQ(bill.total, 9562);
  receipt::receipt_style plain{"CHIYA GHAR", 42};
  std::vector<std::string> lines = cafe_test::lines_of(receipt::receipt(bill, plain));
  EXPECT_TRUE(has_line(lines, "Discount 15%                        -16.88"));
  EXPECT_TRUE(has_line(lines, "Items                                   45")) << "a discount is no item";
  EXPECT_TRUE(has_line(lines, pad(25) + "TOTAL  NRs. 95.62"));
  receipt::receipt_style taxed = plain;
  // With a tax head the receipt also shows the taxable amount and the VAT, which must add up to
  // the total: 84.62 + 11.00 = 95.62.
  taxed.tax = tax::tax_head{"123456789", "", text::calendar::ad, {}};
  lines = cafe_test::lines_of(receipt::receipt(bill, taxed));
  EXPECT_TRUE(has_line(lines, "Discount 15%                        -16.88"));
  // 95.62 x 100 / 113 = 84.619...: the VAT is that of the discounted total.
  EXPECT_TRUE(has_line(lines, "Taxable                              84.62"));
  EXPECT_TRUE(has_line(lines, "VAT 13%                              11.00"));

  // 55 is what is left of the 100 after 45 were sold.
  store::record tea = make_record("Tea", "T1", 2.5f, 55);
  cafe_test::whole_bill(site, tea, {2});  // no discount
  journal::db d = cafe_test::reader(site);
  store::result<journal::figures> x = journal::open_period(d);
  ASSERT_TRUE(x) << x.message;
  EXPECT_EQ(x->lines, 2) << "a discount is no line of an item";
  EXPECT_EQ(x->discounts, 1);
  EXPECT_EQ(x->discounts_amount, -1688);
  // The second bill is 2 teas at 2.50, with nothing off.
  EXPECT_EQ(x->total, 9562 + 500);
  ASSERT_EQ(x->items.size(), 1u) << "a discount is no item of the table";
  // Item amounts are before discount: 11750 here, and less 1688 that gives the period's total of
  // 10062.
  EXPECT_EQ(x->items[0].amount, 11250 + 500);
  const std::string text = reports::period_text("CHIYA GHAR", "X", *x);
  // One search string spans three lines, so their order and the lack of anything between them are
  // checked as well.
  EXPECT_NE(text.find("\nReturns           0  0.00\nDiscounts         1  -16.88\nTotal  NRs. 100.62\n"),
            std::string::npos)
      << text;
  // Only the discount figures are cleared in this copy; the total is left alone because just the
  // missing line is looked for.
  journal::figures none = *x;
  none.discounts = 0;
  none.discounts_amount = 0;
  EXPECT_EQ(reports::period_text("CHIYA GHAR", "X", none).find("Discounts"), std::string::npos)
      << "no line without discounts";
  journal::db w = cafe_test::writer(site);
  // The callback makes the text from the totals being closed. Nothing is sold between X and Z, so
  // both show the same discount.
  store::result<journal::close_record> z = journal::close_period(w, "anna", [](const journal::close_record& r) {
    return reports::period_text("CHIYA GHAR", "Z", r.totals);
  });
  ASSERT_TRUE(z) << z.message;
  EXPECT_NE(z->text.find("\nDiscounts         1  -16.88\n"), std::string::npos) << z->text;
}

}  // namespace
