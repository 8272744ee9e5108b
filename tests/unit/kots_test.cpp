// Order slips: a tab's send puts its unsent lines on one numbered slip a
// station, in one series per outlet and fiscal year across counters, each
// printed by its station's command after the commit; corrections of what went
// out go on a VOID slip; the bill's receipt names its slips.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "config/password.h"
#include "journal/journal.h"
#include "printer/escpos.h"
#include "receipt/receipt.h"
#include "receipt/slip.h"
#include "screens/screens.h"
#include "tests/unit/journal_support.h"
#include "tests/unit/support.h"
#include "text/calendar.h"
#include "text/zone.h"
#include "till/till.h"

namespace cafe_test {
namespace {

using namespace std::string_literals;

// 2026-12-23 08:15:02 in Kathmandu (UTC+05:45).
constexpr std::time_t morning = 1797993002;

// Fixture for slips. A test types into the scripted terminal, runs the bill screen on a till, then
// checks the slips in the journal and the files the stations' commands wrote. The till, the
// journal and the printed dates share one site, one zone and one movable clock.
class kots_test : public journal_test {
 protected:
  text::zone kathmandu = text::load_zone("Asia/Kathmandu").value_or(text::zone{});
  journal::kot_series series{"MAIN", kathmandu, text::calendar::ad};
  // The site's clock captures this object and reads the field at each call, so a test moves time
  // by assigning here, even after its tills are built.
  std::time_t clock = morning;

  // The base's SetUp comes first because the rest builds on its site. Tea's detail has an empty
  // last field and its slips say "Tea", while Momo's says "Chicken Momo" and its slips carry that.
  // Water gets no detail, so it has no station.
  void SetUp() override {
    journal_test::SetUp();
    site.clock = [this] { return clock; };
    write_data_file(site, {make_record("Tea", "T1", 2.5f, 50), make_record("Momo", "M1", 4.f, 50),
                           make_record("Water", "W1", 1.f, 50)});
    journal::db d = writer(site);
    ASSERT_TRUE(journal::change_details(d, {true, true, {{"T1", "bar", ""}, {"M1", "kitchen", "Chicken Momo"}}}));
  }
  // A counter with twelve tables whose stations append their slips to files.
  screens::counter at_tables(till::till& t) const {
    // tee -a appends, so a station's file holds its slips one after another in printing order, and
    // tests find a later slip by counting lines. The counter refers to the caller's till, which
    // must outlive it.
    screens::counter c{t, {}, {}};
    c.tables = 12;
    c.receipt.zone = kathmandu;
    c.stations = {{"kitchen", {"tee", "-a", "kitchen.txt"}}, {"bar", {"tee", "-a", "bar.txt"}}};
    return c;
  }
  // Every slip as "year/number station table by: quantity name [note], ...", VOID marked, in the series' order.
  std::string slips_stored() const {
    // The inner SELECTs sort before group_concat joins, which keeps lines and slips in order. A
    // NULL note makes the whole bracketed text NULL, and IFNULL turns that into nothing. The year
    // sorts before the serial because serials start again each year.
    return stored(site,
                  "SELECT group_concat(x, ' | ') FROM (SELECT k.fiscal_year || '/' || k.serial || ' ' || "
                  "IIF(k.voids, 'VOID ', '') || k.station || ' ' || k.table_no || ' ' || k.operator || ': ' || "
                  "(SELECT group_concat(q, ', ') FROM (SELECT l.quantity || ' ' || CAST(l.name AS TEXT) || "
                  "IFNULL(' [' || l.note || ']', '') AS q FROM kot_lines l WHERE l.kot = k.id ORDER BY l.serial)) AS x "
                  "FROM kots k ORDER BY k.fiscal_year, k.serial)");
  }
};

// The two teas stay separate lines on one slip, as only the first has a note. The bar gets number
// 1 because its line was typed first, and the kitchen gets 2.
TEST_F(kots_test, a_send_makes_one_slip_a_station_with_the_notes_and_each_station_prints_its_own) {
  till::till t(site, "ram", {}, series);
  term.keys("5\rT1 2 no sugar\rM1 1 extra spicy\rW1 1\rT1 1\rsend\r");
  screens::bill(at_tables(t));
  EXPECT_TRUE(term.script_done()) << "slips that printed ask for no key";
  EXPECT_EQ(slips_stored(), "2026/1 bar 5 ram: 2 Tea [no sugar], 1 Tea | 2026/2 kitchen 5 ram: 1 Chicken Momo [extra spicy]");
  EXPECT_EQ(stored(site, "SELECT group_concat(serial || ':' || sent || ':' || IFNULL(kot, '-'), ' ') FROM lines"),
            "1:1:1 2:1:2 3:1:- 4:1:1")
      << "the water goes to no station: sent on no slip";
  // The heading is centred in 42 columns: (42 - 7) / 2 gives 17 blanks before KITCHEN. The clock's
  // seconds are not printed.
  EXPECT_EQ(read_file(path("kitchen.txt")),
            "                 KITCHEN\n"
            "KOT 2\n"
            "TABLE 5\n"
            "Operator: ram\n"
            "2026-12-23 08:15\n" +
                std::string(42, '-') +
                "\n"
                "1   Chicken Momo\n"
                "    extra spicy\n" +
                std::string(42, '-') + "\n");
  EXPECT_EQ(lines_of(read_file(path("bar.txt")))[1], "KOT 1");

  // The next round: only what is new, on the next number.
  term.keys("5\rM1 2\rsend\r");
  screens::bill(at_tables(t));
  EXPECT_EQ(stored(site, "SELECT group_concat(serial) FROM kots WHERE station = 'kitchen'"), "2,3");
  // The first slip has 9 lines, its note being one of them, and the second has 8, which makes 17.
  EXPECT_EQ(lines_of(read_file(path("kitchen.txt"))).size(), 17u) << "the second slip after the first";
}

TEST_F(kots_test, the_series_has_no_gap_across_counters_and_starts_again_with_the_fiscal_year) {
  journal::kot_series bs{"MAIN", kathmandu, text::calendar::bs};
  // Two tills on one site stand for two counters. They share nothing but the journal, so unbroken
  // numbers have to come from there.
  till::till first(site, "ram", {}, bs), second(site, "sita", {}, bs);
  // 23:55 on 2083-03-32 BS, the last day of 2082/83, in Kathmandu.
  clock = static_cast<std::time_t>(text::days_of({2026, 7, 16}) * 86400 + 18 * 3600 + 10 * 60);
  term.keys("5\rT1 1\rM1 1\rsend\r");
  screens::bill(at_tables(first));
  term.keys("6\rM1 1\rsend\r");
  screens::bill(at_tables(second));
  // 18:10 UTC is 23:55 in Kathmandu. Ten minutes more is 00:05 on the first day of the next fiscal
  // year, so numbering restarts at 1 although the UTC date has not changed.
  clock += 10 * 60;
  term.keys("5\rM1 1\rsend\r");
  screens::bill(at_tables(first));
  term.keys("6\rT1 2\rsend\r");
  screens::bill(at_tables(second));
  EXPECT_EQ(slips_stored(),
            "2082/1 bar 5 ram: 1 Tea | 2082/2 kitchen 5 ram: 1 Chicken Momo | 2082/3 kitchen 6 sita: 1 Chicken Momo | "
            "2083/1 kitchen 5 ram: 1 Chicken Momo | 2083/2 bar 6 sita: 2 Tea");
  // Without the BS calendar or invoices, the AD year: the same instants are all of 2026.
  journal::kot_series ad{"MAIN", kathmandu, text::calendar::ad};
  // The same instant gives 2026 or 2083 depending on the series' calendar alone. The BS year is
  // named by its first half, 2082 for 2082/83.
  EXPECT_EQ(journal::kot_year(ad, clock), 2026);
  EXPECT_EQ(journal::kot_year(bs, clock), 2083);
}

TEST_F(kots_test, a_correction_of_a_dish_sent_goes_to_its_station_on_a_void_slip_of_the_series) {
  till::till t(site, "ram", {}, series);
  term.keys("5\rM1 3\rT1 1\rsend\r");
  screens::bill(at_tables(t));
  // A correction takes two lines, the code alone and then a negative quantity, where an order has
  // both on one line. The send that follows carries a take-back and a new order, and they go out
  // as separate slips, 3 and 4.
  term.keys("5\rM1\r-2\rT1 1\rsend\r");
  screens::bill(at_tables(t));
  EXPECT_EQ(slips_stored(),
            "2026/1 kitchen 5 ram: 3 Chicken Momo | 2026/2 bar 5 ram: 1 Tea | 2026/3 VOID kitchen 5 ram: 2 Chicken Momo | "
            "2026/4 bar 5 ram: 1 Tea");
  std::vector<std::string> kitchen = lines_of(read_file(path("kitchen.txt")));
  ASSERT_EQ(kitchen.size(), 17u);
  EXPECT_EQ(kitchen[8], pad(19) + "VOID") << "the second slip is headed VOID";
  EXPECT_EQ(kitchen[9], pad(17) + "KITCHEN");
  EXPECT_EQ(kitchen[10], "KOT 3");
  EXPECT_EQ(kitchen[15], "2   Chicken Momo") << "the quantity taken back";
}

// Corrections are set against unsent quantities first. Momo goes out as 3 - 1 = 2 with the first
// line's note, and tea comes to 1 - 1 = 0, so the bar gets no slip and no number is spent on it.
TEST_F(kots_test, a_correction_of_what_is_not_sent_yet_only_lowers_the_order_going_out) {
  till::till t(site, "ram", {}, series);
  term.keys("5\rM1 3 spicy\rM1\r-1\rT1 1\rT1\r-1\rsend\r");
  screens::bill(at_tables(t));
  EXPECT_EQ(slips_stored(), "2026/1 kitchen 5 ram: 2 Chicken Momo [spicy]") << "no tea at all, and no VOID";
  EXPECT_EQ(stored(site, "SELECT group_concat(serial || ':' || sent || ':' || IFNULL(kot, '-'), ' ') FROM lines"),
            "1:1:1 2:1:- 3:1:- 4:1:-");
  // One new Momo and three taken back leave -2. The new one never goes out, and the remaining two
  // concern what the kitchen already has, so a VOID slip for 2 is the only slip of this send.
  term.keys("5\rM1 1\rM1\r-3\rsend\r");
  screens::bill(at_tables(t));
  EXPECT_EQ(slips_stored(), "2026/1 kitchen 5 ram: 2 Chicken Momo [spicy] | 2026/2 VOID kitchen 5 ram: 2 Chicken Momo")
      << "the new one taken off first, the two sent before on the VOID slip";
}

TEST_F(kots_test, a_slip_that_does_not_print_says_so_and_stays_numbered_for_its_reprint) {
  till::till t(site, "ram", {}, series);
  screens::counter c = at_tables(t);
  // The command false exits with a failure, while the bar is not in the list. Both ways of not
  // printing must lead to the same message.
  c.stations = {{"kitchen", {"false"}}};  // and the bar has no command at all
  term.keys("5\rT1 1\rM1 1\rsend\r").snap().keys("x").snap().keys("x");
  screens::bill(c);
  // The messages come in slip order, bar then kitchen, and each waits for its own key. One failure
  // does not keep the next station from being tried.
  EXPECT_EQ(snap(0).row(21), pad(25) + "Order Slip Not Printed: bar");
  EXPECT_EQ(snap(1).row(21), pad(25) + "Order Slip Not Printed: kitchen");
  EXPECT_TRUE(term.script_done());
  EXPECT_EQ(slips_stored(), "2026/1 bar 5 ram: 1 Tea | 2026/2 kitchen 5 ram: 1 Chicken Momo");
  // The slip is read back from the journal by outlet and number, which shows that a failed print
  // undoes neither the slip nor its lines.
  journal::db d = reader(site);
  store::result<journal::kot> kept = journal::find_kot(d, "MAIN", 2);
  ASSERT_TRUE(kept) << kept.message;
  EXPECT_EQ(kept->station, "kitchen");
  ASSERT_EQ(kept->lines.size(), 1u);
  EXPECT_EQ(kept->lines[0].name, "Chicken Momo");
}

TEST_F(kots_test, end_sends_what_is_unsent_and_the_receipt_lists_the_bills_slips) {
  till::till t(site, "ram", {}, series);
  term.keys("5\rM1 1\rsend\r");
  screens::bill(at_tables(t));
  term.keys("7\rT1 2\rsend\r");
  screens::bill(at_tables(t));
  // Table 5 moves onto table 7's tab, then a last round ends it.
  term.keys("5\rmove 7\rM1 1\rend\r").keys("x");
  screens::bill(at_tables(t));
  // Slip 1 keeps the table it was sent from, 5, even after the move. The round typed after the
  // move is sent by end itself, with no send before it, and carries table 7.
  EXPECT_EQ(slips_stored(), "2026/1 kitchen 5 ram: 1 Chicken Momo | 2026/2 bar 7 ram: 2 Tea | 2026/3 kitchen 7 ram: 1 Chicken Momo");
  journal::bill_record b = bill_number(site, 1);
  // The bill gathers slips from both tabs: 1 came from table 5, 2 from table 7 and 3 from the last
  // round.
  EXPECT_EQ(b.kots, (std::vector<std::int64_t>{1, 2, 3}));
  std::vector<std::string> printed = lines_of(receipt::receipt(b, {}));
  ASSERT_GT(printed.size(), 5u);
  EXPECT_EQ(printed[4], "TABLE 7");
  EXPECT_EQ(printed[5], "KOT: 1, 2, 3");
  EXPECT_EQ(stored(site, "SELECT count(*) FROM kots k JOIN bills b ON b.id = k.bill WHERE b.number = 1"), "3")
      << "the merged tab's slips are the bill's";
}

TEST_F(kots_test, a_tax_invoice_lists_its_slips_and_a_cashiers_void_waits_for_the_managers_password) {
  journal::invoicing invoices{"MAIN", kathmandu, 1300, text::calendar::bs};
  // The series is given the AD calendar with its last flag set, and the slips are still numbered
  // in 2083.
  till::till t(site, "bob", invoices, {"MAIN", kathmandu, text::calendar::ad, true});
  screens::counter c = at_tables(t);
  c.role = config::role::cashier;
  c.approval = {true, false, false};
  // Anna is the one manager here. Her password alone is typed at the approval, with no name, while
  // the cashier stays the operator on the slips.
  c.users = {{"anna", config::role::manager, config::hash_password("anna1")}};
  term.keys("5\rM1 2\rsend\r");
  screens::bill(c);
  // A wrong password refuses the correction and sends nothing; the manager's lets it through.
  term.keys("5\rM1\r-1\rx\ry\rz\r").snap().keys("x").keys("M1\r-1\ranna1\rend\r").keys("x");
  screens::bill(c);
  // The refusal shows after three wrong lines, x, y and z. The same correction typed again with
  // anna1 is accepted, and end then sends it as the VOID slip for 1.
  EXPECT_EQ(snap(0).row(21), pad(25) + "Line Not Approved");
  EXPECT_EQ(slips_stored(), "2083/1 kitchen 5 bob: 2 Chicken Momo | 2083/2 VOID kitchen 5 bob: 1 Chicken Momo")
      << "with invoices, the BS fiscal year's series";
  receipt::receipt_style style;
  style.tax = tax::tax_head{"123456789", "", text::calendar::ad, kathmandu};
  std::vector<std::string> printed = lines_of(receipt::receipt(bill_number(site, 1), style));
  // The row is looked up by its text, since a tax heading above it shifts the rows. The slip
  // numbers must come directly below the table.
  const auto table = std::find(printed.begin(), printed.end(), "TABLE 5");
  ASSERT_NE(table, printed.end());
  EXPECT_EQ(*(table + 1), "KOT: 1, 2");
}

// One slip as its station's printer gets it, as text and as ESC/POS.
TEST(kot_bytes_test, the_slip_in_text_and_escpos_with_copy_and_void) {
  // The stored time carries its own offset, and the slip shows it in the style's zone. The fiscal
  // year 2083 is not printed beside the number.
  journal::kot k{17, "MAIN", 2083, "kitchen", false, 5, std::nullopt, "2026-12-23T08:15:02+05:45", "ram",
                 {{2, "Chicken Chowmein", "no onion"}, {1, "Tea", ""}}};
  receipt::receipt_style style;
  style.width = 32;
  style.zone = text::load_zone("Asia/Kathmandu").value_or(text::zone{});
  const std::string rule(32, '-');
  // With no printer given, the bytes are plain text, and headings are centred with blanks: (32 -
  // 7) / 2 gives 12 before KITCHEN.
  EXPECT_EQ(*printer::slip_bytes(k, style, std::nullopt),
            "            KITCHEN\nKOT 17\nTABLE 5\nOperator: ram\n2026-12-23 08:15\n" + rule +
                "\n2   Chicken Chowmein\n    no onion\n1   Tea\n" + rule + "\n");
  // The BS calendar puts the BS date first and keeps the AD date in brackets. VOID goes above the
  // station and COPY below it, and the number stays 17, so a reprint is still the same slip.
  style.calendar = text::calendar::bs;
  style.copy = 1;
  k.voids = true;
  EXPECT_EQ(*printer::slip_bytes(k, style, std::nullopt),
            "              VOID\n            KITCHEN\nCOPY\nKOT 17\nTABLE 5\nOperator: ram\n2083-09-08 BS (2026-12-23) 08:15\n" + rule +
                "\n2   Chicken Chowmein\n    no onion\n1   Tea\n" + rule + "\n");

  // These three go back to their first values, so the ESC/POS bytes differ from the first text by
  // the printer's commands alone.
  style.calendar = text::calendar::ad;
  style.copy = 0;
  k.voids = false;
  // The literals are split because a hex escape swallows every hex digit after it: \x1b followed
  // directly by a or E would be read as one longer escape. Where a zero byte occurs, the s suffix
  // keeps the string from ending there.
  const std::string title = "\x1b" "a\x01\x1b" "E\x01\x1d!\x11";
  const std::string title_end = "\x1d!\x00\x1b" "E\x00\x1b" "a\x00"s;
  const std::string high = "\x1d!\x01";
  const std::string high_end = "\x1d!\x00"s;
  printer::printer p{58, "", true};
  // The printer does the centring here, so KITCHEN has no leading blanks. The title's settings are
  // undone before the number's begin, which keeps the large type off the rows below.
  EXPECT_EQ(*printer::slip_bytes(k, style, p),
            "\x1b@\x1bM\x00\x1bt\x10"s + title + "KITCHEN\n" + title_end + high + "KOT 17\n" + high_end + high +
                "TABLE 5\n" + high_end + "Operator: ram\n2026-12-23 08:15\n" + rule +
                "\n2   Chicken Chowmein\n    no onion\n1   Tea\n" + rule + "\n\x1b" "d\x03\x1dV\x42\x00"s)
      << "no drawer pulse for a kitchen";
  // A name the code page lacks is drawn, one raster line, as the receipt draws it.
  k.lines = {{1, "\xe0\xa4\xb8\xe0\xa4\xae\xe0\xa5\x8b\xe0\xa4\xb8\xe0\xa4\xbe", ""}};
  store::result<std::string> drawn = printer::slip_bytes(k, style, p);
  ASSERT_TRUE(drawn) << drawn.message << " (fonts-noto-core installs the Devanagari font)";
  // The raster command must be present and the name's own UTF-8 bytes absent. Sending both would
  // print stray characters beside the drawn name.
  EXPECT_NE(drawn->find("\x1dv0\x00"s), std::string::npos);
  EXPECT_EQ(drawn->find("\xe0\xa4\xb8"), std::string::npos);
}

}  // namespace
}  // namespace cafe_test
