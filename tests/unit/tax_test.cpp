// What a tax invoice prints beyond the bill: the VAT split where rounding goes
// wrong, the amount in words, the invoice and credit-note numbers.
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "text/tax.h"

namespace {

TEST(vat, split_where_naive_rounding_goes_wrong) {
  struct split_case {
    std::int64_t total;
    int rate;
    std::int64_t taxable;
    std::int64_t vat;
  };
  const std::vector<split_case> cases = {
      {41250, 1300, 36504, 4746},
      {100, 1300, 88, 12},          // 88 x 13% rounds to 11: a VAT worked forward would leave 99
      {56, 1300, 50, 6},            // 49.56: truncated it would be 49
      {1, 1300, 1, 0},
      {0, 1300, 0, 0},
      {11300, 1300, 10000, 1300},
      {1129999, 1300, 999999, 130000},
      {1000000, 1250, 888889, 111111},
      {4, 6000, 3, 1},              // 2.5 exactly: half up, where float's round-to-even gives 2
      {1, 10000, 1, 0},             // 0.5
      {3, 10000, 2, 1},             // 1.5
      {41250, 0, 41250, 0},         // a shop registered for PAN only
      {-41250, 1300, -36504, -4746},  // a credit note mirrors its invoice
      {-1, 10000, -1, 0},
      // Where a double has no paisa left to round to.
      {9'000'000'000'000'000'000, 1300, 7'964'601'769'911'504'425, 1'035'398'230'088'495'575},
      {std::numeric_limits<std::int64_t>::max(), 1300, 8'162'276'138'809'536'112, 1'061'095'898'045'239'695},
  };
  for (const split_case& c : cases) {
    text::vat_split s = text::split_vat(c.total, c.rate);
    EXPECT_EQ(s.taxable, c.taxable) << c.total << " at " << c.rate;
    EXPECT_EQ(s.vat, c.vat) << c.total << " at " << c.rate;
  }
}

TEST(vat, a_discounted_total_is_split_to_the_paisa) {
  struct discount_case {
    std::int64_t sum;  // the bill's lines before the discount
    int percent;
    std::int64_t discount;
    std::int64_t taxable;  // of the total after the discount, at 13%
    std::int64_t vat;
  };
  const std::vector<discount_case> cases = {
      {100000, 10, 10000, 79646, 10354},
      {11300, 10, 1130, 9000, 1170},
      {41250, 15, 6188, 31028, 4034},  // 6187.5 paisa: the half goes up
      {5, 10, 1, 4, 0},                // 0.5
      {15, 10, 2, 12, 1},              // 1.5
      {25, 10, 3, 19, 3},              // 2.5: half up, not to even
      {4, 10, 0, 4, 0},                // 0.4 rounds away
      {99, 1, 1, 87, 11},
      {1, 100, 1, 0, 0},               // all of it
      {0, 10, 0, 0, 0},
      {-500, 10, 0, -442, -58},        // a bill that pays back has nothing to discount
      {std::numeric_limits<std::int64_t>::max() / 2, 100, std::numeric_limits<std::int64_t>::max() / 2, 0, 0},
  };
  for (const discount_case& c : cases) {
    const std::int64_t discount = text::discount_of(c.sum, c.percent);
    EXPECT_EQ(discount, c.discount) << c.sum << " less " << c.percent << "%";
    text::vat_split s = text::split_vat(c.sum - discount, 1300);
    EXPECT_EQ(s.taxable, c.taxable) << c.sum << " less " << c.percent << "%";
    EXPECT_EQ(s.vat, c.vat) << c.sum << " less " << c.percent << "%";
  }
}

TEST(vat, taxable_is_the_nearest_paisa_for_every_total) {
  // The nearest, half up: (2 taxable - 1) d <= 2 total 10000 < (2 taxable + 1) d, in exact integers.
  for (int rate : {1300, 1, 1250, 500, 6000, 9999, 10000}) {
    const std::int64_t d = 10000 + rate;
    for (std::int64_t total = 0; total <= 200000; ++total) {
      text::vat_split s = text::split_vat(total, rate);
      ASSERT_EQ(s.taxable + s.vat, total);
      ASSERT_LE((2 * s.taxable - 1) * d, 2 * total * 10000) << total << " at " << rate;
      ASSERT_LT(2 * total * 10000, (2 * s.taxable + 1) * d) << total << " at " << rate;
      ASSERT_EQ(text::split_vat(-total, rate).taxable, -s.taxable) << total << " at " << rate;
    }
  }
}

TEST(vat_refund, of_the_electronically_paid_part_rounded_half_up_twice) {
  struct refund_case {
    const char* what;
    std::int64_t vat, electronic, total;
    int percent;
    std::int64_t refund;
  };
  // split_vat(11300, 1300) is 10000 and 1300; split_vat(1000, 1300) is 885 and 115.
  const refund_case cases[] = {
      {"all cash", 1300, 0, 11300, 10, 0},
      {"all card", 1300, 11300, 11300, 10, 130},
      {"half by fonepay", 1300, 5650, 11300, 10, 65},
      {"no refund set", 1300, 11300, 11300, 0, 0},
      {"the part's VAT 38.295 paisa, rounded to 38, then 3.8 to 4", 115, 333, 1000, 10, 4},
      {"the part's VAT 2.5 paisa rounds up to 3, its tenth 0.3 down", 5, 1, 2, 10, 0},
      {"a tenth of 5 paisa is half a paisa, rounded up", 5, 2, 2, 10, 1},
      {"a tenth of 4 paisa rounds down", 4, 2, 2, 10, 0},
      {"more than the total paid electronically counts as the whole", 1300, 20000, 11300, 10, 130},
      {"a bill of no total", 0, 0, 0, 10, 0},
      {"the largest bill, with no overflow", 1'061'095'898'045'239'695, std::numeric_limits<std::int64_t>::max(),
       std::numeric_limits<std::int64_t>::max(), 10, 106'109'589'804'523'970},
      {"half of the largest bill", 1'061'095'898'045'239'695, std::numeric_limits<std::int64_t>::max() / 2,
       std::numeric_limits<std::int64_t>::max(), 100, 530'547'949'022'619'847},
  };
  for (const refund_case& c : cases)
    EXPECT_EQ(text::vat_refund(c.vat, c.electronic, c.total, c.percent), c.refund) << c.what;
}

TEST(vat_refund, is_the_nearest_paisa_of_the_nearest_part_and_grows_with_what_was_paid_electronically) {
  for (std::int64_t total : {1, 2, 3, 99, 1000, 11300, 41250}) {
    const std::int64_t vat = text::split_vat(total, 1300).vat;
    std::int64_t before = 0;
    for (std::int64_t electronic = 0; electronic <= total; ++electronic) {
      const std::int64_t refund = text::vat_refund(vat, electronic, total, 10);
      // The part is the nearest paisa, half up: (2 part - 1) total <= 2 vat electronic < (2 part + 1) total.
      const std::int64_t part = text::vat_refund(vat, electronic, total, 100);
      ASSERT_LE((2 * part - 1) * total, 2 * vat * electronic) << electronic << " of " << total;
      ASSERT_LT(2 * vat * electronic, (2 * part + 1) * total) << electronic << " of " << total;
      ASSERT_LE(20 * refund - 10, 2 * part) << electronic << " of " << total;
      ASSERT_LT(2 * part, 20 * refund + 10) << electronic << " of " << total;
      ASSERT_GE(refund, before) << electronic << " of " << total;
      before = refund;
    }
  }
}

TEST(vat_refund, every_method_but_cash_and_credit_is_electronic) {
  for (const char* m : {"card", "fonepay", "esewa", "khalti"}) EXPECT_TRUE(text::electronic(m)) << m;
  for (const char* m : {"cash", "credit"}) EXPECT_FALSE(text::electronic(m)) << m;
}

TEST(amount_in_words, as_nepali_invoices_print_it) {
  struct words_case {
    std::int64_t paisa;
    std::string words;
  };
  const std::vector<words_case> cases = {
      {41250, "Rupees Four Hundred Twelve and Fifty Paisa Only"},
      {41200, "Rupees Four Hundred Twelve Only"},
      {0, "Rupees Zero Only"},
      {5, "Five Paisa Only"},
      {99, "Ninety Nine Paisa Only"},
      {100, "Rupees One Only"},
      {1101, "Rupees Eleven and One Paisa Only"},
      {2000, "Rupees Twenty Only"},
      {10000, "Rupees One Hundred Only"},
      {100000, "Rupees One Thousand Only"},
      {1000000, "Rupees Ten Thousand Only"},
      {1234567, "Rupees Twelve Thousand Three Hundred Forty Five and Sixty Seven Paisa Only"},
      {10000000, "Rupees One Lakh Only"},
      {12345600, "Rupees One Lakh Twenty Three Thousand Four Hundred Fifty Six Only"},
      {1000000000, "Rupees One Crore Only"},
      {9999999999, "Rupees Nine Crore Ninety Nine Lakh Ninety Nine Thousand Nine Hundred Ninety Nine and Ninety Nine "
                   "Paisa Only"},
      {100000000000, "Rupees One Hundred Crore Only"},
      {123456789012, "Rupees One Hundred Twenty Three Crore Forty Five Lakh Sixty Seven Thousand Eight Hundred Ninety "
                     "and Twelve Paisa Only"},
      {1234567890100, "Rupees One Thousand Two Hundred Thirty Four Crore Fifty Six Lakh Seventy Eight Thousand Nine "
                      "Hundred One Only"},
      {10100050, "Rupees One Lakh One Thousand and Fifty Paisa Only"},
      {-41250, "Rupees Four Hundred Twelve and Fifty Paisa Only"},
  };
  for (const words_case& c : cases) EXPECT_EQ(text::amount_in_words(c.paisa), c.words) << c.paisa;
  // The largest amounts are still words, not a wrapped number.
  // Crores of crores are counted in crores again, and the largest amount is still words, not a wrapped number.
  const std::string largest = text::amount_in_words(std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(largest.substr(0, 63), "Rupees Nine Hundred Twenty Two Crore Thirty Three Lakh Seventy ") << largest;
  EXPECT_EQ(largest.substr(largest.size() - 20), "and Eight Paisa Only") << largest;
}

TEST(invoice_numbers, outlet_fiscal_year_and_series) {
  EXPECT_EQ(text::invoice_number("MAIN", 2083, 1), "MAIN-2083/84-1");
  EXPECT_EQ(text::invoice_number("T2", 2099, 1234567), "T2-2099/00-1234567");
  EXPECT_EQ(text::credit_note_number("MAIN", 2083, 1), "MAIN-2083/84-CN-1");
}

}  // namespace
