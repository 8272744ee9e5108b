// The sales register and the CBMS lines of a known journal: the fiscal
// year's invoices in number order without a gap, credit notes negative,
// months and period summed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tax/register.h"
#include "tests/unit/journal_support.h"
#include "text/calendar.h"
#include "text/zone.h"
#include "till/till.h"

namespace cafe_test {
namespace {

class register_test : public journal_test {
 protected:
  text::zone zone = text::load_zone("Asia/Kathmandu").value_or(text::zone{});
  journal::invoicing main_outlet{"MAIN", zone, 1300};
  tax::tax_head tax{"123456789", "", text::calendar::bs, zone};
  std::time_t at = 0;

  void SetUp() override {
    journal_test::SetUp();
    site.clock = [this] { return at; };
    write_data_file(site, {make_record("Tea", "T1", 41.25f, 1000)});
  }

  // Noon in Kathmandu on a Gregorian day.
  static std::time_t noon(text::date ad) { return static_cast<std::time_t>(text::days_of(ad) * 86400 + 6 * 3600 + 15 * 60); }

  std::int64_t sell(int quantity, const std::vector<journal::payment>& paid = {}) {
    till::till t(site, "user", main_outlet);
    till::bill b(t);
    EXPECT_TRUE(b.sell("T1", quantity));
    return b.end(paid).value_or(0);
  }

  std::vector<journal::register_entry> entries(int fy) {
    journal::db d = reader(site);
    std::vector<journal::register_entry> out;
    EXPECT_TRUE(journal::list_register(d, "MAIN", fy, [&](const journal::register_entry& e) { out.push_back(e); }));
    return out;
  }
};

TEST_F(register_test, the_register_lists_the_years_series_whole_by_month_with_credit_notes_negative) {
  at = noon({2026, 7, 16});  // 2083-03-32 BS: fiscal year 2082/83
  sell(1);
  at = noon({2026, 7, 17});  // 2083-04-01 BS, Shrawan: 2083/84 begins
  std::int64_t first = sell(10);
  sell(2);
  at = noon({2026, 8, 20});  // 2083-05-04 BS, Bhadra
  sell(4);
  {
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
  ASSERT_EQ(entries(2082).size(), 1u);
  EXPECT_EQ(entries(2082)[0].serial, 1);

  std::string bhadra = tax::sales_register(year, tax, 2083, 2, reports::table_form::csv);
  EXPECT_EQ(lines_of(bhadra).size(), 3u) << bhadra;
  EXPECT_NE(bhadra.find(",2083-05-04,MAIN-2083/84-CN-1,credit note,2,,,-82.50,-73.01,-9.49\r\n"), std::string::npos)
      << bhadra;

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
  std::int64_t first = sell(10, {{"card", 41250}});               // VAT 47.46: 4.75 back
  sell(2, {{"fonepay", 4125}, {"cash", 4125, 5000, 875}});        // half of 9.49: 4.75, 0.48 back (0.475)
  sell(1, {{"cash", 4125, 4125, 0}});                             // none
  {
    till::till t(site, "owner", main_outlet);
    ASSERT_TRUE(till::credit_note(t, main_outlet, first, {{"T1", 2}}, "cold"));
  }
  std::vector<journal::register_entry> year = entries(2083);
  std::string before = tax::cbms_lines(year, tax);
  tax.vat_refund = 10;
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
  EXPECT_EQ(lines_of(csv)[0], "at,bs_date,number,kind,bill,buyer_name,buyer_pan,total,taxable,vat,vat_refund\r");
  EXPECT_NE(csv.find(",MAIN-2083/84-2,invoice,2,,,82.50,73.01,9.49,0.48\r\n"), std::string::npos) << csv;
  // The department's bill record has no field for it.
  EXPECT_EQ(tax::cbms_lines(year, tax), before);
}

}  // namespace
}  // namespace cafe_test
