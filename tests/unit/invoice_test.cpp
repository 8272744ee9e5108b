// Tax invoices: numbers in each fiscal year's series with no gap, whatever
// counter or process bills; the receipt's fields; the original printed once.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "receipt/invoice_print.h"
#include "receipt/receipt.h"
#include "screens/screens.h"
#include "tests/unit/journal_support.h"
#include "text/calendar.h"
#include "text/tax.h"
#include "text/zone.h"
#include "till/till.h"

namespace cafe_test {
namespace {

// The match is on the whole line, padding included: "INVOICE" does not match "TAX INVOICE", and an
// amount set one column off is not found.
bool has_line(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// A zone that does not load fails the test but does not stop it: the caller goes on with a default
// zone. Kathmandu is 5:45 ahead of UTC, which the instants in these tests count on.
text::zone kathmandu() {
  text::result<text::zone> z = text::load_zone("Asia/Kathmandu");
  EXPECT_TRUE(z) << z.message;
  return z.value_or(text::zone{});
}

// The instant of a UTC wall-clock time.
std::time_t utc(text::date day, int hour, int minute) {
  // Days, hours and minutes are summed as seconds in UTC, so 18:10 given here is 23:55 on the same
  // day in Kathmandu, and 18:20 is 00:05 on the next.
  return static_cast<std::time_t>(text::days_of(day) * 86400 + hour * 3600 + minute * 60);
}

// The fixture for the numbering, printing and bill screen tests: one outlet, one item, and helpers
// that bill, look up an invoice and print. Each helper opens its own journal connection and drops
// it on return, so a helper can be called in a forked child without sharing one with the parent.
class invoice_test : public journal_test {
 protected:
  // The VAT rate is in hundredths of a percent: 1300 prints as 13%, 1250 as 12.5%.
  journal::invoicing main_outlet{"MAIN", kathmandu(), 1300};
  // The price 2.5 is the 250 paisa that the tests calling begin_line pass as the rate. The stock
  // of 1000 is what later checks subtract the sold quantity from.
  store::record tea = make_record("Tea", "T1", 2.5f, 1000);

  // A bill of one line of quantity tea, invoiced; its number.
  std::int64_t invoiced_bill(int quantity = 1, const journal::invoicing* in = nullptr) {
    // The bill is begun, given its line and ended on one connection. The number is read after end,
    // because an open tab has none; 0 comes back if there is still none, and matches no expected
    // bill.
    journal::db d = writer(site);
    journal::bill_writer bill("user", in ? *in : main_outlet);
    EXPECT_TRUE(bill_line(bill, d, tea, quantity)) << d.error();
    EXPECT_TRUE(bill.end(d)) << d.error();
    return bill.number().value_or(0);
  }

  journal::invoice invoice_of(std::int64_t bill) {
    journal::db d = reader(site);
    store::result<journal::bill_record> b = journal::find_bill(d, bill);
    EXPECT_TRUE(b && b->invoice) << "bill " << bill << " has no invoice";
    // A missing bill or invoice has already failed the test above. The blank invoice only keeps
    // the caller's comparisons from reading an empty optional.
    return b && b->invoice ? *b->invoice : journal::invoice{};
  }

  // One print of bill through print_bill; the receipt as given, or "" when refused.
  std::string printed(std::int64_t bill, bool reaches = true) {
    // The callback plays the printer: print_bill hands it the bill and the style to print with,
    // copy number included, and its result says whether the paper came out.
    journal::db d = writer(site);
    receipt::receipt_style style{"CHIYA GHAR", 42,
                                 tax::tax_head{"123456789", "Thamel, Kathmandu", text::calendar::bs, kathmandu()}};
    std::string out;
    (void)receipt::print_bill(d, bill, style, "user", [&](const journal::bill_record& b, const receipt::receipt_style& s) {
      // The text is kept before the outcome is returned, so a print that fails still gives its
      // receipt to the caller. The string stays empty only if the callback is not called.
      out = receipt::receipt(b, s);
      return reaches;
    });
    return out;
  }
};

TEST_F(invoice_test, a_tabs_invoice_is_numbered_and_dated_at_its_end_after_those_issued_meanwhile) {
  journal::db d = writer(site);
  // The tab has its line recorded before the counter's bill below begins, yet takes its number
  // after it: what counts for a tab is when it ends.
  journal::bill_writer tab("user", main_outlet, journal::served{5, true});
  ASSERT_TRUE(bill_line(tab, d, tea, 2)) << d.error();
  EXPECT_FALSE(tab.number()) << "an open tab holds no number";
  EXPECT_EQ(invoiced_bill(), 1) << "a counter's bill meanwhile takes the next";
  ASSERT_TRUE(tab.end(d)) << d.error();
  EXPECT_EQ(tab.number(), 2);
  // Bill number and serial agree here because the file has one outlet and one fiscal year, so both
  // count from 1 together.
  EXPECT_EQ(invoice_of(2).serial, 2);
  EXPECT_EQ(stored(site, "SELECT (SELECT opened FROM bills WHERE number = 2) > (SELECT opened FROM bills WHERE number = 1)"),
            "1")
      << "dated when it is issued, so the series runs in time";
}

TEST_F(invoice_test, the_series_starts_again_at_the_fiscal_years_end_by_the_shops_clock) {
  // 23:55 and 00:05 in Kathmandu: 2083-03-32 BS, the last day of 2082/83, and 2083-04-01 BS.
  std::time_t at = utc({2026, 7, 16}, 18, 10);
  // The clock reads at by reference, so assigning to at later moves the shop's time without
  // setting the clock again.
  site.clock = [&] { return at; };
  std::int64_t first = invoiced_bill();
  std::int64_t second = invoiced_bill();
  at = utc({2026, 7, 16}, 18, 20);
  std::int64_t third = invoiced_bill();
  std::int64_t fourth = invoiced_bill();
  struct want {
    std::int64_t bill;
    int fiscal_year;
    std::int64_t serial;
  };
  for (want w : {want{first, 2082, 1}, want{second, 2082, 2}, want{third, 2083, 1}, want{fourth, 2083, 2}}) {
    // The serial goes 1, 2, then back to 1 while the bill numbers go on, so invoices must be told
    // apart by outlet, fiscal year and serial together.
    journal::invoice i = invoice_of(w.bill);
    EXPECT_EQ(i.outlet, "MAIN");
    EXPECT_EQ(i.fiscal_year, w.fiscal_year) << "bill " << w.bill;
    EXPECT_EQ(i.serial, w.serial) << "bill " << w.bill;
  }
  // A fiscal year is stored as its first BS year alone; 2083 is written out as 2083/84 only in the
  // printed number.
  EXPECT_EQ(text::invoice_number("MAIN", 2083, invoice_of(third).serial), "MAIN-2083/84-1");
  EXPECT_EQ(invoice_of(third).vat, 1300) << "each invoice keeps the rate it was issued at";
}

TEST_F(invoice_test, a_clock_behind_the_last_invoice_records_no_sale_until_it_is_right) {
  // The last invoice is issued at 00:01 in Kathmandu, the first minute of 2083/84.
  const std::time_t issued = utc({2026, 7, 16}, 18, 16);
  std::time_t at = issued;
  site.clock = [&] { return at; };
  write_data_file(site, {tea});
  till::till taxed(site, "user", main_outlet);
  // Each call is a whole bill of one tea. The line's own cause is returned, since that is where a
  // clock behind shows; the bill is ended either way so that the next call starts afresh.
  const auto sell = [&] {
    till::bill b(taxed);
    store::result<store::record> line = b.sell("T1", 1);
    b.end();
    return line.what;
  };
  ASSERT_EQ(sell(), store::cause::done);
  struct a_case {
    const char* what;
    std::time_t clock;
    store::cause expected;
  };
  // Two rules meet here. Six minutes slow is beyond the five allowed. Three minutes is within
  // them, but 23:58 falls in 2082/83, whose series must not be reopened; one minute slow is 00:00,
  // still in 2083/84, and sells.
  const a_case cases[] = {
      {"a day slow", issued - 86400, store::cause::clock_behind},
      {"six minutes slow", issued - 6 * 60, store::cause::clock_behind},
      {"three minutes slow, but in the fiscal year before the last invoice's", issued - 3 * 60,
       store::cause::clock_behind},
      {"a minute slow, in the same year", issued - 60, store::cause::done},
      {"right again", issued + 10 * 60, store::cause::done},
  };
  // It starts at 1 for the sale made before the table, which already took one from the stock.
  std::int64_t sold = 1;
  for (const a_case& c : cases) {
    SCOPED_TRACE(c.what);
    at = c.clock;
    const std::string bills_before = stored(site, "SELECT count(*) FROM bills");
    EXPECT_EQ(sell(), c.expected);
    if (c.expected == store::cause::done) ++sold;
    EXPECT_EQ(read_data_file(site)[0].quantity, tea.quantity - sold) << "no stock taken by a refused sale";
    // A refused sale must leave the count of bills as it was, not an empty bill that holds a
    // number.
    if (c.expected != store::cause::done) {
      EXPECT_EQ(stored(site, "SELECT count(*) FROM bills"), bills_before);
    }
  }
  // Three sales went through, the first and the two allowed ones, and their serials are 1 to 3:
  // the refusals between them used none up.
  EXPECT_EQ(stored(site, "SELECT group_concat(fiscal_year || '-' || serial) FROM invoices"), "2083-1,2083-2,2083-3")
      << "the series goes on without a gap, never back into 2082/83";
}

TEST_F(invoice_test, a_clock_behind_says_both_times_by_the_shops_clock_in_its_calendar) {
  // The last invoice at 00:01 in Kathmandu on the first day of 2083/84, the clock then a day slow.
  const std::time_t issued = utc({2026, 7, 16}, 18, 16);
  std::time_t at = issued;
  site.clock = [&] { return at; };
  write_data_file(site, {tea});
  struct a_case {
    journal::invoicing outlet;
    const char* says;
  };
  // Both rows are the same two instants. An AD outlet gives them as ISO times with the offset, a
  // BS one as the BS day and the local time: 18:16 UTC is 00:01 the next day in Kathmandu, and a
  // day earlier is 2083-03-32.
  const a_case cases[] = {
      {{"UTC", text::load_zone("UTC").value_or(text::zone{}), 1300, text::calendar::ad},
       "the clock reads 2026-07-15T18:16:00+00:00, more than five minutes before the last invoice, issued at "
       "2026-07-16T18:16:00+00:00"},
      {{"KTM", kathmandu(), 1300, text::calendar::bs},
       "the clock reads 2083-03-32 BS 00:01:00, more than five minutes before the last invoice, issued at "
       "2083-04-01 BS 00:01:00"},
  };
  for (const a_case& c : cases) {
    till::till taxed(site, "user", c.outlet);
    const auto sell = [&] {
      till::bill b(taxed);
      store::result<store::record> line = b.sell("T1", 1);
      b.end();
      return line;
    };
    // The clock is put right again for each outlet, so that its first sale is not refused because
    // of the slow time the last row ended on.
    at = issued;
    ASSERT_EQ(sell().what, store::cause::done);
    at = issued - 86400;
    store::result<store::record> refused = sell();
    EXPECT_EQ(refused.what, store::cause::clock_behind);
    // Only the part with the two times is looked for, so the words around it can change without
    // breaking this test.
    EXPECT_NE(refused.message.find(c.says), std::string::npos) << refused.message;
  }
}

TEST_F(invoice_test, the_bill_says_its_clock_is_behind_where_it_says_a_sale_is_not_recorded) {
  std::time_t at = utc({2026, 12, 24}, 3, 0);
  site.clock = [&] { return at; };
  write_data_file(site, {tea});
  till::till taxed(site, "user", main_outlet);
  const screens::counter taxed_counter{taxed, {}, {}};
  // This first bill is sold at the right time and gives the journal the invoice that the slow
  // clock is measured against.
  term.keys("T1\r1\r").keys("end\r").keys("x");
  screens::bill(taxed_counter);
  at -= 86400;
  // Without this, snap(0) could be a screen from the first bill instead of the refused sale.
  term.snapshots.clear();
  term.keys("T1\r2\r").snap().keys("x").snap().keys("end\r").keys("x");
  screens::bill(taxed_counter);
  EXPECT_EQ(snap(0).row(21), pad(25) + "Clock Behind Last Invoice");
  EXPECT_TRUE(snap(0).row(29).empty()) << "no line";
  EXPECT_TRUE(snap(1).row(21).empty()) << "the key clears the message for the next entry";
  // Only the first bill's single tea is gone; the two asked for under the slow clock were not
  // taken.
  EXPECT_EQ(read_data_file(site)[0].quantity, tea.quantity - 1);
  EXPECT_EQ(stored(site, "SELECT count(*) FROM bills"), "1");
}

TEST_F(invoice_test, two_counters_and_another_process_share_one_series_without_a_gap) {
  // Counter A opens its bill first, B records its line first: the numbers go by the recorded line.
  std::optional<std::int64_t> a_number, b_number;
  {
    journal::db a_db = writer(site);
    journal::db b_db = writer(site);
    journal::bill_writer a("anna", main_outlet), b("bijay", main_outlet);
    store::record a_tea = tea;
    store::record after = a_tea;
    after.quantity -= 1;
    // A's line is begun but not finished until B has recorded a whole line. B therefore gets
    // number 1 and A number 2, although A began first.
    ASSERT_TRUE(a.begin_line(a_db, till::journal_item(a_tea), till::journal_item(after), 1, 250));
    ASSERT_TRUE(bill_line(b, b_db, tea, 2));
    ASSERT_TRUE(a.finish_line(a_db));
    ASSERT_TRUE(a.end(a_db) && b.end(b_db));
    a_number = a.number();
    b_number = b.number();
    // A bill that never got a line leaves no number behind.
    journal::bill_writer empty("anna", main_outlet);
    ASSERT_TRUE(empty.end(a_db));
  }
  // No connection is open across the fork.
  EXPECT_EQ(in_child([&] { _exit(invoiced_bill() == 3 ? 0 : 1); }), 0);
  std::int64_t last = invoiced_bill();
  // The child's bill 3 is checked by the parent too, and the parent's own comes after it, so the
  // series has to live in the journal and not in a process's memory.
  for (std::int64_t bill = 1; bill <= last; ++bill) EXPECT_EQ(invoice_of(bill).serial, bill);
  EXPECT_EQ(b_number, 1);
  EXPECT_EQ(invoice_of(b_number.value_or(0)).serial, 1);
  EXPECT_EQ(invoice_of(a_number.value_or(0)).serial, 2);
  // B's, A's, the child's and the parent's last one; the empty bill adds none.
  EXPECT_EQ(stored(site, "SELECT count(*) FROM invoices"), "4");
}

TEST_F(invoice_test, a_dropped_line_leaves_no_gap_in_the_series) {
  journal::db d = writer(site);
  {
    // The stock change failed: the line goes, and no invoice number with it.
    journal::bill_writer failed("user", main_outlet);
    store::record after = tea;
    after.quantity -= 1;
    ASSERT_TRUE(failed.begin_line(d, till::journal_item(tea), till::journal_item(after), 1, 250));
    // The line was begun but its stock change is taken not to have happened, so it is withdrawn.
    // The bill then ends with no lines, and ending it must still succeed.
    failed.drop_line(d);
    ASSERT_TRUE(failed.end(d));
  }
  // The next real bill gets serial 1, which shows that the dropped line did not use it up.
  EXPECT_EQ(invoice_of(invoiced_bill()).serial, 1);
  EXPECT_EQ(stored(site, "SELECT count(*) FROM invoices"), "1");
}

TEST_F(invoice_test, a_line_a_dead_counter_left_done_numbers_its_invoice_when_settled) {
  journal::db d = writer(site);
  store::record after = tea;
  after.quantity -= 1;
  // This is the item's record as it stands after the sale, which is what the counter had written
  // before it died.
  const std::string held = till::journal_item(after).record;
  {
    // The counter wrote record.txt and died before marking its line done.
    journal::bill_writer dead("user", main_outlet);
    // The writer goes out of scope with neither finish_line nor end called, which leaves the line
    // pending as a death would.
    ASSERT_TRUE(dead.begin_line(d, till::journal_item(tea), till::journal_item(after), 1, 250));
  }
  // settle asks the callback for the record now on file for a code. Here it equals the one the
  // pending line meant to write, so the sale is taken as done and its bill gets an invoice.
  ASSERT_TRUE(journal::settle(d, {[&](std::string_view code) -> std::optional<std::string> {
                                return code == "T1" ? std::optional<std::string>(held) : std::nullopt;
                              }, {}}));
  EXPECT_EQ(invoice_of(1).serial, 1);
  // The next bill has to start from the stock left by the settled sale, 999, and not from the 1000
  // it began with.
  tea = after;
  EXPECT_EQ(invoice_of(invoiced_bill()).serial, 2);
}

TEST_F(invoice_test, the_buyer_is_recorded_once) {
  std::int64_t bill = invoiced_bill();
  journal::db d = writer(site);
  EXPECT_TRUE(journal::record_buyer(d, bill, "Himal Traders", "600123456"));
  // Recording the same name and PAN again succeeds, so a repeated entry is no error. A different
  // name is refused even with the same PAN, and the first buyer stays.
  EXPECT_TRUE(journal::record_buyer(d, bill, "Himal Traders", "600123456"));
  EXPECT_EQ(journal::record_buyer(d, bill, "Other Buyer", "600123456").what, store::cause::exists);
  EXPECT_EQ(journal::record_buyer(d, bill + 1, "Himal Traders", "600123456").what, store::cause::not_found);
  EXPECT_EQ(invoice_of(bill).buyer_name, "Himal Traders");
  EXPECT_EQ(invoice_of(bill).buyer_pan, "600123456");
}

TEST_F(invoice_test, the_first_print_is_the_original_and_every_later_one_a_counted_copy_across_processes) {
  std::int64_t bill = invoiced_bill(2);
  // The original goes to a printer that fails: it counts as no print.
  EXPECT_FALSE(has_line(lines_of(printed(bill, false)), "COPY OF ORIGINAL - 1"));
  // The child exits 0 when the copy line is absent: after one failed print this one is still the
  // original. The next two tests are the other way round or in the parent, so mind which result
  // means success.
  EXPECT_EQ(in_child([&] { _exit(has_line(lines_of(printed(bill)), "COPY OF ORIGINAL - 1") ? 1 : 0); }), 0);
  EXPECT_TRUE(has_line(lines_of(printed(bill)), "COPY OF ORIGINAL - 1"));
  EXPECT_EQ(in_child([&] { _exit(has_line(lines_of(printed(bill)), "COPY OF ORIGINAL - 2") ? 0 : 1); }), 0);
  journal::db d = reader(site);
  std::vector<journal::print_record> prints;
  ASSERT_TRUE(journal::list_prints(d, bill, [&](const journal::print_record& p) { prints.push_back(p); }));
  ASSERT_EQ(prints.size(), 4u);
  std::vector<std::int64_t> copies;
  for (const auto& p : prints) copies.push_back(p.copy);
  // Failed and good attempts are both listed. The failed original and the one that came out both
  // have copy 0, and only then do the copies count 1 and 2.
  EXPECT_EQ(copies, (std::vector<std::int64_t>{0, 0, 1, 2}));
  EXPECT_EQ(prints[0].state, journal::print_state::failed);
  EXPECT_EQ(prints[1].state, journal::print_state::printed);
  EXPECT_EQ(prints[1].operator_name, "user");
  EXPECT_FALSE(prints[1].at.empty());
}

// A bill of these amounts, opened at 14:05 on 2026-12-25 in Kathmandu, invoice MAIN-2083/84-7 at this VAT.
journal::bill_record invoice_bill(std::int64_t rate, std::int64_t quantity, int vat = 1300) {
  journal::bill_record b;
  b.number = 12;
  // The time carries the shop's offset, so its day and its 14:05 are the shop's own and print as
  // they stand.
  b.opened = "2026-12-25T14:05:02+05:45";
  b.operator_name = "user";
  b.status = journal::bill_status::closed;
  // Amounts are in paisa: a rate of 4125 and a quantity of 10 make a line and a total of 41250,
  // printed as 412.50.
  b.lines = {{1, "T1", "Tea", rate, quantity, rate * quantity}};
  b.total = rate * quantity;
  b.line_count = 1;
  b.invoice = journal::invoice{"MAIN", 2083, 7, "", "", vat};
  return b;
}

// The calendar chosen here sets the printed date; the QR payload keeps the BS day whatever it is.
receipt::receipt_style tax_style(text::calendar cal = text::calendar::bs) {
  return {"CHIYA GHAR", 42, tax::tax_head{"123456789", "Thamel, Kathmandu", cal, kathmandu()}};
}

TEST_F(invoice_test, the_invoice_shows_the_head_the_vat_split_and_the_amount_in_words) {
  journal::bill_record b = invoice_bill(4125, 10);
  receipt::receipt_layout layout = receipt::receipt_lines(b, tax_style());
  std::vector<std::string> lines = lines_of(receipt::plain_text(layout));
  std::vector<std::string> head(lines.begin(), lines.begin() + 10);
  EXPECT_EQ(head, (std::vector<std::string>{"                CHIYA GHAR", "Thamel, Kathmandu", "PAN: 123456789",
                                            "TAX INVOICE", "", "Invoice: MAIN-2083/84-7",
                                            "Date: 2083-09-10 BS (2026-12-25)",
                                            "Bill 12                              14:05", "Operator: user",
                                            std::string(42, '-')}));
  // 41250 x 100 / 113 = 36504.42...: the three add up.
  EXPECT_TRUE(has_line(lines, "Taxable                             365.04"));
  // 412.50 less the taxable 365.04 is 47.46, so the printed figures agree to the paisa.
  EXPECT_TRUE(has_line(lines, "VAT 13%                              47.46"));
  EXPECT_TRUE(has_line(lines, std::string(24, ' ') + "TOTAL  NRs. 412.50"));
  ASSERT_GE(lines.size(), 4u);
  // The amount in words up to "Paisa" is exactly 42 cells, the full width, so "Only" wraps to a
  // line of its own.
  EXPECT_EQ(std::vector<std::string>(lines.end() - 4, lines.end()),
            (std::vector<std::string>{"", "Rupees Four Hundred Twelve and Fifty Paisa", "Only", "Abbreviated Tax Invoice"}));
  EXPECT_EQ(layout.qr, "PAN:123456789;INV:MAIN-2083/84-7;DATE:2083-09-10;TOTAL:412.50;VAT:47.46");
  // The width is counted in cells and not in bytes, since text outside ASCII takes more bytes than
  // columns.
  for (const std::string& l : lines) EXPECT_LE(text::cells(l), 42) << l;
}

TEST_F(invoice_test, an_electronic_payment_shows_the_vat_refund_under_the_vat) {
  // 113.00 of tea: taxable 100.00, VAT 13.00.
  struct refund_case {
    const char* what;
    // A cash payment also has what was handed over and the change: 20000 given for 11300 leaves
    // 8700.
    std::vector<journal::payment> paid;
    // A percentage of the VAT on the part paid electronically. At 10, half of 113.00 by fonepay
    // carries 6.50 of the VAT and refunds 0.65; at 0 no line is printed, and cash and credit count
    // for nothing.
    int refund;
    std::vector<std::string> under_vat;  // the lines between the VAT and the total
  };
  // These 37 cells and a four-character amount make 41, hence the one leading space in the rows
  // that fills the 42 columns.
  const std::string line = "VAT refund (electronic payment) NRs. ";
  const std::vector<refund_case> cases = {
      {"all cash", {{"cash", 11300, 20000, 8700}}, 10, {}},
      {"all card", {{"card", 11300}}, 10, {" " + line + "1.30"}},
      {"half fonepay", {{"fonepay", 5650}, {"cash", 5650, 5650, 0}}, 10, {" " + line + "0.65"}},
      // 13.00 x 3333 / 11300 = 3.8343: 3.83, whose tenth 0.383 is 0.38.
      {"a third by esewa", {{"esewa", 3333}, {"cash", 7967, 8000, 33}}, 10, {" " + line + "0.38"}},
      {"on credit", {{"credit", 11300}}, 10, {}},
      {"no refund set", {{"card", 11300}}, 0, {}},
      {"paid before the payment step", {}, 10, {}},
  };
  for (const refund_case& c : cases) {
    journal::bill_record b = invoice_bill(11300, 1);
    b.payments = c.paid;
    receipt::receipt_style style = tax_style();
    style.tax->vat_refund = c.refund;
    std::vector<std::string> lines = lines_of(receipt::receipt(b, style));
    auto vat = std::find(lines.begin(), lines.end(), "VAT 13%                              13.00");
    auto total = std::find(lines.begin(), lines.end(), std::string(24, ' ') + "TOTAL  NRs. 113.00");
    // The order is checked before the lines between the two are copied, because a range that ran
    // backwards would be undefined.
    ASSERT_TRUE(vat != lines.end() && total != lines.end() && vat < total) << c.what;
    EXPECT_EQ(std::vector<std::string>(vat + 1, total), c.under_vat) << c.what;
  }
  // On the narrowest receipt the figure goes on a line of its own.
  journal::bill_record b = invoice_bill(11300, 1);
  b.payments = {{"card", 11300}};
  receipt::receipt_style narrow = tax_style();
  // The words take 31 of the 32 columns and leave no room for the figure, so "NRs. 1.30", 9 cells,
  // goes right-aligned below after 23 spaces.
  narrow.width = 32;
  narrow.tax->vat_refund = 10;
  std::vector<std::string> lines = lines_of(receipt::receipt(b, narrow));
  EXPECT_TRUE(has_line(lines, "VAT refund (electronic payment)"));
  EXPECT_TRUE(has_line(lines, std::string(23, ' ') + "NRs. 1.30"));
}

TEST_F(invoice_test, the_invoices_fields_by_the_settings) {
  struct one_case {
    const char* what;
    receipt::receipt_style style;
    std::int64_t rate;
    std::int64_t copy;
    int vat;
    std::vector<std::string> present, absent;
  };
  // Each rate is sold ten times. 100001 paisa makes Rs 10,000.10 and asks for the buyer; 100000
  // makes exactly Rs 10,000 and does not, so the limit itself is still an abbreviated invoice. At
  // 12.5% the VAT in 412.50 is 45.83.
  const std::vector<one_case> cases = {
      {"a PAN-only shop", tax_style(), 4125, 0, 0, {"INVOICE"},
       {"TAX INVOICE", "VAT 13%", "Taxable", "Abbreviated Tax Invoice"}},
      {"AD dates", tax_style(text::calendar::ad), 4125, 0, 1300, {"Date: 2026-12-25"}, {}},
      {"a copy", tax_style(), 4125, 3, 1300, {"COPY OF ORIGINAL - 3"}, {"COPY OF ORIGINAL - 0"}},
      {"the original", tax_style(), 4125, 0, 1300, {}, {"COPY OF ORIGINAL - 0", "COPY OF ORIGINAL - 1"}},
      {"above Rs 10,000", tax_style(), 100001, 0, 1300, {"Buyer's name and PAN required", "above Rs 10,000"},
       {"Abbreviated Tax Invoice"}},
      {"exactly Rs 10,000", tax_style(), 100000, 0, 1300, {"Abbreviated Tax Invoice"}, {"Buyer's name and PAN required"}},
      {"the rate it was issued at", tax_style(), 4125, 0, 1250, {"VAT 12.5%                            45.83"}, {}},
  };
  // The case is taken by value because its style is given the copy number before printing.
  for (one_case c : cases) {
    c.style.copy = c.copy;
    std::vector<std::string> lines = lines_of(receipt::receipt(invoice_bill(c.rate, 10, c.vat), c.style));
    for (const std::string& l : c.present) EXPECT_TRUE(has_line(lines, l)) << c.what << ": " << l;
    // "TAX INVOICE" can be absent while "INVOICE" is present only because has_line compares whole
    // lines.
    for (const std::string& l : c.absent) EXPECT_FALSE(has_line(lines, l)) << c.what << ": " << l;
  }
  // With the buyer recorded, it is named and no longer asked for.
  journal::bill_record b = invoice_bill(100001, 10);
  b.invoice->buyer_name = "Himal Traders";
  b.invoice->buyer_pan = "600123456";
  std::vector<std::string> lines = lines_of(receipt::receipt(b, tax_style()));
  EXPECT_TRUE(has_line(lines, "Buyer: Himal Traders"));
  EXPECT_TRUE(has_line(lines, "Buyer's PAN: 600123456"));
  EXPECT_FALSE(has_line(lines, "Buyer's name and PAN required"));
  EXPECT_FALSE(has_line(lines, "Abbreviated Tax Invoice")) << "a full tax invoice names its buyer";
}

TEST_F(invoice_test, the_qr_carries_the_seller_the_number_the_bs_day_the_buyers_pan_the_total_and_the_vat) {
  struct qr_case {
    const char* what;
    std::string buyer_pan;
    int vat;
    // BUYER_PAN appears in the payload only when there is one, between the date and the total,
    // while VAT is kept even at nought, as 0.00. The buyer's name is not part of it.
    std::string payload;
  };
  const qr_case cases[] = {
      {"no buyer", "", 1300, "PAN:123456789;INV:MAIN-2083/84-7;DATE:2083-09-10;TOTAL:412.50;VAT:47.46"},
      {"a buyer", "600123456", 1300,
       "PAN:123456789;INV:MAIN-2083/84-7;DATE:2083-09-10;BUYER_PAN:600123456;TOTAL:412.50;VAT:47.46"},
      {"a PAN-only shop", "", 0, "PAN:123456789;INV:MAIN-2083/84-7;DATE:2083-09-10;TOTAL:412.50;VAT:0.00"},
  };
  for (const qr_case& c : cases) {
    journal::bill_record b = invoice_bill(4125, 10, c.vat);
    b.invoice->buyer_pan = c.buyer_pan;
    if (!c.buyer_pan.empty()) b.invoice->buyer_name = "Himal Traders";
    // In an AD shop too the payload's day is the BS one the department reads.
    EXPECT_EQ(receipt::receipt_lines(b, tax_style(text::calendar::ad)).qr, c.payload) << c.what;
  }
}

TEST_F(invoice_test, without_tax_invoice_or_an_invoice_the_receipt_is_todays) {
  journal::bill_record b = invoice_bill(4125, 10);
  journal::bill_record plain = b;
  // The tax layout needs both an invoice on the bill and a tax head in the style; taking either
  // away must give the same plain receipt.
  plain.invoice.reset();
  receipt::receipt_style today{"CHIYA GHAR", 42};
  EXPECT_EQ(receipt::receipt(b, today), receipt::receipt(plain, today));
  // A bill from before tax_invoice was set prints as it always did.
  EXPECT_EQ(receipt::receipt(plain, tax_style()), receipt::receipt(plain, today));
  EXPECT_FALSE(receipt::receipt_lines(plain, tax_style()).qr);
}

TEST_F(invoice_test, the_bill_asks_for_its_buyer_after_the_total) {
  // 2 of B1 come to 12,000.00, above the amount the buyer must be named for.
  write_data_file(site, {tea, make_record("Thali", "B1", 6000.f, 100)});
  till::till taxed(site, "user", main_outlet);
  // tee takes the printer's place: it writes what it is sent to receipt.txt and replaces the last
  // case's receipt, so each case reads its own.
  screens::counter at{taxed, tax_style(), {"tee", "receipt.txt"}};
  at.ask_buyer = true;
  struct row {
    const char* name;
    // After "end" come the PAN and then the name. An empty PAN ends the asking for a small bill
    // but is refused above the limit. The k that opens a later part is the key that clears the
    // message, and is not part of the entry.
    std::vector<std::string> keys;   // the screen is looked at between two parts
    std::vector<std::string> notes;  // row 21 at each look
    std::string buyer, pan;
  };
  // The name is refused at 41 letters while a Devanagari one of 120 bytes passes, so the limit
  // goes by cells. After this refusal only the name is typed again; the PAN already given is kept.
  const std::string too_long(41, 'n');
  std::string devanagari;  // thirty cells in 120 bytes
  // Each pass adds eight characters of three bytes that fill six cells, which makes 120 bytes in
  // 30 cells after five.
  for (int i = 0; i < 5; ++i) devanagari += "\u0915\u094d\u0937\u0924\u094d\u0930\u093f\u092f";
  const row cases[] = {
      {"none", {"T1\r1\rend\r\rx"}, {}, "", ""},
      {"a_pan_and_a_name", {"T1\r1\rend\r123456789\rRam Bahadur\rx"}, {}, "Ram Bahadur", "123456789"},
      {"a_name_in_devanagari", {"T1\r1\rend\r123456789\r\u0930\u093e\u092e\rx"}, {}, "\u0930\u093e\u092e", "123456789"},
      {"a_thirty_cell_name_in_devanagari", {"T1\r1\rend\r123456789\r" + devanagari + "\rx"}, {}, devanagari, "123456789"},
      {"above_10000_refused_without_them",
       {"B1\r2\rend\r\r", "k12345678\r", "k12345678x\r", "k123456789\r" + too_long + "\r", "kSita\rx"},
       {"Buyer Needed Above NRs. 10000.00", "PAN Is 9 Digits", "PAN Is 9 Digits", "Name Is Too Long"},
       "Sita",
       "123456789"},
  };
  std::int64_t number = 0;
  for (const row& c : cases) {
    SCOPED_TRACE(c.name);
    term.snapshots.clear();
    for (size_t i = 0; i < c.keys.size(); ++i) {
      if (i > 0) term.snap();
      term.keys(c.keys[i]);
    }
    screens::bill(at);
    ASSERT_TRUE(term.script_done());
    std::vector<std::string> notes;
    // The message begins at column 25. Taking the lesser of 25 and the row's length keeps substr
    // from throwing when the row is blank or short, and gives an empty note instead.
    for (const snapshot& s : term.snapshots) notes.push_back(s.row(21).substr(std::min<size_t>(25, s.row(21).size())));
    EXPECT_EQ(notes, c.notes);
    // Each case makes one bill, so the numbers follow the order of the table; a case that left a
    // bill too many or too few would upset those after it.
    journal::bill_record b = bill_number(site, ++number);
    EXPECT_EQ(b.status, journal::bill_status::closed);
    ASSERT_TRUE(b.invoice.has_value());
    EXPECT_EQ(b.invoice->buyer_name, c.buyer);
    EXPECT_EQ(b.invoice->buyer_pan, c.pan);
    // The original, printed at the counter, carries the buyer.
    const std::vector<std::string> receipt = lines_of(read_file(path("receipt.txt")));
    // With no buyer the line looked for is a bare "Buyer: ", which must not be printed either.
    EXPECT_EQ(has_line(receipt, "Buyer: " + c.buyer), !c.buyer.empty());
    EXPECT_EQ(has_line(receipt, "Buyer's PAN: " + c.pan), !c.pan.empty());
  }
}

TEST_F(invoice_test, the_buyer_is_asked_under_the_entry_and_not_at_all_without_lines) {
  write_data_file(site, {tea});
  till::till taxed(site, "user", main_outlet);
  screens::counter at{taxed, tax_style(), {}};
  at.ask_buyer = true;
  // The first look is while the PAN is awaited, the second once it is entered and the name is
  // asked for on the row below.
  term.keys("T1\r1\rend\r").snap().keys("123456789\r").snap().keys("Ram\rx");
  screens::bill(at);
  EXPECT_EQ(snap(0).row(18), pad(25) + "Buyer's PAN:");
  EXPECT_EQ(snap(1).row(18), pad(25) + "Buyer's PAN:123456789");
  EXPECT_EQ(snap(1).row(19), pad(25) + "Buyer's Name:");
  EXPECT_EQ(row(36), pad(30) + "TOTAL AMOUNT = NRs.   2.50") << "the total stays in sight";
  term.snapshots.clear();
  term.keys("end\r").snap().keys("x");
  screens::bill(at);
  // The entry row still shows the item prompt with "end" typed in it, so the buyer's prompt has
  // not taken its place.
  EXPECT_EQ(snap(0).row(18), pad(25) + "Enter Item Code:end") << "a bill without lines has no buyer to ask";
  EXPECT_TRUE(term.script_done());
}

}  // namespace
}  // namespace cafe_test
