// The items' CSV: what an export writes, what an import reads back and
// refuses, and that the two round-trip.
#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <filesystem>
#include <cstdint>
#include <string>
#include <vector>

#include "exchange/items_csv.h"
#include "till/import.h"
#include "store/items.h"
#include "store/record.h"
#include "tests/unit/support.h"
#include "text/cells.h"
#include "text/csv.h"
#include "text/fields.h"
#include "text/numbers.h"

namespace {

using cafe_test::make_record;
using store::record;

// Joins the faults into one string, one "line: reason" per row, so a single comparison checks
// their number, order, lines and wording, and a mismatch prints them all. A clean read gives the
// empty string.
std::string faults_of(const exchange::item_rows& rows) {
  std::string out;
  for (const exchange::csv_fault& f : rows.faults) out += std::to_string(f.line) + ": " + f.what + "\n";
  return out;
}

// Parses raw CSV without the item rules and hands back the first row alone. The fault check does
// not stop the caller, and text without a row gives an empty vector, so callers assert the size
// before they index.
std::vector<std::string> fields_of(std::string_view text) {
  exchange::csv_table table = exchange::read_csv(text);
  EXPECT_TRUE(table.faults.empty()) << text;
  return table.rows.empty() ? std::vector<std::string>{} : table.rows.front().fields;
}

// Items a cafe's file can hold and every one an import takes back unchanged.
const std::vector<record>& awkward_items() {
  // The codes must stay distinct, because an import reports a repeated code as a fault. Names keep
  // to 14 bytes and codes to 4, and the numbers reach both quantity limits, -9999999 and 99999999,
  // and the top rate, 99999.99.
  static const std::vector<record> items = {
      make_record("Tea, hot", "T1", 2.5f, 10),
      make_record("Say \"hi\"", "Q\"1", 0.1f, 0),
      make_record("=SUM(A1:A9)", "=1", 0.29f, -9'999'999),
      make_record("+44 Tea", "+1", 99999.99f, 99'999'999),
      make_record("-Cake-", "-", 0.f, -1),
      make_record("@home", "@A", 12.3f, 7),
      make_record("'=quoted", "'=", 1.f, 1),
      make_record("''twice", "''", 1.5f, 2),
      make_record("'", "'", 3.f, 3),
      make_record("'plain", "'a", 4.f, 4),
      make_record(" Tea ", "S1", 0.01f, 5),
      make_record("\xe0\xa4\x9a\xe0\xa4\xbf\xe0\xa4\xaf\xe0\xa4\xbe", "\xe0\xa4\x9a", 25.f, 6),  // Nepali, 12 bytes
      make_record("Caf\xe9 cr\xe8me", "L1", 3.75f, 8),                                        // Latin-1, not UTF-8
      make_record("Tab\there\nCR\r", "\xe8\x8c\xb6", 1.25f, 9),  // controls from an old file; a CJK code
      make_record("14 bytes long!", "ABCD", 99999.f, 0),
  };
  return items;
}

TEST(items_csv, export_writes_the_documented_text) {
  // Each row pins one writing rule. A comma or a leading blank brings quotes, a text starting with
  // = or - gets an apostrophe, and a text that already looks guarded, '=, gets a second one so
  // that reading can take off exactly one. The quantity -3 stays bare, since it is written as a
  // number and not as guarded text.
  std::vector<record> items = {make_record("Tea", "T1", 2.5f, 10), make_record("Tea, hot", "T2", 0.1f, -3),
                               make_record("=SUM(A1)", "-1", 0.29f, 0), make_record(" x", "'=", 99999.99f, 1)};
  EXPECT_EQ(exchange::items_csv(items),
            "code,name,rate,quantity\n"
            "T1,Tea,2.5,10\n"
            "T2,\"Tea, hot\",0.1,-3\n"
            "'-1,'=SUM(A1),0.29,0\n"
            "''=,\" x\",99999.99,1\n");
  // No items still gives the header line, which an import needs before it takes any file.
  EXPECT_EQ(exchange::items_csv({}), "code,name,rate,quantity\n");
}

TEST(items_csv, quoting_and_formula_guard) {
  struct field_case {
    std::string text;
    std::string field;  // as written
  };
  // Guarding and quoting are separate steps, and a text may need both: a carriage return followed
  // by x gets its apostrophe first and then the quotes around the two. An apostrophe is doubled
  // just where taking one off would otherwise change the text, so '=1 becomes ''=1 while 'x and a
  // lone ' stay as they are.
  const std::vector<field_case> cases = {
      {"plain", "plain"},
      {"a,b", "\"a,b\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"two\nlines", "\"two\nlines\""},
      {"cr\rlf", "\"cr\rlf\""},
      {" lead", "\" lead\""},
      {"trail ", "\"trail \""},
      {"", ""},
      {"=1+1", "'=1+1"},
      {"+1", "'+1"},
      {"-1", "'-1"},
      {"@SUM", "'@SUM"},
      {"\tx", "'\tx"},
      {"\rx", "\"'\rx\""},
      {"'=1", "''=1"},
      {"''", "'''"},
      {"'x", "'x"},
      {"'", "'"},
      {"x=1", "x=1"},
  };
  for (const field_case& c : cases) {
    std::string written = text::csv_cell(c.text);
    EXPECT_EQ(written, c.field) << c.text;
    // The second cell shows where the first one ended. If a comma or line break in the text were
    // left unquoted, the row would split and the size would no longer be two.
    std::vector<std::string> back = fields_of(written + ",end\n");
    ASSERT_EQ(back.size(), 2u) << c.text;
    // The CSV reader removes the quotes but leaves the apostrophe, so unguard has to run on the
    // parsed field to get the text back.
    EXPECT_EQ(text::unguard(back[0]), c.text);
  }
  // What a spreadsheet shows as text comes back as typed there.
  EXPECT_EQ(text::unguard("'=1"), "=1");
  // An apostrophe before an ordinary letter belongs to the text. Taking it off would alter a name
  // such as 'plain.
  EXPECT_EQ(text::unguard("'abc"), "'abc");
}

TEST(items_csv, awkward_items_round_trip_byte_for_byte) {
  // Starts from records, so the comparisons below cover both directions: records to text to
  // records, and then text to records to text.
  std::string csv = exchange::items_csv(awkward_items());
  exchange::item_rows rows = exchange::items_from_csv(csv);
  // Must hold before the items are looked at, because a read with any fault returns no items, and
  // front() on an empty list of lines is undefined.
  ASSERT_EQ(faults_of(rows), "");
  // Compares raw bytes, so a rate that came back as a neighbouring float, or a name with one
  // changed byte, would show.
  EXPECT_EQ(cafe_test::bytes_of(rows.items), cafe_test::bytes_of(awkward_items()));
  EXPECT_EQ(exchange::items_csv(rows.items), csv);
  EXPECT_EQ(rows.lines.front(), 2);
}

// In a scratch directory of its own.
using items_csv_file = cafe_test::screen_test;

TEST_F(items_csv_file, export_then_replace_import_leaves_the_data_file_and_the_csv_byte_identical) {
  cafe_test::write_data_file(site, awkward_items());
  // Read before the import, which rewrites the same path; afterwards there would be nothing left
  // to compare with.
  const std::string old_bytes = cafe_test::read_file(path(store::data_name));
  std::string csv = exchange::items_csv(*store::read_all(site));
  exchange::item_rows rows = exchange::items_from_csv(csv);
  ASSERT_EQ(faults_of(rows), "");
  // Replaces the file with the items exported from it. Stopping here on any other cause keeps the
  // byte comparisons from judging an import that did not finish.
  ASSERT_EQ(till::import_items(site, rows.items, till::import_mode::replace).what, store::cause::done);
  EXPECT_EQ(cafe_test::read_file(path(store::data_name)), old_bytes);
  EXPECT_EQ(exchange::items_csv(*store::read_all(site)), csv);

  // A second counter set up from the first's export holds the very same file.
  store::site second = site;
  // The copy keeps the rest of the site's settings and changes just the directory, which lies
  // inside the scratch directory of the first.
  second.dir = path("second");
  std::filesystem::create_directory(second.dir);
  // The new directory holds no data file, so merge has nothing to match against and must add every
  // item in the order given. Any other order would change the bytes compared next.
  ASSERT_EQ(till::import_items(second, rows.items, till::import_mode::merge).what, store::cause::done);
  EXPECT_EQ(cafe_test::read_file(second.path(store::data_name)), old_bytes);
}

TEST(items_csv, any_field_bytes_survive_the_writer_and_reader) {
  // Line breaks, controls and bytes of any kind, which no import takes as an item, still read back exactly.
  const std::vector<std::string> fields = {"a\nb", "a\r\nb", "\r", "\n\n", "\"", "\"\"", ",", "\x1b[2J",
                                           std::string("\0x", 2), "\xff\x80", "'\t", " ", "x\"y"};
  std::string line;
  // The comma is left out while the line is still empty, which works because the first field is
  // written as a non-empty cell. A first field of "" would leave the line empty and lose the comma
  // after it.
  for (const std::string& f : fields) line += (line.empty() ? "" : ",") + text::csv_cell(f);
  // The line has no line end of its own, so the reader must close the last row at the end of the
  // text. The breaks inside fields must not end the row, or the size check fails.
  std::vector<std::string> back = fields_of(line);
  ASSERT_EQ(back.size(), fields.size());
  for (std::size_t i = 0; i < fields.size(); ++i) EXPECT_EQ(text::unguard(back[i]), fields[i]) << i;
}

TEST(items_csv, every_cent_rate_exports_as_its_decimal_and_reads_back_to_the_same_float) {
  // Every cent of the smallest rates and of the largest (where the float's spacing comes
  // closest to a cent), and a spread of those between.
  auto check = [](std::int64_t cents) {
    // Room to spare: the longest text, 99999.99, takes 8 characters.
    char typed[16];
    // Writes whole units, a point and two digits using integers alone, so no float rounding enters
    // the typed text. For 1205 cents: 1205 / 100 is 12, 1205 / 10 % 10 is 0 and 1205 % 10 is 5,
    // giving 12.05.
    char* end = std::to_chars(typed, typed + sizeof typed, cents / 100).ptr;
    *end++ = '.';
    *end++ = static_cast<char>('0' + cents / 10 % 10);
    *end++ = static_cast<char>('0' + cents % 10);
    text::number typed_cents = text::cents_amount(std::string_view(typed, end - typed), store::max_rate_cents);
    // A failed assertion returns from the lambda and not from the test, so the loop goes on with
    // the next amount.
    ASSERT_TRUE(typed_cents.value) << typed;
    float typed_rate = store::rate_from_cents(*typed_cents.value);
    std::string written = exchange::rate_text(typed_rate);
    text::number back = text::cents_amount(written, store::max_rate_cents);
    ASSERT_TRUE(back.value) << cents << " exported as " << written << ": " << back.fault;
    // Compares bit patterns, since == would call 0 and -0 equal and the data file would still
    // differ.
    ASSERT_EQ(std::bit_cast<std::uint32_t>(store::rate_from_cents(*back.value)), std::bit_cast<std::uint32_t>(typed_rate))
        << written;
    // The shortest text is the typed one less its trailing zeros, never a neighbour.
    double value = 0;
    // Parsed as a double and rounded to the nearest cent, because the product can fall just short:
    // 0.29 * 100 gives 28.999999999999996, which plain truncation would make 28, while adding 0.5
    // first gives 29.
    std::from_chars(written.data(), written.data() + written.size(), value);
    ASSERT_EQ(static_cast<std::int64_t>(value * 100 + 0.5), cents) << written;
  };
  // Steps by one cent below 1000.00 and from 99000.00 up, and by 31 between. As 31 shares no
  // factor with 100, the coarse steps still pass through all hundred cent endings. From 65536 up,
  // neighbouring floats are 1/128 apart, about 0.0078, just under a cent, so two amounts a cent
  // apart still get different floats.
  for (std::int64_t cents = 0; cents <= store::max_rate_cents; cents += cents < 100'000 || cents >= 9'900'000 ? 1 : 31)
    check(cents);
  EXPECT_EQ(exchange::rate_text(0.1f), "0.1");
  EXPECT_EQ(exchange::rate_text(0.29f), "0.29");
  EXPECT_EQ(exchange::rate_text(99999.99f), "99999.99");
  // Must come out in plain digits: the reader refuses an exponent, as "1e3" is not a number to it.
  EXPECT_EQ(exchange::rate_text(20000.f), "20000");
}

TEST(items_csv, numbers_follow_the_prompts_rules) {
  struct rate_case {
    std::string text;
    float rate;         // when taken
    std::string fault;  // when refused
  };
  // A third decimal is refused and not rounded. The form is judged before the range: 99999.995 is
  // also too large, but is reported for its decimals. The digit string too long for any 64-bit
  // integer must get the range message and not wrap round to a small value.
  const std::vector<rate_case> rates = {
      {"12.5", 12.5f, ""},       {"12.50", 12.5f, ""},     {"+3", 3.f, ""},
      {" 7.25 ", 7.25f, ""},     {".5", 0.5f, ""},         {"5.", 5.f, ""},
      {"0099999.99", 99999.99f, ""}, {"0", 0.f, ""},       {"-0", 0.f, ""},
      {"-0.00", 0.f, ""},        {"99999.99", 99999.99f, ""},
      {"", 0, "not a number"},   {"-", 0, "not a number"}, {".", 0, "not a number"},
      {"12,50", 0, "not a number"}, {"0x10", 0, "not a number"}, {"1e3", 0, "not a number"},
      {"1e-50", 0, "not a number"}, {"inf", 0, "not a number"},  {"nan", 0, "not a number"},
      {"1.2.3", 0, "not a number"}, {"5 6", 0, "not a number"},  {"--1", 0, "not a number"},
      {"2.345", 0, "more than two decimals"}, {"99999.995", 0, "more than two decimals"},
      {"100000", 0, "not from 0 to 99999.99"}, {"-0.01", 0, "not from 0 to 99999.99"},
      {"340000000000000000000000000000000000000", 0, "not from 0 to 99999.99"},
  };
  for (const rate_case& c : rates) {
    text::number got = exchange::rate_cents(c.text);
    EXPECT_EQ(got.fault, c.fault) << c.text;
    if (c.fault.empty() && got.value) {
      // The bit comparison also shows that "-0" and "-0.00" are stored as plain zero, without a
      // sign bit.
      EXPECT_EQ(std::bit_cast<std::uint32_t>(store::rate_from_cents(*got.value)), std::bit_cast<std::uint32_t>(c.rate))
          << c.text;
    }
  }

  struct quantity_case {
    std::string text;
    std::int32_t quantity;
    std::string fault;
  };
  const std::string range = "not from -9999999 to 99999999";
  // Three reasons are kept apart: text that is no number, a number with a decimal part (even
  // 10.0), and a whole number out of range. -2147483648 fits in 32 bits and is still refused, and
  // twenty nines must be reported as out of range without overflowing.
  const std::vector<quantity_case> quantities = {
      {"10", 10, ""},          {"-0", 0, ""},          {"+7", 7, ""},      {" 3", 3, ""},
      {"-9999999", -9'999'999, ""}, {"99999999", 99'999'999, ""}, {"007", 7, ""},
      {"-10000000", 0, range}, {"100000000", 0, range}, {"99999999999999999999", 0, range},
      {"-2147483648", 0, range}, {"2.5", 0, "not a whole number"}, {"10.0", 0, "not a whole number"},
      {"", 0, "not a number"}, {"5 6", 0, "not a number"}, {"1e3", 0, "not a number"}, {"ten", 0, "not a number"},
      {"0x10", 0, "not a number"}, {".", 0, "not a number"},
  };
  for (const quantity_case& c : quantities) {
    text::number got = exchange::quantity(c.text);
    EXPECT_EQ(got.fault, c.fault) << c.text;
    if (c.fault.empty()) {
      // The value is optional, and an empty one equals no quantity, so a result with neither value
      // nor fault fails here.
      EXPECT_EQ(got.value, c.quantity) << c.text;
    }
  }
}

// Both checks run on the same text because they differ: a code must be printable, without white
// space and at most 4 bytes, while a name may hold blanks, controls and bytes that are not UTF-8
// up to 14 bytes, but no NUL. Lengths count bytes, so the CJK character takes 3 of a code's 4.
// Length is judged first: "Green Tea" has a blank but is reported as too long.
TEST(items_csv, codes_and_names_follow_the_prompts_rules) {
  struct text_case {
    std::string text;
    std::string code_fault;  // empty when a sound code
    std::string name_fault;
  };
  const std::string blank = "not printable text without white space";
  // The text with a NUL is built with an explicit length, as it would otherwise end at the NUL.
  // Literals are split before an A because A is a hex digit and would be taken into the escape in
  // front of it.
  const std::string nul = "holds a NUL byte";
  // A name from an old data file is kept as it is, controls and all, so an export always imports back.
  const std::vector<text_case> cases = {
      {"T1", "", ""},
      {"\xe8\x8c\xb6", "", ""},               // CJK
      {"\xe0\xa4\x9a", "", ""},               // Devanagari
      {"e\xcc\x81", "", ""},                   // a mark joining its letter
      {"", "empty", "empty"},
      {"ABCDE", "longer than 4 bytes", ""},
      {"A B", blank, ""},
      {"A\tB", blank, ""},
      {"A\x7f", blank, ""},
      {"\xc2\xa0" "A", blank, ""},          // no-break space
      {"A\xe3\x80\x80", blank, ""},        // ideographic space
      {"\xe2\x80\xaf", blank, ""},         // narrow no-break space
      {"\xe2\x80\xae" "A", blank, ""},     // right-to-left override
      {"\xd8\x9c" "A", blank, ""},          // Arabic letter mark
      {"\xd8\x80", blank, ""},              // a prepended format character
      {"\xef\xbf\xb9", blank, ""},         // interlinear annotation
      {"\xee\x80\x80", blank, ""},         // private use
      {"\xf3\xa0\x81\x81", blank, ""},    // a tag character
      {"\xe2\x80\xa8", blank, ""},         // line separator
      {"\xcd\xb8", blank, ""},              // unassigned
      {"\xcc\x81" "A", blank, ""},          // a mark with nothing to join
      {"\xc2\x85", blank, ""},              // a C1 control, as UTF-8
      {"\x85\xff", blank, ""},              // not UTF-8
      {std::string("A\0B", 3), blank, nul},
      {"a\nb", blank, ""},
      {"Green Tea", "longer than 4 bytes", ""},
      {"Fifteen bytes!!", "longer than 4 bytes", "longer than 14 bytes"},
  };
  for (const text_case& c : cases) {
    // No fault becomes the empty string, so an empty column in the table means that the check
    // accepts the text.
    EXPECT_EQ(text::code_fault(c.text).value_or(""), c.code_fault) << c.text;
    EXPECT_EQ(text::name_fault(c.text).value_or(""), c.name_fault) << c.text;
  }
}

TEST(items_csv, stations_and_full_names_follow_their_rules_and_round_trip) {
  struct cell_case {
    std::string station;
    std::string full_name;
    std::string fault;  // empty when the row is taken
  };
  // A full name is measured in screen cells and not in bytes: the Devanagari one takes 18 bytes.
  // An empty station or full name is a valid value.
  const std::vector<cell_case> cases = {
      {"kitchen", "Chicken Chowmein", ""},
      {"abcdefghijkl", "\xe0\xa4\xb8\xe0\xa4\xae\xe0\xa5\x8b\xe0\xa4\xb8\xe0\xa4\xbe", ""},  // Devanagari
      {"", "", ""},                                                    // none of either
      {"bar", "=Chicken, \"hot\"", ""},                              // guarded and quoted on the way out
      {"", std::string(20, 'x') + std::string(20, ' ') + "", ""},      // 40 cells, blanks and all
      {"", "\xe8\x8c\xb6", ""},
      {"Bar", "", "station \"Bar\": not all of a-z"},
      {"abcdefghijklm", "", "station \"abcdefghijklm\": longer than 12 letters"},
      {"b-r", "", "station \"b-r\": not all of a-z"},
      {"", std::string(41, 'x'), "wider than 40 cells"},
      {"", "Tea\tHot", "full_name \"Tea\\tHot\": not printable UTF-8 text"},
      {"", "Tea\xff", "not printable UTF-8 text"},
      {"", "\xe2\x80\xae" "aeT", "not printable UTF-8 text"},          // right-to-left override
  };
  for (const cell_case& c : cases) {
    SCOPED_TRACE(c.station + "|" + c.full_name);
    std::vector<store::record> items = {cafe_test::make_record("Tea", "T1", 2.5f, 10)};
    // The export applies none of these rules itself, so a bad cell reaches the reader and is
    // refused there. The last argument holds one station and full name per item, in the items'
    // order.
    std::string csv = exchange::items_csv(items, exchange::csv_bytes::exact, {{c.station, c.full_name}});
    exchange::item_rows rows = exchange::items_from_csv(csv);
    if (!c.fault.empty()) {
      ASSERT_EQ(rows.faults.size(), 1u);
      EXPECT_EQ(rows.faults[0].line, 2);
      // Looks for the reason inside the message, so a case may give the whole text or just its
      // end.
      EXPECT_NE(rows.faults[0].what.find(c.fault), std::string::npos) << rows.faults[0].what;
      // One bad cell drops the whole read, the station and full name list as well as the items.
      EXPECT_TRUE(rows.items.empty() && rows.paper.empty());
      continue;
    }
    ASSERT_TRUE(rows.faults.empty()) << rows.faults[0].what;
    // These flags say that the header named the columns, which holds even where both cells are
    // empty. A caller can thus tell a blank value from a file that does not mention it.
    EXPECT_TRUE(rows.station && rows.full_name);
    ASSERT_EQ(rows.paper.size(), 1u);
    EXPECT_EQ(rows.paper[0].station, c.station);
    EXPECT_EQ(rows.paper[0].full_name, c.full_name);
    EXPECT_EQ(exchange::items_csv(rows.items, exchange::csv_bytes::exact, rows.paper), csv);
  }
  // Without the columns a file says nothing of them; with one, the row's field count follows the header.
  exchange::item_rows plain = exchange::items_from_csv("code,name,rate,quantity\nT1,Tea,2.5,10\n");
  EXPECT_TRUE(plain.faults.empty() && !plain.station && !plain.full_name && plain.paper.empty());
  // One optional column may come without the other, and in any position. The header here has five
  // columns, so the first row fits and the second, with the usual four fields, is a fault.
  exchange::item_rows one = exchange::items_from_csv("station,code,name,rate,quantity\nbar,T1,Tea,2.5,10\nT2,Bun,1,1\n");
  ASSERT_EQ(one.faults.size(), 1u);
  EXPECT_EQ(one.faults[0].line, 3);
  EXPECT_EQ(one.faults[0].what, "4 fields, expected 5");
}

TEST(items_csv, a_spreadsheet_file_is_read) {
  // BOM, CRLF, columns reordered and named in capitals, a quoted CRLF-free field with a comma,
  // a blank row of empty cells, a last line without its line end.
  std::string file =
      "\xEF\xBB\xBFQuantity,Name,Code,Rate\r\n"
      "10,Tea,T1,2.50\r\n"
      "3,\"Cake, lemon\",C1,4\r\n"
      ",,,\r\n"
      "\r\n"
      "-2,'=odd,=X,0.29";
  exchange::item_rows rows = exchange::items_from_csv(file);
  ASSERT_EQ(faults_of(rows), "");
  EXPECT_EQ(cafe_test::bytes_of(rows.items), cafe_test::bytes_of({make_record("Tea", "T1", 2.5f, 10),
                                                                   make_record("Cake, lemon", "C1", 4.f, 3),
                                                                   make_record("=odd", "=X", 0.29f, -2)}));
  EXPECT_EQ(rows.lines, (std::vector<std::int64_t>{2, 3, 6}));
}

TEST(items_csv, every_bad_row_is_reported_with_its_line_column_and_reason) {
  std::string file =
      "code,name,rate,quantity\n"
      "T1,Tea,2.5,10\n"
      "T1,Tea again,1,1\n"
      "A B,Cake,1,1\n"
      "C1,Cake,12,50,1\n"
      "C2,Cake,\"12,50\",1\n"
      "C3,\"Two\n"
      "lines\",1.234,2.5\n"
      "C4,Bun,100000,100000000\n"
      "C5,Bun\"s,1,1\n"
      "C6,Fifteen bytes!!,-1,1\n"
      "CODE5,\"x\"y,1,1\n"
      ",Nameless,1,1\n"
      "C7\n"
      "C8,Bun,1,1\n"
      "C9,\"never ends,1,1\n";
  exchange::item_rows rows = exchange::items_from_csv(file);
  EXPECT_EQ(faults_of(rows),
            "3: code \"T1\": also on line 2\n"
            "4: code \"A B\": not printable text without white space\n"
            "5: 5 fields, expected 4\n"
            "6: rate \"12,50\": not a number\n"
            "7: rate \"1.234\": more than two decimals\n"
            "7: quantity \"2.5\": not a whole number\n"
            "9: rate \"100000\": not from 0 to 99999.99\n"
            "9: quantity \"100000000\": not from -9999999 to 99999999\n"
            "10: a quote inside a field that is not quoted\n"
            "11: name \"Fifteen bytes!!\": longer than 14 bytes\n"
            "11: rate \"-1\": not from 0 to 99999.99\n"
            "12: text after a closing quote\n"
            "13: code \"\": empty\n"
            "14: 1 field, expected 4\n"
            "16: a quoted field never ends\n");
}

TEST(items_csv, reading_stops_after_a_hundred_faults_and_keeps_no_more_than_that) {
  std::string file = "code,name,rate,quantity\n";
  for (int i = 0; i < 100; ++i) file += "T" + std::to_string(i % 10) + ",Tea,1,1\n";
  // Ten good rows, then ninety repeats: exactly a hundred faults is no more.
  exchange::item_rows rows = exchange::items_from_csv(file + "X,\"x\"y,1,1\nY,Bun,1,1\nY,Bun,1,1\n");
  ASSERT_EQ(rows.faults.size(), 90u + 2u);
  EXPECT_FALSE(rows.more);
  EXPECT_TRUE(rows.items.empty()) << "no items once there is a fault";
  for (int i = 0; i < 8; ++i) file += "A B,Tea,1,1\n";
  rows = exchange::items_from_csv(file);
  EXPECT_EQ(rows.faults.size(), 98u);
  EXPECT_FALSE(rows.more);
  file += "A B,Tea,1,1\nA B,Tea,1,1\nA B,Tea,1,1\n";
  exchange::items_reader reader;
  EXPECT_FALSE(reader.feed(file)) << "the rest need not be read";
  // Once the reader has stopped it ignores its input. Were this open quote still parsed, it could
  // add a fault or replace the last one.
  EXPECT_FALSE(reader.feed("a quoted field that never ends: \"")) << "nor anything after it";
  rows = reader.finish();
  ASSERT_EQ(rows.faults.size(), exchange::most_faults);
  EXPECT_TRUE(rows.more);
  EXPECT_EQ(rows.faults.back().line, 111) << "the hundredth fault is the last kept";

  // A field or a row no spreadsheet writes is one fault, not a field held whole.
  std::string huge_field = "code,name,rate,quantity\nT1,\"" + std::string(1 << 20, 'x') + "\",1,1\nT2,Tea,1,1\n";
  EXPECT_EQ(faults_of(exchange::items_from_csv(huge_field)), "2: a field longer than 1024 bytes\n");
  // 100000 commas make 100001 fields. The row is given up at the limit of 64, so the message names
  // that limit and not a count against the header.
  std::string many_fields = "code,name,rate,quantity\n" + std::string(100000, ',') + "\n";
  EXPECT_EQ(faults_of(exchange::items_from_csv(many_fields)), "2: more than 64 fields\n");
}

TEST(items_csv, a_file_read_in_pieces_reads_as_the_whole) {
  // Cut at every point: a BOM, a CRLF, a doubled quote and a closing quote may be split.
  const std::string file = "\xEF\xBB\xBF" "code,name,rate,quantity\r\nT1,\"Tea \"\"hot\"\"\",2.5,10\r\n\"C1\",Cake,4,\"3\"";
  const std::string whole = cafe_test::bytes_of(exchange::items_from_csv(file).items);
  // Checks the uncut read against known records first; otherwise a mistake shared by whole and cut
  // reads would pass the loop.
  ASSERT_EQ(whole, cafe_test::bytes_of({make_record("Tea \"hot\"", "T1", 2.5f, 10), make_record("Cake", "C1", 4.f, 3)}));
  // Runs from 0 to the full size inclusive, so an empty first piece and an empty second piece are
  // tried too.
  for (std::size_t cut = 0; cut <= file.size(); ++cut) {
    exchange::items_reader reader;
    reader.feed(std::string_view(file).substr(0, cut));
    reader.feed(std::string_view(file).substr(cut));
    // The file ends on a closing quote without a line end. Until finish is called the reader
    // cannot know whether that quote closes the field or is the first of a doubled pair, so the
    // last row is completed here.
    exchange::item_rows rows = reader.finish();
    EXPECT_EQ(faults_of(rows), "") << cut;
    EXPECT_EQ(cafe_test::bytes_of(rows.items), whole) << cut;
  }
}

TEST(items_csv, a_header_that_is_not_the_four_columns_is_refused) {
  struct header_case {
    std::string file;
    std::string faults;
  };
  // Column names are compared without regard to case or surrounding blanks. Unknown columns are
  // listed first, in file order, and then the missing ones, so a file that starts straight with
  // data gets four of each.
  const std::vector<header_case> cases = {
      {"", "1: no header: the first line must be code,name,rate,quantity\n"},
      {"\n\n", "1: no header: the first line must be code,name,rate,quantity\n"},
      {"code,name,price,quantity\nT1,Tea,1,1\n",
       "1: column \"price\" is not one of code,name,rate,quantity,station,full_name\n1: no column \"rate\"\n"},
      {"code,name,rate\nT1,Tea,1\n", "1: no column \"quantity\"\n"},
      {"code,name,rate,quantity,code\n", "1: column \"code\" appears twice\n"},
      {"T1,Tea,2.5,10\n",
       "1: column \"T1\" is not one of code,name,rate,quantity,station,full_name\n"
       "1: column \"Tea\" is not one of code,name,rate,quantity,station,full_name\n"
       "1: column \"2.5\" is not one of code,name,rate,quantity,station,full_name\n"
       "1: column \"10\" is not one of code,name,rate,quantity,station,full_name\n"
       "1: no column \"code\"\n1: no column \"name\"\n1: no column \"rate\"\n1: no column \"quantity\"\n"},
      {"\"code,name,rate,quantity\n", "1: a quoted field never ends\n"},
      {" Code , NAME,rate,quantity\n", ""},
  };
  for (const header_case& c : cases) {
    exchange::item_rows rows = exchange::items_from_csv(c.file);
    EXPECT_EQ(faults_of(rows), c.faults) << c.file;
    // Holds for the last case as well: a sound header with no rows under it is an empty list and
    // not a fault.
    EXPECT_TRUE(rows.items.empty());
  }
}

TEST(items_csv, a_value_in_a_message_cannot_act_on_the_terminal) {
  EXPECT_EQ(text::quoted("12,50"), "\"12,50\"");
  // The quote and the backslash are escaped too, so the end of the value and the escapes made by
  // quoted cannot be mistaken for its content.
  EXPECT_EQ(text::quoted("a\"b\\c"), "\"a\\\"b\\\\c\"");
  EXPECT_EQ(text::quoted("\x1b[2J\x07\t"), "\"\\x1b[2J\\x07\\t\"");
  EXPECT_EQ(text::quoted("\xe2\x80\xae" "abc\xc2\x9b"), "\"\\u{202e}abc\\u{9b}\"");
  // A byte that is not valid UTF-8 has no code point, so it is shown as the byte itself, \xe9.
  EXPECT_EQ(text::quoted("caf\xe9"), "\"caf\\xe9\"");
  EXPECT_EQ(text::quoted("\xe0\xa4\x9a"), "\"\xe0\xa4\x9a\"");
  // What the screens would show as U+FFFD, and a space that is no blank.
  EXPECT_EQ(text::quoted("\xd8\x9c" "A\xee\x80\x80\xc2\xa0\xcc\x81"), "\"\\u{61c}A\\u{e000}\\u{a0}\xcc\x81\"");
  // A long value is cut to 40 characters, with the dots inside the closing quote, so one huge cell
  // cannot flood a message.
  EXPECT_EQ(text::quoted(std::string(100, 'x')), "\"" + std::string(40, 'x') + "...\"");
}

}  // namespace
