// What cafe-report prints: the receipt's columns at any width, text from the
// files made safe to print, and CSV as RFC 4180 has it.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "reports/receipt.h"
#include "reports/tables.h"
#include "text/cells.h"
#include "text/csv.h"

namespace {

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

journal::bill_record a_bill() {
  journal::bill_record b;
  b.number = 12;
  b.opened = "2026-12-23T14:05:02+05:45";
  b.operator_name = "user";
  b.status = journal::bill_status::closed;
  b.lines = {{1, "T1", "Tea", 250, 3, 750},
             {2, "C1", "Caf\xC3\xA9 au lait", 99999, 12, 1199988},
             {3, "X", "Bad\x1b[2J", 100, -2147483647LL, -214748364700LL}};
  for (const auto& l : b.lines) b.total += l.amount;
  b.line_count = 3;
  return b;
}

TEST(reports_test, the_receipt_keeps_its_columns_at_the_narrowest_and_widest_widths) {
  for (int width : {32, 80}) {
    SCOPED_TRACE(width);
    std::vector<std::string> lines = lines_of(reports::receipt(a_bill(), {"A Shop Whose Name Is Far Too Long For It", width}));
    for (const std::string& l : lines) EXPECT_LE(text::cells(l), width) << l;
    auto ends_at_edge = [&](const std::string& l, const std::string& figure) {
      return text::cells(l) == width && l.substr(l.size() - figure.size()) == figure;
    };
    EXPECT_EQ(lines[2].substr(0, 8), "Bill 12 ");
    EXPECT_TRUE(ends_at_edge(lines[2], "2026-12-23 14:05")) << lines[2];
    EXPECT_EQ(lines[3], "Operator: user");
    EXPECT_EQ(lines[4], std::string(static_cast<std::size_t>(width), '-'));
    EXPECT_EQ(lines[5], "Tea");
    EXPECT_TRUE(ends_at_edge(lines[6], "7.50")) << lines[6];
    EXPECT_EQ(lines[6].substr(0, 10), "  3 x 2.50");
    EXPECT_EQ(lines[7], "Caf\xC3\xA9 au lait");
    EXPECT_TRUE(ends_at_edge(lines[8], "11999.88")) << lines[8];
    EXPECT_EQ(lines[9], "Bad\xEF\xBF\xBD[2J") << "nothing from the file acts on the printer";
    // A line too long for the figures puts its amount on a line of its own, still at the edge.
    std::size_t at = 10;
    EXPECT_EQ(lines[at].substr(0, 20), "  -2147483647 x 1.00");
    if (width == 32) ++at;
    EXPECT_TRUE(ends_at_edge(lines[at], "-2147483647.00")) << lines[at];
    EXPECT_TRUE(ends_at_edge(lines.back(), "TOTAL  NRs. -2147471639.62")) << lines.back();
    EXPECT_TRUE(ends_at_edge(lines[lines.size() - 2], "-2147483632"));
    EXPECT_EQ(lines[lines.size() - 2].substr(0, 5), "Items");
  }
}

TEST(reports_test, an_interrupted_bill_says_so_on_its_receipt) {
  journal::bill_record b = a_bill();
  b.status = journal::bill_status::interrupted;
  EXPECT_EQ(lines_of(reports::receipt(b, {}))[4], "INTERRUPTED: the bill was never ended");
}

TEST(reports_test, text_from_the_files_is_valid_utf8_with_nothing_that_acts) {
  struct a_case {
    std::string in, out;
  };
  const std::string bad = "\xEF\xBF\xBD";
  for (const a_case& c : std::vector<a_case>{{"Tea", "Tea"},
                                             {"Caf\xC3\xA9", "Caf\xC3\xA9"},
                                             {"a\tb\r\n", "a" + bad + "b" + bad + bad},
                                             {"\xC3", bad},
                                             {"\xC0\xAF", bad + bad},            // overlong
                                             {"\xC2\x9B" "1m", bad + "1m"},      // C1 control
                                             {"\xE2\x80\xAE" "abc", bad + "abc"}}) {  // bidi override
    EXPECT_EQ(text::shown(c.in), c.out) << c.in;
  }
}

TEST(reports_test, csv_fields_are_quoted_only_when_they_must_be) {
  EXPECT_EQ(text::csv_row({"1", text::csv_cell("Tea, hot"), text::csv_cell("say \"hi\""), text::csv_cell("two\nlines"),
                           text::csv_cell("")}),
            "1,\"Tea, hot\",\"say \"\"hi\"\"\",\"two\nlines\",\r\n");
}

}  // namespace
