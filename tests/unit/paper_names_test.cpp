// What paper prints of an item: its full name where it has one (receipts,
// invoices, credit notes, the owner's page), the record's name where not, and
// details that go with the code's record.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "journal/owner.h"
#include "printer/escpos.h"
#include "receipt/receipt.h"
#include "screens/screens.h"
#include "tests/unit/journal_support.h"
#include "text/zone.h"
#include "till/till.h"

namespace cafe_test {
namespace {

// Three items are set up, two with a full name in their details and one without, and the names are
// then followed from the journal to receipts, invoices, credit notes, the counter's screen and the
// owner's aggregates. Details are kept in the journal by item code, while records are in the data
// file, so the fixture fills both. A bill's lines come back from the journal with the paper name
// already chosen, and what prints them takes it from there. The later tests change, clear and
// delete details and check what remains.
const std::string samosa = "\xe0\xa4\xb8\xe0\xa4\xae\xe0\xa5\x8b\xe0\xa4\xb8\xe0\xa4\xbe";  // समोसा

class paper_names_test : public journal_test {
 protected:
  // The prices differ so that one of each gives a definite order by amount: Chowmein, Samosa, Tea.
  store::record tea = make_record("Tea", "T1", 25.f, 100);
  store::record chowmein = make_record("Chowmein", "C1", 150.f, 100);
  store::record samosa_item = make_record("Samosa", "S1", 40.f, 100);

  void SetUp() override {
    journal_test::SetUp();
    write_data_file(site, {tea, chowmein, samosa_item});
    journal::db d = writer(site);
    // The two flags say which columns the change carries, first stations and then full names. T1
    // gets a station but an empty full name, so it has a details row and still prints its record's
    // name.
    journal::details_change details{true, true,
                                    {{"C1", "kitchen", "Chicken Chowmein"}, {"S1", "kitchen", samosa}, {"T1", "bar", ""}}};
    ASSERT_TRUE(journal::change_details(d, details)) << d.error();
  }

  // One bill of each item once; its number.
  std::int64_t bill_of_each() {
    // The checks are EXPECT because ASSERT cannot be used in a function that returns a value. A
    // bill without a number gives 0, which the callers then fail to find. The writer is closed on
    // return, before a caller reads.
    journal::db d = writer(site);
    journal::bill_writer bill("user");
    for (store::record* item : {&tea, &chowmein, &samosa_item}) EXPECT_TRUE(bill_line(bill, d, *item, 1)) << d.error();
    EXPECT_TRUE(bill.end(d)) << d.error();
    return bill.number().value_or(0);
  }
};

TEST_F(paper_names_test, the_receipt_prints_the_full_name_and_the_record_s_name_where_there_is_none) {
  journal::bill_record b = bill_number(site, bill_of_each());
  std::vector<std::string> names;
  for (const journal::bill_line& l : b.lines) names.push_back(l.name);
  EXPECT_EQ(names, (std::vector<std::string>{"Tea", "Chicken Chowmein", samosa}));
  std::vector<std::string> lines = lines_of(receipt::receipt(b, {}));
  // Whole lines are compared, so a name has to stand on a line of its own, with nothing before or
  // after it.
  for (const std::string& name : names)
    EXPECT_NE(std::find(lines.begin(), lines.end(), name), lines.end()) << name;

  // ESC/POS: the Latin name as code page text, the Devanagari one handed to the raster as its text.
  printer::printer p{80};
  receipt::receipt_layout layout = printer::printer_lines(b, {}, p);
  auto has = [&](const std::string& text) {
    return std::any_of(layout.lines.begin(), layout.lines.end(),
                       [&](const receipt::receipt_line& l) { return l.text == text; });
  };
  EXPECT_TRUE(has("Chicken Chowmein"));
  EXPECT_TRUE(has(samosa));
  store::result<std::string> bytes = printer::escpos(layout, p);
  ASSERT_TRUE(bytes) << bytes.message << " (fonts-noto-core installs the Devanagari font)";
  EXPECT_NE(bytes->find("Chicken Chowmein\n"), std::string::npos);
  // "Chicken " is eight characters, so starting nine further on passes the Chowmein inside the
  // full name, and only a second printing could be found.
  EXPECT_EQ(bytes->find("Chowmein\n", bytes->find("Chicken Chowmein\n") + 9), std::string::npos)
      << "the record's name is not printed besides";
}

TEST_F(paper_names_test, the_counter_shows_the_record_s_name_while_its_receipt_prints_the_full_name) {
  screens::counter at = at_counter;
  // tee writes what it is given to a file, so the printed receipt can be read back after the bill.
  at.receipt_command = {"tee", "receipt.txt"};
  // The picture is taken after the line is entered and before the bill ends, while the item is
  // still on the billing screen.
  term.keys("C1\r2\r").snap().keys("end\r").keys("x");
  screens::bill(at);
  const snapshot& billing = snap(0);
  auto shows = [&](const std::string& text) {
    return std::any_of(billing.rows.begin(), billing.rows.end(),
                       [&](const std::string& r) { return r.find(text) != std::string::npos; });
  };
  EXPECT_TRUE(shows("Chowmein"));
  EXPECT_FALSE(shows("Chicken"));
  std::vector<std::string> printed = lines_of(read_file(path("receipt.txt")));
  EXPECT_NE(std::find(printed.begin(), printed.end(), "Chicken Chowmein"), printed.end());
  // This matches complete lines, so the full name, which contains Chowmein, does not count as the
  // short one.
  EXPECT_EQ(std::find(printed.begin(), printed.end(), "Chowmein"), printed.end());
}

TEST_F(paper_names_test, the_tax_invoice_and_its_credit_note_print_the_full_name) {
  journal::invoicing main_outlet{"MAIN", text::load_zone("Asia/Kathmandu").value_or(text::zone{}), 1300};
  const tax::tax_head head{"123456789", "Thamel, Kathmandu", text::calendar::bs, main_outlet.zone};
  // Giving the till an outlet is what makes its bills invoices, and the credit note needs an
  // invoiced bill to refer to.
  till::till t(site, "user", main_outlet);
  till::bill b(t);
  ASSERT_TRUE(b.sell("C1", 2) && b.sell("S1", 1));
  std::int64_t number = b.end().value_or(0);
  journal::bill_record invoiced = bill_number(site, number);
  ASSERT_TRUE(invoiced.invoice);
  std::vector<std::string> invoice = lines_of(receipt::receipt(invoiced, {"ZEM CAFE", 42, head}));
  EXPECT_NE(std::find(invoice.begin(), invoice.end(), "Chicken Chowmein"), invoice.end());
  EXPECT_NE(std::find(invoice.begin(), invoice.end(), samosa), invoice.end());

  // One of the two Chowmein sold is credited, so the note has a line of its own, whose name is
  // looked up again.
  store::result<std::int64_t> note = till::credit_note(t, main_outlet, number, {{"C1", 1}}, "cold");
  ASSERT_TRUE(note) << note.message;
  journal::db d = reader(site);
  store::result<journal::credit_record> taken = journal::find_credit_note(d, *note);
  ASSERT_TRUE(taken) << taken.message;
  std::vector<std::string> credit = lines_of(receipt::plain_text(receipt::credit_note_lines(*taken, {}, head)));
  EXPECT_NE(std::find(credit.begin(), credit.end(), "Chicken Chowmein"), credit.end());
}

TEST_F(paper_names_test, a_full_name_wider_than_the_receipt_goes_on_over_the_next_line) {
  journal::db d = writer(site);
  const std::string widest = "Chicken Chowmein with Extra Vegetables 1";  // 40 cells, the most there is
  ASSERT_TRUE(journal::change_details(d, {false, true, {{"C1", "", widest}}})) << d.error();
  // The 40 cells are cut at exactly 32, in the middle of a word: "Chicken Chowmein with Extra
  // Vege", then "tables 1". Nothing of the name is dropped.
  std::vector<std::string> lines = lines_of(receipt::receipt(bill_number(site, bill_of_each()), {"ZEM CAFE", 32}));
  auto at = std::find(lines.begin(), lines.end(), widest.substr(0, 32));
  ASSERT_NE(at, lines.end());
  EXPECT_EQ(*(at + 1), widest.substr(32));
}

TEST_F(paper_names_test, the_owner_s_page_reads_the_full_name_and_the_details_follow_their_code) {
  bill_of_each();
  journal::db d = reader(site);
  // The period starts at zero and ends a day after now, so it takes in the bill whatever the clock
  // says.
  store::result<std::vector<journal::item_total>> sold = journal::items_sold(d, 0, site.now() + 86400);
  ASSERT_TRUE(sold) << sold.message;
  std::vector<std::string> names;
  for (const journal::item_total& i : *sold) names.push_back(i.name);
  EXPECT_EQ(names, (std::vector<std::string>{"Chicken Chowmein", samosa, "Tea"}));
  EXPECT_EQ(*journal::paper_name(d, "C1", "Chowmein"), "Chicken Chowmein");
  EXPECT_EQ(*journal::paper_name(d, "T1", "Tea"), "Tea");
  // A code without details gives back the name passed in, the same as one whose full name is
  // empty.
  EXPECT_EQ(*journal::paper_name(d, "ZZ", "Gone"), "Gone");
  EXPECT_EQ(journal::details_of(d, "T1")->station, "bar");
}

TEST_F(paper_names_test, a_deleted_code_loses_its_details_and_a_sale_or_edit_keeps_them) {
  till::till counter(site, "user");
  ASSERT_TRUE(counter.edit("C1", [](store::record r) {
    r.quantity = 7;
    return r;
  }));
  bill_of_each();
  ASSERT_TRUE(counter.remove("S1"));
  journal::db d = reader(site);
  EXPECT_EQ(journal::details_of(d, "C1")->full_name, "Chicken Chowmein");
  // Asking for a deleted code's details succeeds and gives empty fields. Both are joined here so
  // that one comparison covers them.
  journal::item_details gone = *journal::details_of(d, "S1");
  EXPECT_EQ(gone.station + gone.full_name, "");
  // Added again, the code starts with none.
  ASSERT_TRUE(counter.add(make_record("Samosa", "S1", 40.f, 5)));
  EXPECT_EQ(*journal::paper_name(d, "S1", "Samosa"), "Samosa");
}

TEST_F(paper_names_test, an_import_s_columns_change_only_themselves_and_an_empty_cell_clears) {
  struct a_case {
    const char* what;
    journal::details_change change;
    std::vector<journal::item_details> after;
  };
  // The cases build on each other, each starting from what the one before left, so their order
  // matters. In the second, C1's empty full name is ignored because that column is not in the
  // change, while T1, left with neither station nor full name, loses its row. In the last, N1 gets
  // details although no item of that code was added.
  const std::vector<a_case> cases = {
      {"no columns: nothing changes", {false, false, {{"C1", "", ""}}},
       {{"C1", "kitchen", "Chicken Chowmein"}, {"S1", "kitchen", samosa}, {"T1", "bar", ""}}},
      {"station only: the full names stay", {true, false, {{"C1", "grill", ""}, {"T1", "", ""}}},
       {{"C1", "grill", "Chicken Chowmein"}, {"S1", "kitchen", samosa}}},
      {"full name only, cleared: the row stays for its station", {false, true, {{"C1", "", ""}}},
       {{"C1", "grill", ""}, {"S1", "kitchen", samosa}}},
      {"both cleared: the row goes; a new code gets a row", {true, true, {{"S1", "", ""}, {"N1", "", "Masala Tea"}}},
       {{"C1", "grill", ""}, {"N1", "", "Masala Tea"}}},
  };
  for (const a_case& c : cases) {
    SCOPED_TRACE(c.what);
    journal::db d = writer(site);
    ASSERT_TRUE(journal::change_details(d, c.change)) << d.error();
    store::result<std::vector<journal::item_details>> all = journal::all_details(d);
    ASSERT_TRUE(all) << all.message;
    ASSERT_EQ(all->size(), c.after.size());
    // The rows are compared by position, so they have to come back in the order of their codes.
    for (std::size_t i = 0; i < all->size(); ++i) {
      EXPECT_EQ((*all)[i].code, c.after[i].code);
      EXPECT_EQ((*all)[i].station, c.after[i].station);
      EXPECT_EQ((*all)[i].full_name, c.after[i].full_name);
    }
  }
}

}  // namespace
}  // namespace cafe_test
