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
