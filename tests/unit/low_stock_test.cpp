// The low-stock report: which items, in which order, and how they are written.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "reports/low_stock.h"
#include "tests/unit/support.h"

namespace cafe_test {
namespace {

using store::record;

// Two records share the code B1 and the quantity 5, to show how ties fall. The last quantity is
// INT_MIN, written as a subtraction because 2147483648 does not fit an int.
const std::vector<record> items = {make_record("Tea", "T1", 2.5f, 10),  make_record("Cake", "C2", 4.f, 5),
                                   make_record("Milk", "M1", 1.f, -2),  make_record("Bun", "B1", 1.f, 5),
                                   make_record("=Odd", "+1", 1.f, 0),   make_record("Soup", "S1", 6.f, 6),
                                   make_record("Bun 2", "B1", 1.f, 5),  make_record("Jam", "J1", 1.f, -2147483647 - 1)};

TEST(low_stock, at_or_below_the_level_lowest_first_then_by_code) {
  // Soup, at 6, and Tea, at 10, are left out. The three at 5 come by code, B1 before C2, and the
  // two B1 records keep the order they had in items.
  EXPECT_EQ(bytes_of(reports::low_stock(items, 5)),
            bytes_of({items[7], items[2], items[4], items[3], items[6], items[1]}));
  // Milk's -2 is above -3, so a negative level works like any other.
  EXPECT_EQ(bytes_of(reports::low_stock(items, -3)), bytes_of({items[7]}));
  EXPECT_EQ(reports::low_stock(items, 10).size(), items.size());
  EXPECT_TRUE(reports::low_stock({}, 5).empty());
}

TEST(low_stock, written_as_csv_and_for_a_terminal) {
  std::vector<record> low = {make_record("=Odd", "+1", 1.f, 0), make_record("Tea, hot", "T1", 2.5f, 3),
                             make_record("Bad\x1b[2J", "X\x07", 1.f, -12),
                             make_record("\xe0\xa4\x9a\xe0\xa4\xbf\xe0\xa4\xaf\xe0\xa4\xbe", "N1", 1.f, 1)};
  // A leading + or = gets an apostrophe, which keeps a spreadsheet from reading the field as a
  // formula, while the negative quantity stays a plain number. A comma puts the field in quotes,
  // and control bytes become U+FFFD.
  EXPECT_EQ(reports::low_stock_csv(low),
            "code,name,quantity\r\n"
            "'+1,'=Odd,0\r\n"
            "T1,\"Tea, hot\",3\r\n"
            "X\xef\xbf\xbd,Bad\xef\xbf\xbd[2J,-12\r\n"
            "N1,\xe0\xa4\x9a\xe0\xa4\xbf\xe0\xa4\xaf\xe0\xa4\xbe,1\r\n");
  // The terminal form needs no apostrophes or quotes. Names are padded by cells, not bytes: the
  // last one is 12 bytes but 4 cells, and 23 blanks bring its quantity to the same right edge.
  EXPECT_EQ(reports::low_stock_text(low),
            std::string("CODE  NAME                QUANTITY\n") +
            "+1    =Odd                       0\n"
            "T1    Tea, hot                   3\n" +
            "X\xef\xbf\xbd    Bad\xef\xbf\xbd[2J" + std::string(18, ' ') + "-12\n" +
            "N1    \xe0\xa4\x9a\xe0\xa4\xbf\xe0\xa4\xaf\xe0\xa4\xbe" + std::string(23, ' ') + "1\n");
}

}  // namespace
}  // namespace cafe_test
