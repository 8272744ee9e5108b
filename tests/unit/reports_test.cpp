// What cafe-report prints: the receipt's columns at any width, text from the
// files made safe to print, and CSV as RFC 4180 has it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "exchange/items_csv.h"
#include "reports/low_stock.h"
#include "receipt/receipt.h"
#include "tax/register.h"
#include "reports/tables.h"
#include "text/cells.h"
#include "text/csv.h"
#include "text/zone.h"
#include "tests/unit/support.h"

namespace {

using cafe_test::lines_of;

// A closed bill of these lines, opened at 14:05 by operator_name.
journal::bill_record bill_of(std::int64_t number, std::string operator_name, std::vector<journal::bill_line> lines) {
  journal::bill_record b;
  b.number = number;
  b.opened = "2026-12-23T14:05:02+05:45";
  b.operator_name = std::move(operator_name);
  b.status = journal::bill_status::closed;
  b.lines = std::move(lines);
  // The parameter was moved from just above, so both the sum and the count read b.lines. A bill
  // with no lines keeps the record's starting total and a line count of 0.
  for (const auto& l : b.lines) b.total += l.amount;
  b.line_count = static_cast<std::int64_t>(b.lines.size());
  return b;
}

// If the zone cannot be loaded this gives a default text::zone, which reports read as the system's
// clock, so a missing zone shows up as wrong times and not as a failure here.
text::zone kathmandu() { return text::load_zone("Asia/Kathmandu").value_or(text::zone{}); }

// The three lines stress different things: a plain one, a name with a two-byte letter that takes
// one cell beside a large amount, and a name holding an escape byte with a quantity too long for
// narrow paper. In cents they sum to 750 + 1199988 - 214748364700 = -214747163962.
journal::bill_record a_bill() {
  return bill_of(12, "user",
                 {{1, "T1", "Tea", 250, 3, 750},
                  {2, "C1", "Caf\xC3\xA9 au lait", 99999, 12, 1199988},
                  {3, "X", "Bad\x1b[2J", 100, -2147483647LL, -214748364700LL}});
}

TEST(reports_test, the_receipt_keeps_its_columns_at_the_narrowest_and_widest_widths) {
  for (int width : {32, 80}) {
    SCOPED_TRACE(width);
    receipt::receipt_style style{"A Shop Whose Name Is Far Too Long For It", width};
    style.zone = kathmandu();
    std::vector<std::string> lines = lines_of(receipt::receipt(a_bill(), style));
    // Width is counted in cells, not bytes: the accented name has one byte more than it has cells,
    // so a check on size() would measure the wrong thing.
    for (const std::string& l : lines) EXPECT_LE(text::cells(l), width) << l;
    // The cell count is tested first and && stops there on a mismatch. That keeps the substr start
    // from wrapping below zero, since a line of at least 32 cells has more bytes than the longest
    // figure asked for, the 26 of the TOTAL text.
    auto ends_at_edge = [&](const std::string& l, const std::string& figure) {
      return text::cells(l) == width && l.substr(l.size() - figure.size()) == figure;
    };
    // Lines are picked by fixed index at both widths, so the 40-cell shop name, which fits in 80
    // but not in 32, must not push the bill's line down.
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
    // The quantity text takes 20 cells and the amount -2147483647.00 takes 14, together 34. That
    // is over 32, so the amount moves to the next line, while at 80 both share one line and the
    // index stays.
    if (width == 32) ++at;
    EXPECT_TRUE(ends_at_edge(lines[at], "-2147483647.00")) << lines[at];
    // The total is -214747163962 cents, printed as -2147471639.62. It is read from the end because
    // the wrapped amount makes the narrow receipt one line longer.
    EXPECT_TRUE(ends_at_edge(lines.back(), "TOTAL  NRs. -2147471639.62")) << lines.back();
    // Items adds up the quantities and does not count the lines: 3 + 12 - 2147483647 =
    // -2147483632.
    EXPECT_TRUE(ends_at_edge(lines[lines.size() - 2], "-2147483632"));
    EXPECT_EQ(lines[lines.size() - 2].substr(0, 5), "Items");
  }
}

TEST(reports_test, a_receipts_time_is_the_shops_clock_in_its_calendar_whatever_offset_wrote_it) {
  // One case is one stored time read under a named zone and calendar. The stored offset fixes the
  // instant and the zone decides what is shown: 14:05:02+05:45 is 08:20:02 in UTC, so the first
  // case expects 08:20.
  struct time_case {
    const char* zone;  // empty: the system's, here Asia/Kathmandu
    text::calendar calendar;
    const char* stored;
    const char* shown;
  };
  const time_case cases[] = {
      {"UTC", text::calendar::ad, "2026-12-23T14:05:02+05:45", "2026-12-23 08:20"},
      {"Asia/Kathmandu", text::calendar::ad, "2026-12-23T08:20:02+00:00", "2026-12-23 14:05"},
      {"Asia/Kathmandu", text::calendar::bs, "2026-12-23T14:05:02+05:45", "2083-09-08 BS (2026-12-23) 14:05"},
      // Past the shop's midnight although the writer's clock said the evening before.
      {"Asia/Kathmandu", text::calendar::bs, "2026-12-23T18:20:00+00:00", "2083-09-09 BS (2026-12-24) 00:05"},
      {"UTC", text::calendar::bs, "2026-12-24T00:05:00+05:45", "2083-09-08 BS (2026-12-23) 18:20"},
      // No zone named: the system's clock, as the receipt always read.
      {"", text::calendar::ad, "2026-12-23T14:05:02+05:45", "2026-12-23 14:05"},
      // A time that names no instant is printed as it was stored.
      {"Asia/Kathmandu", text::calendar::bs, "", ""},
  };
  // The case with no zone depends on the process's own clock, so TZ is set before the loop, and
  // tzset makes the C library read it again.
  setenv("TZ", "Asia/Kathmandu", 1);
  tzset();
  for (const time_case& c : cases) {
    receipt::receipt_style style{"ZEM CAFE", 42};
    style.calendar = c.calendar;
    // An empty name leaves style.zone as the style made it, which is what selects the system's
    // clock. Passing the empty name to load_zone would test something else.
    if (*c.zone) style.zone = text::load_zone(c.zone).value_or(text::zone{});
    journal::bill_record b = a_bill();
    // Only the opening time is replaced, so the rest of the receipt stays the same and the time
    // can still be found on the third line.
    b.opened = c.stored;
    const std::string line = lines_of(receipt::receipt(b, style))[2];
    // The label is padded so that label and time fill 42 cells. The longest time, with both
    // calendars, takes 32 and leaves 10 for the 7 cells of "Bill 12". With an empty time the line
    // is the label followed by blanks up to the full width.
    EXPECT_EQ(line, text::left("Bill 12", 42 - text::cells(c.shown)) + c.shown) << c.zone << " " << c.stored;
  }
  // TZ belongs to the whole process, so it is removed and read again before other tests run.
  unsetenv("TZ");
  tzset();
}

TEST(reports_test, an_interrupted_bill_says_so_on_its_receipt) {
  journal::bill_record b = a_bill();
  b.status = journal::bill_status::interrupted;
  // On a closed bill index 4 is the dashed rule. Here the notice stands there, directly under the
  // operator and above the items.
  EXPECT_EQ(lines_of(receipt::receipt(b, {}))[4], "INTERRUPTED: the bill was never ended");
}

TEST(reports_test, text_from_the_files_is_valid_utf8_with_nothing_that_acts) {
  // The expected text shows how many marks a bad stretch gives: a valid character that acts on the
  // output gives one however many bytes it has, a cut-off sequence gives one, and the two bytes of
  // the overlong form give one each.
  struct a_case {
    std::string in, out;
  };
  // This is U+FFFD, the replacement character, in UTF-8. Some literals below are split in two
  // because a hex escape takes in all the hex digits that follow it, so "\x9B" written together
  // with "1m" would read the 1 as part of the escape.
  const std::string bad = "\xEF\xBF\xBD";
  for (const a_case& c : std::vector<a_case>{{"Tea", "Tea"},
                                             {"Caf\xC3\xA9", "Caf\xC3\xA9"},
                                             {"a\tb\r\n", "a" + bad + "b" + bad + bad},
                                             {"\xC3", bad},
                                             {"\xC0\xAF", bad + bad},            // overlong
                                             {"\xC2\x9B" "1m", bad + "1m"},      // C1 control
                                             {"\xE2\x80\xAE" "abc", bad + "abc"}}) {  // bidi override
    // Tab, carriage return and line feed are replaced too, so shown() fits a single field or line
    // and not a whole report.
    EXPECT_EQ(text::shown(c.in), c.out) << c.in;
  }
}

TEST(reports_test, csv_fields_are_quoted_only_when_they_must_be) {
  // A comma, a quote or a line break puts the field in quotes, and a quote inside is doubled. An
  // empty text stays bare, which leaves the comma before the line end, and the row itself ends in
  // CR LF.
  EXPECT_EQ(text::csv_row({"1", text::csv_cell("Tea, hot"), text::csv_cell("say \"hi\""), text::csv_cell("two\nlines"),
                           text::csv_cell("")}),
            "1,\"Tea, hot\",\"say \"\"hi\"\"\",\"two\nlines\",\r\n");
}

// Names and codes a hostile or foreign file may hold, what every report shows
// for them, and in how many cells.
struct hostile {
  // The raw bytes, as a data file would hold them.
  std::string code, name;
  // What shown() makes of them, before any CSV guard: the formula names are the same here as in
  // the raw pair and gain their apostrophe only in CSV.
  std::string shown_code, shown_name;
  // The width of shown_name, from which a test works out the padding. It has to match the shown
  // text and not the raw bytes: the Devanagari name is 9 bytes, yet 2 cells, as its vowel mark
  // takes none.
  int name_cells;
};
const std::vector<hostile>& hostiles() {
  // Built once and returned by reference, so the tests can match row i of a report with entry i
  // here. Adding or moving an entry changes the fixed indexes and the totals that the tests below
  // expect.
  static const std::vector<hostile> all = {
      {"B1", "Tea\xe2\x80\xae" "ab", "B1", "Tea\xef\xbf\xbd" "ab", 6},                      // a bidi override
      {"\xd8\x9c" "1", "\xd8\x9c" "Chai", "\xef\xbf\xbd" "1", "\xef\xbf\xbd" "Chai", 5},    // U+061C
      {"P1", "Bun\xee\x80\x80", "P1", "Bun\xef\xbf\xbd", 4},                                // private use
      {"\xff", "Caf\xe9", "\xef\xbf\xbd", "Caf\xef\xbf\xbd", 4},                            // not UTF-8
      {"\xe8\x8c\xb6", "\xe6\x8a\xb9\xe8\x8c\xb6\xe3\x83\xa9\xe3\x83\x86", "\xe8\x8c\xb6",  // CJK: 12 bytes, 8 cells
       "\xe6\x8a\xb9\xe8\x8c\xb6\xe3\x83\xa9\xe3\x83\x86", 8},
      {"D1", "\xe0\xa4\xa6\xe0\xa5\x82\xe0\xa4\xa7", "D1", "\xe0\xa4\xa6\xe0\xa5\x82\xe0\xa4\xa7", 2},  // with a mark
      {"=1", "=HYPERLINK(1)", "=1", "=HYPERLINK(1)", 13},                                   // formulas
      {"-2", "@SUM(A1)", "-2", "@SUM(A1)", 8},
  };
  return all;
}

journal::bill_record hostile_bill() {
  std::vector<journal::bill_line> lines;
  std::int64_t serial = 0;
  // Braced values are evaluated from left to right, so serial - 3 already sees the raised serial.
  // The eight quantities run from -2 to 5 and sum to 12, which at 250 cents gives the total of
  // 30.00 that the CSV test expects.
  for (const hostile& h : hostiles()) lines.push_back({++serial, h.code, h.name, 250, serial - 3, 250 * (serial - 3)});
  // The operator's name carries a combining mark and a bidi override, so the operator's column is
  // tried as well as the item columns.
  journal::bill_record b = bill_of(7, "\xe0\xa4\xa6\xe0\xa5\x82\xe2\x80\xae", std::move(lines));
  b.closed = "2026-12-23T14:06:00+05:45";
  return b;
}

// Every line of a report is shown text: nothing in it acts on a terminal or a printer.
void expect_shown(const std::string& report) {
  // Clean text passes through shown() unchanged, so a difference means something was printed raw.
  // The report is split first because shown() would also replace the line breaks between its
  // lines.
  for (const std::string& l : lines_of(report)) EXPECT_EQ(text::shown(l), l) << l;
}

TEST(reports_test, a_receipt_of_hostile_and_wide_names_keeps_its_width_and_its_amount_column) {
  for (int width : {32, 42, 80}) {
    SCOPED_TRACE(width);
    std::string out = receipt::receipt(hostile_bill(), {"\xe8\x8c\xb6\xe5\xba\x97\xd8\x9c", width});
    expect_shown(out);
    std::vector<std::string> lines = lines_of(out);
    for (const std::string& l : lines) EXPECT_LE(text::cells(l), width) << l;
    // The shop's name is two wide characters and one replaced mark, 2 + 2 + 1 = 5 cells, with
    // blanks on the left only. At 42 that is 37 / 2 = 18 blanks and 23 cells in all.
    EXPECT_EQ(text::cells(lines[0]), (width - 5) / 2 + 5) << "the shop's name is centred in cells";
    EXPECT_EQ(lines[3], "Operator: \xe0\xa4\xa6\xe0\xa5\x82\xef\xbf\xbd");
    for (std::size_t i = 0; i < hostiles().size(); ++i) {
      // An item takes two lines here, name and then figures, starting under the rule at index 5.
      // No figures wrap, even at 32, because these amounts are short.
      const std::string& name = lines[5 + 2 * i];
      const std::string& figures = lines[6 + 2 * i];
      EXPECT_EQ(name, hostiles()[i].shown_name);
      // hostile_bill gives entry i the serial i + 1 and the quantity serial - 3, so this is i - 2.
      // The first entry has -2 and an amount of -5.00.
      std::int64_t quantity = static_cast<std::int64_t>(i) - 2;
      std::string amount = text::cents_text(250 * quantity);
      EXPECT_EQ(text::cells(figures), width) << figures;
      EXPECT_EQ(figures.substr(figures.size() - amount.size()), amount) << figures;
    }
  }
}

TEST(reports_test, the_tables_count_hostile_and_wide_names_in_cells) {
  // The values go through C varargs, so their types must match the format exactly. That is why
  // callers cast to long long for %lld and pass c_str() for %s.
  auto fixed = [](const char* format, auto... values) {
    char line[128];
    std::snprintf(line, sizeof line, format, values...);
    return std::string(line);
  };
  // X, a close and its reprint: code 6 cells, name 16, then quantity and amount right-aligned.
  journal::figures f;
  f.to = "2026-12-23T15:00:00+05:45";
  std::int64_t n = 0;
  // The quantity raises n before the amount reads it, as braces evaluate from left to right. Entry
  // i therefore has quantity i + 1 and amount -250 * (i + 1).
  for (const hostile& h : hostiles()) f.items.push_back({h.code, h.name, ++n, -250 * n});
  for (const std::string& out : {reports::period_text("Shop\xe2\x80\xae", "X (not closed)", f),
                                 reports::reprint({3, "2026-12-23T15:00:00+05:45", "user",
                                                   reports::period_text("Shop", "Z 3", f), f})}) {
    expect_shown(out);
    std::vector<std::string> lines = lines_of(out);
    // The item rows close both reports, so counting back from the end finds them although the
    // headings above differ in length.
    std::size_t first = lines.size() - hostiles().size();
    for (std::size_t i = 0; i < hostiles().size(); ++i) {
      const std::string& l = lines[first + i];
      // The cut is made in cells and what remains is taken by bytes from start.size(), because
      // names of equal width differ in byte length. The 22 cells are code and name, 6 + 16.
      std::string start = text::cut(l, 22);
      EXPECT_EQ(text::cells(start), 22) << l;
      EXPECT_EQ(start.substr(0, hostiles()[i].shown_code.size()), hostiles()[i].shown_code) << l;
      EXPECT_NE(start.find(hostiles()[i].shown_name), std::string::npos) << l;
      auto k = static_cast<std::int64_t>(i) + 1;
      // Since the rest of the row is compared whole, a name counted in bytes would shift the
      // figures and fail here. For the first entry it is 1 in ten places, then -2.50 in fourteen.
      EXPECT_EQ(l.substr(start.size()), fixed("%10lld%14s", static_cast<long long>(k), text::cents_text(-250 * k).c_str()));
    }
  }

  // Low stock: code 6 cells, name 16, quantity 12.
  std::vector<store::record> items;
  for (const hostile& h : hostiles()) items.push_back(cafe_test::make_record(h.name, h.code, 1, 3));
  std::string low = reports::low_stock_text(items);
  expect_shown(low);
  std::vector<std::string> lines = lines_of(low);
  for (std::size_t i = 0; i < hostiles().size(); ++i) {
    const std::string& l = lines[1 + i];
    std::string start = text::cut(l, 22);
    // The padding is worked out from the hand-written name_cells and not by the code under test.
    // The widest name has 13 cells, so the count of blanks stays positive.
    EXPECT_EQ(start, text::left(hostiles()[i].shown_code, 6) + hostiles()[i].shown_name +
                         std::string(static_cast<std::size_t>(16 - hostiles()[i].name_cells), ' '));
    EXPECT_EQ(l.substr(start.size()), fixed("%12d", 3));
  }

  // The journal and the moves: the operator's column is as wide in cells whatever the name.
  journal::bill_record b = hostile_bill();
  std::string bills = reports::bills_head(reports::table_form::text) + reports::bill_row(reports::table_form::text, b);
  expect_shown(bills);
  std::string row = lines_of(bills)[1];
  // The 71 cells before the status are the number in 7, the two times in 26 each and the operator
  // in 12.
  EXPECT_EQ(text::cells(text::cut(row, 71)), 71);
  EXPECT_EQ(row.substr(text::cut(row, 71).size(), 6), "closed") << row;
  std::vector<journal::move_record> moves;
  for (const hostile& h : hostiles()) {
    journal::move_record m;
    m.at = b.opened;
    m.operator_name = b.operator_name;
    m.code = h.code;
    m.why = journal::reason::edit;
    // Stock is equal before and after, so the edit shows only in the item bytes below. These
    // differ in the name alone, which is why the row's tail speaks of the name and nothing else.
    m.before = 3;
    m.after = 3;
    m.before_item = cafe_test::bytes_of({cafe_test::make_record("Old", h.code, 1, 3)});
    m.after_item = cafe_test::bytes_of({cafe_test::make_record(h.name, h.code, 1, 3)});
    moves.push_back(m);
  }
  std::string moved = reports::moves_head(reports::table_form::text);
  for (const journal::move_record& m : moves) moved += reports::move_row(reports::table_form::text, m);
  expect_shown(moved);
  lines = lines_of(moved);
  for (std::size_t i = 0; i < hostiles().size(); ++i) {
    const std::string& l = lines[1 + i];
    std::string start = text::cut(l, 83);
    EXPECT_EQ(text::cells(start), 83) << l;
    // The tail starts at the same cell whatever the operator's name and the code hold, and the new
    // name in it is shown text, not the raw bytes.
    EXPECT_EQ(l.substr(start.size()), "  name Old -> " + hostiles()[i].shown_name) << l;
  }
}

TEST(reports_test, every_csv_guards_text_but_not_the_numbers_it_writes) {
  // The hostile codes and names, shown, each guarded; amounts such as -2.50 as they are.
  journal::bill_record b = hostile_bill();
  // A text that a spreadsheet could take for a formula. It holds no comma, double quote or line
  // break, so the expected field gains a leading apostrophe but no quotes around it.
  b.operator_name = "=cmd|' /C calc'!A0";
  const reports::table_view shop{text::calendar::ad, kathmandu()};
  EXPECT_EQ(reports::bills_head(reports::table_form::csv, shop) + reports::bill_row(reports::table_form::csv, b, shop),
            "bill,opened,closed,operator,status,lines,total\r\n"
            "7,2026-12-23T14:05:02+05:45,2026-12-23T14:06:00+05:45,'=cmd|' /C calc'!A0,closed,8,30.00\r\n");
  journal::figures f;
  std::int64_t n = 0;
  // Here n is raised after the row is pushed, so quantities run from -3 to 4, one lower than on
  // hostile_bill. The first row is thus -3 and -7.50, and both stay unguarded.
  for (const hostile& h : hostiles()) f.items.push_back({h.code, h.name, n - 3, 250 * (n - 3)}), ++n;
  std::string x = reports::period_csv(f);
  std::vector<std::string> lines = lines_of(x);
  // An ASSERT, because the fixed indexes below would run past the end of a shorter list. The lines
  // were split at the line feed, so the carriage return is still on them.
  ASSERT_EQ(lines.size(), hostiles().size() + 1);
  EXPECT_EQ(lines[0], "code,name,quantity,amount\r");
  EXPECT_EQ(lines[1], "B1,Tea\xef\xbf\xbd" "ab,-3,-7.50\r");
  EXPECT_EQ(lines[2], "\xef\xbf\xbd" "1,\xef\xbf\xbd" "Chai,-2,-5.00\r");
  EXPECT_EQ(lines[4], "\xef\xbf\xbd,Caf\xef\xbf\xbd,0,0.00\r");
  EXPECT_EQ(lines[5], "\xe8\x8c\xb6,\xe6\x8a\xb9\xe8\x8c\xb6\xe3\x83\xa9\xe3\x83\x86,1,2.50\r");
  EXPECT_EQ(lines[7], "'=1,'=HYPERLINK(1),3,7.50\r");
  // The code -2 is text and gets an apostrophe, while the quantity -3 on the first row is a number
  // and does not: the guard goes by the kind of field, not by its first character.
  EXPECT_EQ(lines[8], "'-2,'@SUM(A1),4,10.00\r");

  std::vector<journal::move_record> moves(1);
  moves[0].at = "2026-12-23T14:05:02+05:45";
  moves[0].operator_name = "+user";
  moves[0].code = "=1";
  moves[0].why = journal::reason::sale;
  moves[0].before = 3;
  // A negative stock in the same row as an operator that starts with a plus sign: -2 must come out
  // bare and +user guarded.
  moves[0].after = -2;
  moves[0].bill = 7;
  EXPECT_EQ(reports::moves_head(reports::table_form::csv, shop) +
                reports::move_row(reports::table_form::csv, moves[0], shop),
            "at,operator,code,reason,before,after,bill\r\n2026-12-23T14:05:02+05:45,'+user,'=1,sale,3,-2,7\r\n");

  std::vector<store::record> items;
  for (const hostile& h : hostiles()) items.push_back(cafe_test::make_record(h.name, h.code, 1, -3));
  lines = lines_of(reports::low_stock_csv(items));
  EXPECT_EQ(lines[7], "'=1,'=HYPERLINK(1),-3\r");
  EXPECT_EQ(lines[2], "\xef\xbf\xbd" "1,\xef\xbf\xbd" "Chai,-3\r");

  // The item export keeps the exact bytes, for its import, and guards alike.
  lines = lines_of(exchange::items_csv(items));
  // The U+061C bytes stay as they were, where the low stock CSV above has the replacement mark.
  // These rows also end in a bare line feed, so there is no carriage return to expect.
  EXPECT_EQ(lines[2], "\xd8\x9c" "1,\xd8\x9c" "Chai,1,-3");
  EXPECT_EQ(lines[7], "'=1,'=HYPERLINK(1),1,-3");
  EXPECT_EQ(lines[8], "'-2,'@SUM(A1),1,-3");
}

TEST(reports_test, a_periods_times_are_shown_by_the_shops_clock_in_its_calendar_whatever_offset_wrote_them) {
  journal::figures f;
  // Three counters in three zones, seconds apart.
  f.from = "2026-12-26T00:47:46+14:00";
  // Compared as text the start would sort after the end. As instants they are 10:47:46 and
  // 10:47:48 in UTC, which is 16:32:46 and 16:32:48 in the shop.
  f.to = "2026-12-25T10:47:48+00:00";
  reports::period_view shop{false, kathmandu()};
  std::string x = reports::period_text("Shop", "X", f, shop);
  EXPECT_NE(x.find("\nFrom   2026-12-25T16:32:46+05:45\nTo     2026-12-25T16:32:48+05:45\n"), std::string::npos) << x;
  shop.calendar = text::calendar::bs;
  x = reports::period_text("Shop", "X", f, shop);
  EXPECT_NE(x.find("\nFrom   2083-09-10 BS 16:32:46\nTo     2083-09-10 BS 16:32:48\n"), std::string::npos) << x;
}

TEST(reports_test, the_journal_in_bs_tells_every_counters_times_by_the_shops_clock) {
  journal::bill_record b;
  b.number = 7;
  // This is 18:15:02 UTC on the 23rd, two seconds past midnight on the 24th in the shop, so both
  // the day and its BS date depend on converting before formatting.
  b.opened = "2026-12-24T08:15:02+14:00";
  b.closed = "2026-12-23T18:16:00+00:00";
  b.operator_name = "anna";
  b.status = journal::bill_status::closed;
  b.line_count = 2;
  b.total = 3000;
  const reports::table_view bs{text::calendar::bs, kathmandu()};
  const std::string table = reports::bills_head(reports::table_form::text, bs) +
                            reports::bill_row(reports::table_form::text, b, bs);
  EXPECT_EQ(lines_of(table).at(1),
            "7      2083-09-09 BS 00:00:02    2083-09-09 BS 00:01:00    anna        closed           2       30.00");
  // In the text table BS changes the cells and leaves the heading alone, unlike CSV, where a
  // column is added.
  EXPECT_EQ(lines_of(table).at(0), lines_of(reports::bills_head(reports::table_form::text)).at(0));
}

TEST(reports_test, csv_gives_every_time_by_the_shops_clock_with_its_offset_and_in_bs_adds_the_bs_date_last) {
  journal::bill_record b;
  b.number = 7;
  b.opened = "2026-12-24T08:15:02+14:00";  // 2026-12-24 00:00:02 in the shop
  b.status = journal::bill_status::open;
  journal::close_record z;
  z.number = 3;
  z.at = "2026-12-23T18:14:58+00:00";  // 23:59:58 in the shop
  z.operator_name = "anna";
  journal::print_record p;
  p.bill = 7;
  p.at = "2026-07-18T00:10:00+14:00";  // 2026-07-17 in the shop
  journal::move_record m;
  m.at = "2040-01-01T00:00:00+00:00";  // past the BS table
  m.code = "T1";
  const journal::tab_record t{5, "2026-12-24T08:15:02+14:00", "anna", 2, 650};
  const reports::table_view ad{text::calendar::ad, kathmandu()};
  const reports::table_view bs{text::calendar::bs, kathmandu()};
  const auto form = reports::table_form::csv;
  struct csv_case {
    std::string head, row, head_bs, row_bs;
    // Looked for within the row. Most cases include the commas on both sides, so that the whole
    // field must match and not a part of it.
    const char* shop_time;
    const char* bs_date;
  };
  const csv_case cases[] = {
      {reports::bills_head(form, ad), reports::bill_row(form, b, ad), reports::bills_head(form, bs),
       reports::bill_row(form, b, bs), ",2026-12-24T00:00:02+05:45,", "2083-09-09"},
      {reports::closes_head(form, ad), reports::close_row(form, z, ad), reports::closes_head(form, bs),
       reports::close_row(form, z, bs), ",2026-12-23T23:59:58+05:45,", "2083-09-08"},
      {reports::prints_head(form, ad), reports::print_row(form, p, ad), reports::prints_head(form, bs),
       reports::print_row(form, p, bs), ",2026-07-17T15:55:00+05:45,", "2083-04-01"},
      {reports::moves_head(form, ad), reports::move_row(form, m, ad), reports::moves_head(form, bs),
       reports::move_row(form, m, bs), "2040-01-01T05:45:00+05:45,", ""},
      {reports::tabs_head(form, ad), reports::tab_row(form, t, ad), reports::tabs_head(form, bs),
       reports::tab_row(form, t, bs), "5,2026-12-24T00:00:02+05:45,anna,2,6.50", "2083-09-09"},
  };
  for (const csv_case& c : cases) {
    EXPECT_NE(c.row.find(c.shop_time), std::string::npos) << c.row;
    // The last two characters are the CR LF. Without them the BS form can be checked as the plain
    // row plus one field, which proves that the earlier columns neither move nor change.
    const std::string head = c.head.substr(0, c.head.size() - 2), row = c.row.substr(0, c.row.size() - 2);
    EXPECT_EQ(c.head_bs, head + ",bs_date\r\n");
    // A date past the BS table still gets its field, left empty, so the row ends in a comma and
    // keeps as many columns as its heading.
    EXPECT_EQ(c.row_bs, row + "," + c.bs_date + "\r\n");
  }
  // A text that names no instant is kept as it is.
  journal::move_record odd = m;
  odd.at = "yesterday";
  // Ten characters take in the comma, so the odd text must be the whole first field.
  EXPECT_EQ(reports::move_row(form, odd, ad).substr(0, 10), "yesterday,");
}

TEST(reports_test, a_z_names_who_closed_it_only_when_told) {
  journal::figures f;
  f.from = "2026-12-23T08:00:00+05:45";
  f.to = "2026-12-23T21:00:00+05:45";
  reports::period_view plain{true, kathmandu()};
  reports::period_view named = plain;
  named.closed_by = "anna";
  const std::string without = reports::period_text("Shop", "Z 3", f, plain);
  const std::string with = reports::period_text("Shop", "Z 3", f, named);
  EXPECT_EQ(without.find("Closed by"), std::string::npos) << without;
  const std::string line = "To     2026-12-23T21:00:00+05:45\n";
  ASSERT_NE(with.find(line), std::string::npos) << with;
  std::string expected = without;
  // The expected text is the plain report with one line put in after To, so the comparison also
  // fails if naming the closer alters anything else.
  expected.insert(expected.find(line) + line.size(), "Closed by  anna\n");
  EXPECT_EQ(with, expected);
}

TEST(reports_test, every_tables_columns_keep_a_blank_between_them_when_a_value_fills_its_width) {
  // Each value fills its column or runs past it; the one after it must still stand apart.
  journal::register_entry invoice;
  invoice.outlet = "MAIN";
  invoice.fiscal_year = 2083;
  invoice.serial = 1;
  invoice.at = "2026-07-17T12:00:00+05:45";
  // This name is 23 cells in a 20-cell column. The test looks for it in full, so a name that is
  // too long is printed whole and pushes the row along.
  invoice.buyer_name = "Everest Traders Pvt Ltd";
  invoice.buyer_pan = "300123456";
  invoice.total = 41250;
  invoice.vat = 1300;
  journal::register_entry filled = invoice;
  filled.serial = 2;
  filled.buyer_name = "Everest Traders Nepa";  // exactly its 20 cells
  const tax::tax_head tax{"123456789", "", text::calendar::bs, kathmandu()};
  const std::string book = tax::sales_register({invoice, filled}, tax, 2083, std::nullopt, reports::table_form::text);
  // The values below are sized to their columns: 7 digits for numbers, 12 cells for operators, 6
  // for codes, 12 digits for stock and 16 cells for item names.
  journal::bill_record b = bill_of(1234567, "Ramesh Kumar", {});
  journal::close_record z;
  z.number = 1234567;
  z.at = "2026-12-23T18:14:58+00:00";
  z.operator_name = "Ramesh Kumar";
  z.totals.bills = 1234567;
  journal::move_record m;
  m.at = "2026-12-23T18:14:58+00:00";
  m.operator_name = "Ramesh Kumar";
  m.code = "ABCDEF";
  m.why = journal::reason::sale;
  m.before = 123456789012;
  m.after = 123456789011;
  m.bill = 1234567;
  journal::figures f;
  f.items.push_back({"ABCDEF", "Masala Tea Large", 1234567890, 12345});
  const auto text_form = reports::table_form::text;
  struct column_case {
    std::string table, value, next;
  };
  const column_case cases[] = {
      {book, "Everest Traders Pvt Ltd", "300123456"},
      {book, "Everest Traders Nepa", "300123456"},
      {reports::bill_row(text_form, b), "1234567", "2026-12-23"},
      {reports::bill_row(text_form, b), "Ramesh Kumar", "closed"},
      {reports::close_row(text_form, z), "1234567", "2026-12-23"},
      {reports::close_row(text_form, z), "Ramesh Kumar", "1234567"},
      {reports::move_row(text_form, m), "Ramesh Kumar", "ABCDEF"},
      {reports::move_row(text_form, m), "ABCDEF", "sale"},
      {reports::move_row(text_form, m), "123456789012", "123456789011"},
      {reports::period_text("Shop", "X", f), "ABCDEF", "Masala Tea Large"},
      {reports::period_text("Shop", "X", f), "Masala Tea Large", "1234567890"},
  };
  for (const column_case& c : cases) {
    // The value, at least one blank, then the next column's value.
    std::size_t at = c.table.find(c.value);
    // find takes the first place the value occurs, so a value must not appear earlier in its table
    // as part of another column.
    ASSERT_NE(at, std::string::npos) << c.value << "\n" << c.table;
    std::size_t next = c.table.find_first_not_of(' ', at + c.value.size());
    // If the two columns touch, the first non-blank sits directly after the value and the
    // positions are equal, so this asks for strictly greater.
    EXPECT_GT(next, at + c.value.size()) << c.value << " runs into " << c.next << "\n" << c.table;
    EXPECT_EQ(c.table.compare(next, c.next.size(), c.next), 0) << c.value << "\n" << c.table;
  }
  // A value that leaves room keeps the columns where they always were.
  EXPECT_NE(lines_of(book).at(1).find("BUYER               PAN"), std::string::npos) << book;
}

}  // namespace

