// The sales register and the CBMS lines of a known journal: the fiscal
// year's invoices in number order without a gap, credit notes negative,
// months and period summed.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <string>
#include <vector>

#include "reports/tables.h"
#include "tax/register.h"
#include "tests/unit/journal_support.h"
#include "text/calendar.h"
#include "text/zone.h"
#include "till/till.h"

namespace cafe_test {
namespace {

// A test picks the fiscal year and month of a sale by setting at before it. Changing tax alters
// only how rows already read are written out, while main_outlet goes to the till with each sale
// and so shapes what is recorded.
class register_test : public journal_test {
 protected:
  text::zone zone = text::load_zone("Asia/Kathmandu").value_or(text::zone{});
  // The rate is in hundredths of a percent, 1300 for 13%, and prices include the VAT: 412.50 holds
  // 412.50 * 13 / 113 = 47.46.
  journal::invoicing main_outlet{"MAIN", zone, 1300};
  tax::tax_head tax{"123456789", "", text::calendar::bs, zone};
  std::time_t at = 0;

  void SetUp() override {
    journal_test::SetUp();
    // The lambda reads at when it is called, not when it is set, so moving at between two sales
    // moves the shop's clock.
    site.clock = [this] { return at; };
    // The one item sold in these tests. 41.25 is exact as a float, so the only rounding in the
    // expected amounts comes from the VAT and refund sums.
    write_data_file(site, {make_record("Tea", "T1", 41.25f, 1000)});
  }

  // Noon in Kathmandu on a Gregorian day.
  static std::time_t noon(text::date ad) { return static_cast<std::time_t>(text::days_of(ad) * 86400 + 6 * 3600 + 15 * 60); }

  // Opens a till of its own with main_outlet as it stands at the call, so a changed rate counts
  // from the next sale on. Gives the bill's id, not its number in the series, or 0 if the bill
  // could not be ended. Payments may be left out.
  std::int64_t sell(int quantity, const std::vector<journal::payment>& paid = {}) {
    till::till t(site, "user", main_outlet);
    till::bill b(t);
    EXPECT_TRUE(b.sell("T1", quantity));
    return b.end(paid).value_or(0);
  }

  // fy is the BS year in which the fiscal year begins, 2083 for 2083/84. A new reader is opened at
  // each call.
  std::vector<journal::register_entry> entries(int fy) {
    journal::db d = reader(site);
    std::vector<journal::register_entry> out;
    EXPECT_TRUE(journal::list_register(d, "MAIN", fy, [&](const journal::register_entry& e) { out.push_back(e); }));
    return out;
  }
};

TEST_F(register_test, the_register_lists_the_years_series_whole_by_month_with_credit_notes_negative) {
  // This earlier sale also sets ids and numbers apart: the first invoice of 2083/84 is number 1
  // but bill 2, the bill that the credit note's CSV row below names.
  at = noon({2026, 7, 16});  // 2083-03-32 BS: fiscal year 2082/83
  sell(1);
  at = noon({2026, 7, 17});  // 2083-04-01 BS, Shrawan: 2083/84 begins
  std::int64_t first = sell(10);
  sell(2);
  at = noon({2026, 8, 20});  // 2083-05-04 BS, Bhadra
  sell(4);
  {
    // Issued while at is still in Bhadra, so its 82.50 comes off Bhadra's total, 165.00 - 82.50,
    // and Shrawan's stays whole although the invoice is there.
    till::till t(site, "owner", main_outlet);
    ASSERT_TRUE(till::credit_note(t, main_outlet, first, {{"T1", 2}}, "cold"));
  }
  std::vector<journal::register_entry> year = entries(2083);
  std::string text = tax::sales_register(year, tax, 2083, std::nullopt, reports::table_form::text);
  std::vector<std::string> lines = lines_of(text);
  std::vector<std::string> want = {
      "SALES REGISTER 2083/84",
      "DATE        NUMBER                BUYER               PAN               TOTAL     TAXABLE       VAT",
      "2083-04-01  MAIN-2083/84-1                                             412.50      365.04     47.46",
      "2083-04-01  MAIN-2083/84-2                                              82.50       73.01      9.49",
      "Shrawan total                                                          495.00      438.05     56.95",
      "2083-05-04  MAIN-2083/84-3                                             165.00      146.02     18.98",
      "2083-05-04  MAIN-2083/84-CN-1                                          -82.50      -73.01     -9.49",
      "Bhadra total                                                            82.50       73.01      9.49",
      "Period total                                                           577.50      511.06     66.44",
  };
  EXPECT_EQ(lines, want) << text;
  // The numbers run from 1 without a gap, and the year before has its own series.
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(year[i].serial, static_cast<std::int64_t>(i + 1));
  // ASSERT, since the next line reads element 0 and an empty list has none.
  ASSERT_EQ(entries(2082).size(), 1u);
  EXPECT_EQ(entries(2082)[0].serial, 1);

  // The month is counted from the start of the fiscal year: Shrawan is 1, so 2 is Bhadra, month 05
  // in the dates. The three lines are the header, invoice 3 and the credit note; the CSV has no
  // total rows.
  std::string bhadra = tax::sales_register(year, tax, 2083, 2, reports::table_form::csv);
  EXPECT_EQ(lines_of(bhadra).size(), 3u) << bhadra;
  EXPECT_NE(bhadra.find(",2083-05-04,MAIN-2083/84-CN-1,credit note,2,,,-82.50,-73.01,-9.49\r\n"), std::string::npos)
      << bhadra;

  // One line for each entry in the order given, so 0 is the first invoice and 3 the credit note.
  // Fiscal year and document date are BS with dots, while datetimeClient is Gregorian with the
  // shop's offset.
  std::vector<std::string> cbms = lines_of(tax::cbms_lines(year, tax));
  ASSERT_EQ(cbms.size(), 4u);
  EXPECT_EQ(cbms[0],
            "{\"seller_pan\":\"123456789\",\"buyer_pan\":\"\",\"buyer_name\":\"\",\"fiscal_year\":\"2083.084\","
            "\"invoice_number\":\"MAIN-2083/84-1\",\"invoice_date\":\"2083.04.01\",\"total_sales\":412.50,"
            "\"taxable_sales_vat\":365.04,\"vat\":47.46,\"excisable_amount\":0,\"excise\":0,\"taxable_sales_hst\":0,"
            "\"hst\":0,\"amount_for_esf\":0,\"esf\":0,\"export_sales\":0,\"tax_exempted_sales\":0,\"isrealtime\":false,"
            "\"datetimeClient\":\"2026-07-17T12:00:00+05:45\"}");
  // A credit note names itself and its invoice, with what it takes back as it was sold: never negative.
  EXPECT_EQ(cbms[3],
            "{\"seller_pan\":\"123456789\",\"buyer_pan\":\"\",\"buyer_name\":\"\",\"fiscal_year\":\"2083.084\","
            "\"ref_invoice_number\":\"MAIN-2083/84-1\",\"credit_note_number\":\"MAIN-2083/84-CN-1\","
            "\"credit_note_date\":\"2083.05.04\",\"reason_for_return\":\"cold\",\"total_sales\":82.50,"
            "\"taxable_sales_vat\":73.01,\"vat\":9.49,\"excisable_amount\":0,\"excise\":0,\"taxable_sales_hst\":0,"
            "\"hst\":0,\"amount_for_esf\":0,\"esf\":0,\"export_sales\":0,\"tax_exempted_sales\":0,\"isrealtime\":false,"
            "\"datetimeClient\":\"2026-08-20T12:00:00+05:45\"}");
}

TEST_F(register_test, a_shop_that_gives_the_vat_refund_has_its_column_and_cbms_is_told_nothing_new) {
  at = noon({2026, 7, 17});
  // Payments are in hundredths of a rupee: 41250 settles the whole 412.50.
  std::int64_t first = sell(10, {{"card", 41250}});               // VAT 47.46: 4.75 back
  // The VAT's share is rounded to 4.75 before the 10% is taken; from the unrounded 4.745 the
  // refund would be 0.47. The cash payment gives the amount, what was handed over and the change:
  // 5000 - 4125 = 875.
  sell(2, {{"fonepay", 4125}, {"cash", 4125, 5000, 875}});        // half of 9.49: 4.75, 0.48 back (0.475)
  sell(1, {{"cash", 4125, 4125, 0}});                             // none
  {
    till::till t(site, "owner", main_outlet);
    ASSERT_TRUE(till::credit_note(t, main_outlet, first, {{"T1", 2}}, "cold"));
  }
  std::vector<journal::register_entry> year = entries(2083);
  std::string before = tax::cbms_lines(year, tax);
  // Set only after the first CBMS text is made, and the same rows are used again, so nothing but
  // this setting could make the two texts differ. It alone brings the REFUND column; main_outlet
  // is left as it was.
  tax.vat_refund = 10;
  // Totals add up the rounded rows: splitting 453.75 afresh at 13% would give 401.55 and 52.20,
  // each a hundredth off. The credit note takes no refund back, so the month keeps 4.75 + 0.48 =
  // 5.23.
  std::vector<std::string> want = {
      "SALES REGISTER 2083/84",
      "DATE        NUMBER                BUYER               PAN               TOTAL     TAXABLE       VAT    REFUND",
      "2083-04-01  MAIN-2083/84-1                                             412.50      365.04     47.46      4.75",
      "2083-04-01  MAIN-2083/84-2                                              82.50       73.01      9.49      0.48",
      "2083-04-01  MAIN-2083/84-3                                              41.25       36.50      4.75      0.00",
      "2083-04-01  MAIN-2083/84-CN-1                                          -82.50      -73.01     -9.49      0.00",
      "Shrawan total                                                          453.75      401.54     52.21      5.23",
      "Period total                                                           453.75      401.54     52.21      5.23",
  };
  std::string text = tax::sales_register(year, tax, 2083, std::nullopt, reports::table_form::text);
  EXPECT_EQ(lines_of(text), want) << text;
  std::string csv = tax::sales_register(year, tax, 2083, std::nullopt, reports::table_form::csv);
  // lines_of leaves the carriage return of a CSV line end in place, hence the \r in the text
  // expected.
  EXPECT_EQ(lines_of(csv)[0], "at,bs_date,number,kind,bill,buyer_name,buyer_pan,total,taxable,vat,vat_refund\r");
  EXPECT_NE(csv.find(",MAIN-2083/84-2,invoice,2,,,82.50,73.01,9.49,0.48\r\n"), std::string::npos) << csv;
  // The department's bill record has no field for it.
  EXPECT_EQ(tax::cbms_lines(year, tax), before);
}

TEST_F(register_test, a_discounted_invoice_is_registered_and_told_to_cbms_at_its_discounted_amounts) {
  at = noon({2026, 7, 17});
  {
    till::till t(site, "user", main_outlet);
    till::bill b(t);
    ASSERT_TRUE(b.sell("T1", 10));  // 412.50
    // A percentage of the bill: 412.50 - 41.25 = 371.25, and the VAT is split out of what is left,
    // 328.54 + 42.71.
    ASSERT_TRUE(b.discount(10));
    ASSERT_TRUE(b.end());
  }
  std::vector<journal::register_entry> year = entries(2083);
  std::string text = tax::sales_register(year, tax, 2083, std::nullopt, reports::table_form::text);
  // The title and the headings come first, so 2 is the first row; at() throws if the text is
  // shorter.
  EXPECT_EQ(lines_of(text).at(2),
            "2083-04-01  MAIN-2083/84-1                                             371.25      328.54     42.71")
      << text;
  std::string cbms = tax::cbms_lines(year, tax);
  EXPECT_NE(cbms.find("\"total_sales\":371.25,\"taxable_sales_vat\":328.54,\"vat\":42.71,"), std::string::npos)
      << cbms;
  // The standard view's Amount is before the discount, the rest after it.
  EXPECT_EQ(stored(site, "SELECT Amount || '|' || Discount || '|' || Taxable_Amount || '|' || Tax_Amount || '|' || "
                         "Total_Amount FROM standard_view"),
            "412.50|41.25|328.54|42.71|371.25");
}

// The standard view of a known journal, row by row as an auditor's SQLite
// client reads it: an invoice paid two ways and printed, one bought by a
// registered buyer, one credited back whole (so no longer active), its credit
// note negative, and the outbox's word on which the department holds.
TEST_F(register_test, the_standard_view_shows_every_invoice_and_credit_note_with_its_twenty_fields) {
  // A view can read only what the database holds, so the percentage has to be on the outlet when
  // the sales are made; tax plays no part in this test.
  main_outlet.vat_refund = 10;
  at = noon({2026, 7, 17});  // 2083-04-01 BS
  // The card paid 200.00 of the 412.50, which carries 23.01 of the 47.46 VAT; 10% of that is the
  // 2.30 the view must show.
  std::int64_t first = sell(10, {{"card", 20000}, {"cash", 21250, 21250, 0}});
  std::int64_t second = sell(2, {{"cash", 8250, 10000, 1750}});
  at = noon({2026, 8, 20});  // 2083-05-04 BS
  // Sold with no payment given, which the view shows as a NULL Payment_Method.
  std::int64_t third = sell(1);
  {
    journal::db d = writer(site);
    // The buyer is put on a bill already ended, found by its id.
    ASSERT_TRUE(journal::record_buyer(d, second, "Himal Traders", "600123456"));
    store::result<journal::print_record> p = journal::begin_print(d, first, "anita");
    ASSERT_TRUE(p);
    ASSERT_TRUE(journal::end_print(d, *p, true));
    store::result<journal::print_record> copy = journal::begin_print(d, first, "ram");
    ASSERT_TRUE(copy);
    ASSERT_TRUE(journal::end_print(d, *copy, true));
    till::till t(site, "owner", main_outlet);
    ASSERT_TRUE(till::credit_note(t, main_outlet, third, {{"T1", 1}}, "spilt"));
  }
  {
    // A plain connection, opened once the block above has let go of its writer and till. The third
    // invoice's outbox row is left alone, so the view also has to show one without an answer.
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(site.path(journal::journal_name).c_str(), &raw), SQLITE_OK);
    // EXPECT rather than ASSERT, so that a failed statement still gets to sqlite3_close. A number
    // is enough to pick a bill because the sales here share one fiscal year and no number comes
    // twice.
    EXPECT_EQ(sqlite3_exec(raw,
                           // Each entered its outbox as it was issued; the department's answers, as posts record them.
                           "UPDATE cbms_outbox SET state = 'done', realtime = 1 "
                           "WHERE bill = (SELECT id FROM bills WHERE number = 1);"
                           "UPDATE cbms_outbox SET state = 'held' WHERE bill = (SELECT id FROM bills WHERE number = 2);"
                           "UPDATE cbms_outbox SET state = 'done', realtime = 0 WHERE note IS NOT NULL",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(raw);
  }
  // In SQL, joining NULL with || makes the whole row NULL, and group_concat would then drop it
  // without a word; IFNULL turns such columns into text. Bill_no sorts as text, which puts CN-1
  // after the digits but would put a tenth invoice before the second.
  const std::string every_column =
      "SELECT group_concat(r, char(10)) FROM (SELECT Fiscal_Year || '|' || Bill_no || '|' || Customer_name || '|' || "
      "Customer_pan || '|' || IFNULL(Bill_Date, 'NULL') || '|' || Amount || '|' || Discount || '|' || "
      "Taxable_Amount || '|' || Tax_Amount || '|' || Total_Amount || '|' || Sync_with_IRD || '|' || "
      "IFNULL(Is_Bill_Printed, 'NULL') || '|' || Is_Bill_Active || '|' || IFNULL(Printed_Time, 'NULL') || '|' || "
      "Entered_By || '|' || IFNULL(Printed_By, 'NULL') || '|' || IFNULL(Is_realtime, 'NULL') || '|' || "
      "IFNULL(Payment_Method, 'NULL') || '|' || IFNULL(VAT_Refund_Amount, 'NULL') || '|' || Transaction_Id AS r "
      "FROM standard_view ORDER BY Bill_no)";
  // The original's time and printer, not the copy's.
  const std::string original_print = stored(site, "SELECT at FROM prints ORDER BY id LIMIT 1");
  // Sync_with_IRD is Yes where the outbox says done and No where it is held or unanswered;
  // Is_realtime is NULL unless done. An invoice's Transaction_Id is its bill id, while the credit
  // note has CN-1, so the two can't be mixed up.
  std::vector<std::string> want = {
      "2083/84|MAIN-2083/84-1|||2083-04-01|412.50|0.00|365.04|47.46|412.50|Yes|Yes|Yes|" + original_print +
          "|user|anita|Yes|card+cash|2.30|" + std::to_string(first),
      "2083/84|MAIN-2083/84-2|Himal Traders|600123456|2083-04-01|82.50|0.00|73.01|9.49|82.50|No|No|Yes|NULL|user|"
      "NULL|NULL|cash|0.00|" + std::to_string(second),
      "2083/84|MAIN-2083/84-3|||2083-05-04|41.25|0.00|36.50|4.75|41.25|No|No|No|NULL|user|NULL|NULL|NULL|0.00|" +
          std::to_string(third),
      "2083/84|MAIN-2083/84-CN-1|||2083-05-04|-41.25|0.00|-36.50|-4.75|-41.25|Yes|NULL|Yes|NULL|owner|NULL|No|NULL|"
      "0.00|CN-1",
  };
  std::string rows = stored(site, every_column);
  EXPECT_EQ(lines_of(rows), want) << rows;
  // The twenty columns, named and ordered as the procedure lists them.
  EXPECT_EQ(stored(site, "SELECT group_concat(name, ',') FROM pragma_table_info('standard_view')"),
            "Fiscal_Year,Bill_no,Customer_name,Customer_pan,Bill_Date,Amount,Discount,Taxable_Amount,Tax_Amount,"
            "Total_Amount,Sync_with_IRD,Is_Bill_Printed,Is_Bill_Active,Printed_Time,Entered_By,Printed_By,Is_realtime,"
            "Payment_Method,VAT_Refund_Amount,Transaction_Id");
}

// The view's BS dates come from the calendar table it carries: each month's
// first and last day, and a day past the table, against the program's own conversion.
TEST_F(register_test, the_standard_views_calendar_agrees_with_the_programs_at_every_month_edge) {
  { journal::db made = writer(site); }
  // 2083-03-32 and 2083-04-01 are neighbouring days, so the lookup has to change month exactly
  // between them.
  for (text::date bs : {text::date{2000, 1, 1}, text::date{2082, 12, 30}, text::date{2083, 3, 32},
                        text::date{2083, 4, 1}, text::date{2090, 12, 30}}) {
    std::optional<text::date> ad = text::ad_of(bs);
    ASSERT_TRUE(ad) << text::iso_text(bs);
    std::string day = text::iso_text(*ad);
    // Takes the latest month that starts on or before the day and counts from its first day, plus
    // one as that day is 1. For 2026-07-16 the month began on 2026-06-15, 31 days earlier, which
    // gives 2083-03-32. Comparing the dates as text works because ISO dates sort in date order.
    EXPECT_EQ(stored(site, "SELECT m.year || '-' || printf('%02d', m.month) || '-' || printf('%02d', "
                           "julianday('" + day + "') - julianday(m.first) + 1) FROM bs_months m WHERE m.first <= '" +
                           day + "' ORDER BY m.first DESC LIMIT 1"),
              text::iso_text(bs));
  }
}

// X and Z of a tax-invoice shop: the period's taxable amount and VAT are the
// register's, each invoice split at its own rate and a credit note taken off;
// a bill still being taken waits for the next period, and a close starts the count again.
TEST_F(register_test, x_and_z_show_the_periods_taxable_amount_and_vat_as_the_register_sums_them) {
  at = noon({2026, 7, 17});
  std::int64_t first = sell(10);  // 412.50: 365.04 + 47.46
  // 12.5%, for the next sale only; the invoice above keeps its 13%.
  main_outlet.vat = 1250;
  sell(1);                        // 41.25 at 12.5%: 36.67 + 4.58
  {
    till::till t(site, "owner", main_outlet);
    // The outlet stands at 12.5% now, but the note must follow its invoice: 73.01 + 9.49, where
    // 12.5% would give 73.33 + 9.17.
    ASSERT_TRUE(till::credit_note(t, main_outlet, first, {{"T1", 2}}, "cold"));  // -82.50 at 13%
  }
  main_outlet.vat = 1300;
  // Till and bill live to the end of the test, so the bill is open while X is read and can be
  // ended before Z. The rate was put back first, so its 123.75 will be split at 13%.
  till::till open_till(site, "user", main_outlet);
  till::bill still_open(open_till);
  ASSERT_TRUE(still_open.sell("T1", 3));
  journal::figures f;
  {
    journal::db d = reader(site);
    store::result<journal::figures> x = journal::open_period(d);
    ASSERT_TRUE(x);
    f = *x;
  }
  // The open bill's 123.75 is not in it. The three sums come to 37125, 32870 and 4255, and the
  // last two still add up to the first. Splitting 371.25 whole at 13% would give 328.54, not
  // 328.70, so the rows must be split one by one.
  EXPECT_EQ(f.total, 41250 + 4125 - 8250);
  EXPECT_EQ(f.taxable, 36504 + 3667 - 7301);
  EXPECT_EQ(f.vat, 4746 + 458 - 949);
  reports::period_view taxed;
  // Asks for the two tax lines; the plain text further down is made without a view and must have
  // neither.
  taxed.tax_lines = true;
  std::vector<std::string> x = lines_of(reports::period_text("CHIYA GHAR", "X", f, taxed));
  auto total_at = std::find(x.begin(), x.end(), "Total  NRs. 371.25");
  ASSERT_NE(total_at, x.end());
  // The Total line and two more must be there before they are copied, or total_at + 3 would run
  // past the end.
  ASSERT_GE(x.end() - total_at, 3);
  EXPECT_EQ(std::vector<std::string>(total_at + 1, total_at + 3),
            (std::vector<std::string>{"Taxable NRs. 328.70", "VAT     NRs. 42.55"}));
  // Without tax_invoice the X is as it always was.
  std::string plain = reports::period_text("CHIYA GHAR", "X", f);
  EXPECT_EQ(plain.find("Taxable"), std::string::npos);
  EXPECT_EQ(plain.find("VAT "), std::string::npos);

  // Ended before the close, so its VAT of 14.24 belongs to this period: 42.55 + 14.24 = 56.79.
  ASSERT_TRUE(still_open.end({}));
  journal::db d = writer(site);
  // The lambda gets the close's record and the text it returns comes back in z->text. It prints
  // r.totals and not f, which was read before the last bill ended and lacks it.
  store::result<journal::close_record> z = journal::close_period(
      d, "owner", [&](const journal::close_record& r) { return reports::period_text("CHIYA GHAR", "Z", r.totals, taxed); });
  ASSERT_TRUE(z);
  EXPECT_EQ(z->totals.vat, 4746 + 458 - 949 + 1424) << "the bill ended before the close is in it";
  EXPECT_NE(z->text.find("\nVAT     NRs. 56.79\n"), std::string::npos) << z->text;
  // Nothing has been sold since the close, so the new period has to start from zero.
  store::result<journal::figures> after = journal::open_period(d);
  ASSERT_TRUE(after);
  EXPECT_EQ(after->taxable, 0);
  EXPECT_EQ(after->vat, 0);
}

}  // namespace
}  // namespace cafe_test
