// The owner's pages: their aggregates against the journal's own reports for
// bills made line by line, the plots' geometry, and text that stays text.
#include <algorithm>
#include <iterator>

#include "journal/owner.h"
#include "text/cells.h"
#include "web/owner_pages.h"
#include "web/plot.h"
#include "web/serve.h"
#include "tests/unit/journal_support.h"
#include "text/html.h"
#include "till/till.h"

namespace cafe_test {
namespace {

// Bills and activity are written at times the tests choose, then read back through the journal's
// aggregates and the owner's pages, and the two are compared. The fixture puts a variable behind
// the site's clock, so a test sets the time first and then writes: the order of those two steps
// decides which day an entry falls on. A shop is built after the last change of the clock, since
// it carries its own reading of it. The plot and html tests use neither clock nor journal. Journal
// amounts are whole paisa, page amounts are rupees with two decimals.
class owner_test : public journal_test {
 protected:
  void SetUp() override {
    journal_test::SetUp();
    // The clock reads the member at each call, so a later set_clock also moves the time for code
    // that already holds this site. The lambda keeps a pointer to the fixture and must not be used
    // after it.
    site.clock = [this] { return at; };
  }
  // Sets the clock to day (YYYY-MM-DD) at hh:mm in the shop's zone (+05:45).
  void set_clock(int day_of_december, int hour, int minute) {
    // 2026-12-01 00:00 +05:45 is 2026-11-30 18:15 UTC.
    at = 1796062500 + (day_of_december - 1) * 86400 + hour * 3600 + minute * 60;
  }
  // Takes the time once, when called. A set_clock after this leaves the shop's now behind, so
  // tests call it last or make a new shop for each page.
  web::owner::shop shop_now() {
    web::owner::shop s;
    s.site = site;
    s.now = site.now();
    return s;
  }
  // Seconds since 1970 in UTC. It stays zero in a test that never sets the clock, which does for
  // the key test because no date matters there.
  std::time_t at = 0;
};

TEST_F(owner_test, the_aggregates_equal_the_journal_s_bills_and_the_open_period_to_the_paisa) {
  store::record tea = make_record("Tea", "T1", 2.5f, 1000);
  store::record cake = make_record("Cake", "C1", 12.35f, 1000);
  struct sale {
    int day, hour;
    store::record* item;
    std::initializer_list<int> quantities;
  };
  // Day 1 comes to 7.50 + 12.35 + 7.50, day 2 to 37.05, day 3 to 2.50 + 61.75, in all 128.65. The
  // bills at 23:30 on day 2 and 00:30 on day 3 lie on either side of the shop's midnight but on
  // the same UTC day, so a report that cut days by UTC would put both on day 2. Negative
  // quantities are returns within a bill.
  const sale sales[] = {{1, 8, &tea, {2, 1}}, {1, 8, &cake, {1}}, {1, 13, &tea, {4, -1}},
                        {2, 23, &cake, {3}},  {3, 0, &tea, {1}},   {3, 9, &cake, {2, -2, 5}}};
  for (const sale& s : sales) {
    set_clock(s.day, s.hour, 30);
    whole_bill(site, *s.item, s.quantities);
  }
  // A line begun and never finished is pending: in no report.
  {
    // The block ends the writer and its unfinished bill before the reader below opens. The time
    // falls inside the periods tested, so the pending line stays out because of its state and not
    // because of its date.
    set_clock(3, 10, 0);
    journal::db d = writer(site);
    journal::bill_writer bill("user");
    store::record after = tea;
    after.quantity -= 50;
    // The journal gets the item as it was and as it will be, 50 fewer, and the price of 250 paisa.
    // Nothing finishes the line afterwards.
    ASSERT_TRUE(bill.begin_line(d, till::journal_item(tea), till::journal_item(after), 50, 250));
  }
  journal::db d = reader(site);
  // The instants of days of December in the shop's zone, as cafe-report journal --from and --to bound them.
  auto day = [](int n) { return std::int64_t{1796062500} + (n - 1) * 86400; };
  struct period {
    int from, to;  // days of December, both included
  };
  // The whole span, two single days, and days 4 to 9 without a bill: there the reads must still
  // succeed and give zero bills, a zero total and no items.
  for (period p : {period{1, 3}, period{2, 2}, period{3, 3}, period{4, 9}}) {
    SCOPED_TRACE(std::to_string(p.from) + ".." + std::to_string(p.to));
    std::int64_t bills = 0, total = 0, counted = 0, summed = 0;
    // The end passed is the first instant of the day after the last one, and it is excluded. Day 2
    // alone is day(2) up to but not including day(3).
    ASSERT_TRUE(journal::list_bills(d, day(p.from), day(p.to + 1), [&](const journal::bill_record& b) {
      ++bills;
      total += b.total;
    }));
    ASSERT_TRUE(journal::bill_totals(d, day(p.from), day(p.to + 1), [&](std::int64_t opened, std::int64_t t) {
      EXPECT_GE(opened, day(p.from));
      EXPECT_LT(opened, day(p.to + 1));
      ++counted;
      summed += t;
    }));
    EXPECT_EQ(std::make_pair(counted, summed), std::make_pair(bills, total));
    auto sold = journal::items_sold(d, day(p.from), day(p.to + 1));
    ASSERT_TRUE(sold);
    std::int64_t items_total = 0;
    // Items are added up from amounts per code, bills from totals per bill. The two sums meet only
    // when returns lower both and the pending line is in neither: for days 1 to 3, 111.15 of cake
    // and 17.50 of tea make 128.65.
    for (const journal::item_total& i : *sold) items_total += i.amount;
    EXPECT_EQ(items_total, total) << "the items of a period add up to its bills";
  }
  std::int64_t first_day = 0;
  ASSERT_TRUE(journal::bill_totals(d, day(1), day(2), [&](std::int64_t, std::int64_t t) { first_day += t; }));
  EXPECT_EQ(first_day, 750 + 1235 + 750);

  // With no close yet, the open period holds every bill: its items are the period's items.
  auto period_figures = journal::open_period(d);
  ASSERT_TRUE(period_figures);
  const journal::figures& x = *period_figures;
  auto read = journal::items_sold(d, day(1), day(4));
  ASSERT_TRUE(read);
  const std::vector<journal::item_total>& sold = *read;
  // items_sold puts the largest amount first while the open period's items go by code, so a copy
  // is sorted by code to compare the two pair by pair. The original order is kept for the check
  // further down.
  std::vector<journal::item_total> by_code = sold;
  std::sort(by_code.begin(), by_code.end(), [](const auto& a, const auto& b) { return a.code < b.code; });
  ASSERT_EQ(by_code.size(), x.items.size());
  for (std::size_t i = 0; i < x.items.size(); ++i) {
    EXPECT_EQ(by_code[i].code, x.items[i].code);
    EXPECT_EQ(by_code[i].name, x.items[i].name);
    EXPECT_EQ(by_code[i].quantity, x.items[i].quantity);
    EXPECT_EQ(by_code[i].amount, x.items[i].amount);
  }
  EXPECT_TRUE(std::is_sorted(sold.begin(), sold.end(), [](const auto& a, const auto& b) { return a.amount > b.amount; }));

  // An item's movements of some days, and its level before them, as cafe-report moves lists them.
  std::vector<journal::move_record> all = moves_of(d, "C1"), some;
  ASSERT_TRUE(journal::list_moves(d, "C1", [&](const journal::move_record& m) { some.push_back(m); }, day(2), day(4)));
  std::vector<journal::move_record> expected;
  // The times are text with the year first, so comparing them as strings compares them as times.
  // No upper bound is needed, because no movement of C1 comes after day 3.
  std::copy_if(all.begin(), all.end(), std::back_inserter(expected),
               [](const journal::move_record& m) { return m.at >= "2026-12-02"; });
  ASSERT_EQ(some.size(), expected.size());
  ASSERT_FALSE(some.empty());
  for (std::size_t i = 0; i < some.size(); ++i) EXPECT_EQ(some[i].at, expected[i].at);
  // The level before a day must be the stock that the day's first movement started from, so that a
  // list beginning in the middle of the history joins up with what went before.
  auto level = journal::level_before(d, "C1", day(2));
  ASSERT_TRUE(level);
  EXPECT_EQ(*level, some.front().before);
  // Having no earlier movement is an answer and not a failed read: the result is good and the
  // level in it is absent. Callers have to test both.
  level = journal::level_before(d, "C1", day(1));
  ASSERT_TRUE(level);
  EXPECT_FALSE(*level) << "no movement before the first";

  std::int64_t quantity = 0, amount = 0;
  // Day 3 has cake lines of 2, -2 and 5, so the net is 5 pieces and 61.75. The tea sold that day
  // has another code and does not count.
  ASSERT_TRUE(journal::item_sales(d, "C1", day(3), day(4), [&](std::int64_t, std::int64_t q, std::int64_t a) {
    quantity += q;
    amount += a;
  }));
  EXPECT_EQ(std::make_pair(quantity, amount), std::make_pair(std::int64_t{5}, std::int64_t{5 * 1235}));
}

TEST_F(owner_test, the_closes_are_listed_as_find_close_reads_them) {
  store::record tea = make_record("Tea", "T1", 2.5f, 1000);
  // One bill of n teas goes into each close, giving totals of 2.50, 5.00 and 7.50. As the totals
  // differ, an entry holding another close's figures would be noticed.
  for (int n = 1; n <= 3; ++n) {
    set_clock(n, 9, 0);
    whole_bill(site, tea, {n});
    journal::db d = writer(site);
    ASSERT_TRUE(journal::close_period(d, "anna", [](const journal::close_record&) { return std::string("Z"); }));
  }
  journal::db d = reader(site);
  std::vector<journal::close_entry> all;
  ASSERT_TRUE(journal::list_closes(d, [&](const journal::close_entry& c) { all.push_back(c); }));
  ASSERT_EQ(all.size(), 3u);
  for (const journal::close_entry& c : all) {
    auto z = journal::find_close(d, c.number);
    ASSERT_TRUE(z);
    EXPECT_EQ(std::make_tuple(c.at, c.operator_name, c.bills, c.total),
              std::make_tuple(z->at, z->operator_name, z->totals.bills, z->totals.total));
  }
  EXPECT_EQ(all.front().number, 3) << "the latest first";
}

TEST(plot, ticks_are_round_and_cover_the_data) {
  struct a_case {
    std::int64_t least, most, unit;
  };
  // The cases include no data at all, data on one side of zero only, such as 3 to 97 or -10 to -3,
  // and very large amounts. The axis must take in zero each time, and 0 to 0 must still give it
  // some length, or scaling by that length would divide by zero.
  const a_case cases[] = {{0, 0, 100},        {0, 1, 100},          {0, 1245000, 100}, {0, 99999, 100},
                          {-25000, 120000, 100}, {-300, 0, 100},    {0, 7, 1},         {3, 97, 1},
                          {0, 999999999999, 100}, {-10, -3, 1}};
  for (const a_case& c : cases) {
    SCOPED_TRACE(std::to_string(c.least) + ".." + std::to_string(c.most));
    web::plot::axis a = web::plot::axis_over(c.least, c.most, c.unit);
    EXPECT_LE(a.low, std::min<std::int64_t>(c.least, 0));
    EXPECT_GE(a.high, std::max<std::int64_t>(c.most, 0));
    EXPECT_LT(a.low, a.high);
    // A round step: 1, 2 or 5 times a power of ten of the unit.
    std::int64_t m = a.step / c.unit;
    ASSERT_EQ(a.step % c.unit, 0);
    while (m % 10 == 0) m /= 10;
    EXPECT_TRUE(m == 1 || m == 2 || m == 5) << a.step;
    std::vector<std::int64_t> ticks = a.ticks();
    EXPECT_EQ(ticks.front(), a.low);
    EXPECT_EQ(ticks.back(), a.high);
    EXPECT_TRUE(std::find(ticks.begin(), ticks.end(), 0) != ticks.end()) << "zero is a tick";
    EXPECT_LE(ticks.size(), 12u);
    EXPECT_GE(ticks.size(), 2u);
  }
}

TEST(plot, a_bar_s_height_is_in_proportion_to_its_amount) {
  // The values cover an empty bar, two amounts of which one is double the other, a return, and a
  // single paisa, which must keep its tiny height and not be rounded away.
  const std::vector<std::int64_t> values = {0, 125000, 250000, -50000, 1};
  web::plot::frame f;
  web::plot::axis a = web::plot::axis_over(-50000, 250000, 100);
  std::vector<web::plot::box> boxes = web::plot::bar_boxes(a, f, values);
  ASSERT_EQ(boxes.size(), values.size());
  // This is the drawing height of one paisa, not a percentage. It is taken from the axis's own
  // ends, which may lie beyond the data because they are rounded outwards.
  double per_cent = f.height / static_cast<double>(a.high - a.low);
  double zero = web::plot::y_of(a, f, 0);
  for (std::size_t i = 0; i < values.size(); ++i) {
    SCOPED_TRACE(values[i]);
    EXPECT_NEAR(boxes[i].height, std::abs(static_cast<double>(values[i])) * per_cent, 1e-9);
    // Every bar stands on zero, up for a sale and down for a return, inside the frame.
    EXPECT_NEAR(values[i] >= 0 ? boxes[i].y + boxes[i].height : boxes[i].y, zero, 1e-9);
    EXPECT_GE(boxes[i].y, f.top - 1e-9);
    EXPECT_LE(boxes[i].y + boxes[i].height, f.top + f.height + 1e-9);
    if (i > 0) {
      EXPECT_GT(boxes[i].x, boxes[i - 1].x + boxes[i - 1].width);
    }
  }
  EXPECT_NEAR(boxes[2].height, 2 * boxes[1].height, 1e-9);
}

TEST(plot, money_is_grouped_to_the_paisa) {
  // -5 is the case where the sign is easily lost: dividing by 100 leaves zero rupees, which has no
  // sign of its own. Grouping goes by threes, so 123456789 paisa read 1,234,567.89.
  const std::pair<std::int64_t, const char*> cases[] = {
      {0, "0.00"}, {5, "0.05"}, {-5, "-0.05"}, {1245000, "12,450.00"}, {-123456789, "-1,234,567.89"}, {99999, "999.99"}};
  for (auto [cents, text] : cases) EXPECT_EQ(web::plot::money(cents), text);
}

TEST(html, text_from_the_journal_is_never_markup) {
  // Both kinds of quotes are escaped, so the text also fits inside an attribute. Each control
  // character or override becomes one replacement character whatever its length in bytes, and
  // Devanagari passes unchanged. The literals are split before "evil" because its e is a hex digit
  // and would be read as part of the escape.
  const std::pair<std::string, std::string> cases[] = {
      {"<script>", "&lt;script&gt;"},
      {"\"><img src=x>", "&quot;&gt;&lt;img src=x&gt;"},
      {"'&", "&#39;&amp;"},
      {"\xE2\x80\xAE" "evil", "\xEF\xBF\xBD" "evil"},  // a bidi override shows as U+FFFD
      {"T\x1b[2J", "T\xEF\xBF\xBD[2J"},
      {"Chiya \xE0\xA4\x9A", "Chiya \xE0\xA4\x9A"},
  };
  for (const auto& [bytes, page] : cases) EXPECT_EQ(text::html(bytes), page);
}

TEST_F(owner_test, an_empty_journal_shows_no_sales_yet_rather_than_empty_axes) {
  set_clock(25, 18, 0);
  journal::db d = reader(site);
  web::owner::shop s = shop_now();
  // The dates are thirty days ending on the clock's day, both ends included: five in November and
  // twenty-five in December.
  for (auto page : {web::owner::today(d, s), web::owner::days(d, s, "2026-11-26", "2026-12-25"),
                    web::owner::items(d, s, "2026-11-26", "2026-12-25"),
                    web::owner::item(d, s, "T1", "2026-11-26", "2026-12-25")}) {
    ASSERT_TRUE(page);
    EXPECT_NE(page->find("No sales yet"), std::string::npos);
    EXPECT_EQ(page->find("<svg"), std::string::npos);
  }
  EXPECT_NE(web::owner::closes(d, s)->find("No close yet"), std::string::npos);
}

TEST_F(owner_test, a_discount_is_a_row_of_the_open_period_and_no_item_on_any_page) {
  set_clock(25, 12, 0);
  // The till looks a code up in the data file when it sells, so the record has to be there first.
  write_data_file(site, {make_record("Tea", "T1", 2.5f, 100)});
  {
    till::till t(site, "user");
    till::bill b(t);
    ASSERT_TRUE(b.sell("T1", 4));
    ASSERT_TRUE(b.discount(10));
    ASSERT_TRUE(b.end());
  }
  journal::db d = reader(site);
  // The bounds are the start of 25 December and of the 26th, counted from the start of the month.
  // Four teas make 10.00 and the discount takes 1.00 off, yet only T1 may come back as an item.
  auto sold = journal::items_sold(d, 1796062500 + 24 * 86400, 1796062500 + 25 * 86400);
  ASSERT_TRUE(sold);
  ASSERT_EQ(sold->size(), 1u);
  EXPECT_EQ((*sold)[0].code, "T1");
  web::owner::shop s = shop_now();
  auto today = web::owner::today(d, s);
  ASSERT_TRUE(today);
  EXPECT_NE(today->find("Discounts"), std::string::npos);
  EXPECT_NE(today->find("-1.00"), std::string::npos);
  EXPECT_EQ(today->find("Discount 10%"), std::string::npos) << "no item of that name";
}

TEST_F(owner_test, hostile_names_and_codes_are_text_on_every_page) {
  set_clock(25, 9, 0);
  store::record a = make_record("<script>", "<b>", 5.f, 3);
  store::record b = make_record("\"><img src=x>", "X2", 5.f, 100);
  whole_bill(site, a, {1});
  whole_bill(site, b, {1});
  // The same names reach the pages from two sources, the bills in the journal and the records in
  // the data file, so both have to be escaped.
  write_data_file(site, {a, b});
  set_clock(25, 18, 0);
  journal::db d = reader(site);
  web::owner::shop s = shop_now();
  for (auto page : {web::owner::today(d, s), web::owner::items(d, s, "2026-12-01", "2026-12-25"),
                    web::owner::item(d, s, "<b>", "2026-12-01", "2026-12-25")}) {
    ASSERT_TRUE(page);
    // The searches run over the whole page, so they also require that the pages' own markup has no
    // script, image or b element. Adding one to a page would fail this test without any name being
    // at fault.
    EXPECT_EQ(page->find("<script"), std::string::npos);
    EXPECT_EQ(page->find("<img"), std::string::npos);
    EXPECT_EQ(page->find("<b>"), std::string::npos);
  }
  // A code in a link is a query value, percent-encoded.
  EXPECT_NE(web::owner::today(d, s)->find("href=\"/item?code=%3Cb%3E\""), std::string::npos);
}

TEST_F(owner_test, an_operator_s_name_on_an_item_s_movements_is_text) {
  set_clock(25, 9, 0);
  store::record tea = make_record("Tea", "T1", 2.5f, 100);
  whole_bill(site, tea, {1}, "<script>&\"'");
  set_clock(25, 18, 0);
  journal::db d = reader(site);
  store::result<std::string> page = web::owner::item(d, shop_now(), "T1", "2026-12-01", "2026-12-25");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->find("<script"), std::string::npos);
  // The complete cell is compared, so the name must be escaped exactly once: a second pass would
  // turn &lt; into &amp;lt; and not match.
  EXPECT_NE(page->find("<td>&lt;script&gt;&amp;&quot;&#39;</td>"), std::string::npos) << *page;
}

TEST_F(owner_test, the_activity_page_shows_today_s_entries_only_and_as_text) {
  set_clock(24, 9, 0);
  // The entry itself gives no time, so it falls on the 24th through the clock set just before.
  ASSERT_TRUE(journal::record_activity(site, {0, {}, "user", std::string(journal::kinds::login), "yesterday's"}));
  set_clock(25, 9, 0);
  store::record tea = make_record("Tea", "T1", 2.5f, 100);
  whole_bill(site, tea, {1});
  ASSERT_TRUE(journal::record_activity(site, {0, {}, "", std::string(journal::kinds::login_failed),
                                              "as " + text::quoted("<script>&")}));
  set_clock(25, 18, 0);
  journal::db d = reader(site);
  store::result<std::string> page = web::owner::activity(d, shop_now());
  ASSERT_TRUE(page);
  EXPECT_EQ(page->find("yesterday"), std::string::npos) << "today's only";
  EXPECT_EQ(page->find("<script"), std::string::npos);
  EXPECT_NE(page->find("&lt;script&gt;&amp;"), std::string::npos) << *page;
  // The bill and the failed login are written at the same clock reading, 09:00, so their order on
  // the page has to follow the order of writing and cannot come from the time alone.
  std::size_t bill = page->find("<td>bill</td>");
  std::size_t failed = page->find("<td>login-failed</td>");
  ASSERT_NE(bill, std::string::npos);
  EXPECT_LT(bill, failed) << "oldest first";
  EXPECT_NE(web::owner::today(d, shop_now())->find("href=\"/activity\""), std::string::npos) << "linked from today";
}

TEST_F(owner_test, today_shows_the_day_s_payments_by_method_and_what_credit_customers_owe_only_when_there_are_any) {
  set_clock(25, 18, 0);
  store::record tea = make_record("Tea", "T1", 2.5f, 1000);
  whole_bill(site, tea, {1});
  {
    journal::db d = reader(site);
    const std::string before = *web::owner::today(d, shop_now());
    EXPECT_EQ(before.find("Paid by today"), std::string::npos) << "no payment: no table";
    EXPECT_EQ(before.find("Credit customers"), std::string::npos) << "no credit: no table";
  }
  // Yesterday's bill is another day's payment, but its credit is still owed today.
  set_clock(24, 9, 0);
  // Each bill is three teas, 7.50, so the payments passed have to add up to 750: 300 + 250 + 200
  // for the split one. An ASSERT in here leaves only the lambda, and the test goes on.
  auto paid_bill = [&](std::vector<journal::payment> paid) {
    journal::db d = writer(site);
    journal::bill_writer bill("user");
    ASSERT_TRUE(bill_line(bill, d, tea, 3));  // 7.50
    ASSERT_TRUE(bill.end(d, paid));
  };
  paid_bill({{"credit", 750, std::nullopt, std::nullopt, "<Ram>"}});
  set_clock(25, 9, 0);
  paid_bill({{"card", 300}, {"esewa", 250}, {"cash", 200, 500, 300}});
  paid_bill({{"cash", 750, 1000, 250}});
  set_clock(25, 18, 0);
  journal::db d = reader(site);
  store::result<std::string> page = web::owner::today(d, shop_now());
  ASSERT_TRUE(page);
  // The rows are matched as one string up to the end of the table, which fixes their order and
  // rules out a further row. Cash is 2.00 + 7.50 = 9.50: what was paid, not the 5.00 and 10.00
  // handed over.
  EXPECT_NE(page->find("<tr><th scope=\"row\">Card</th><td class=\"n\">1</td><td class=\"n\">3.00</td></tr>"
                       "<tr><th scope=\"row\">Cash</th><td class=\"n\">2</td><td class=\"n\">9.50</td></tr>"
                       "<tr><th scope=\"row\">Esewa</th><td class=\"n\">1</td><td class=\"n\">2.50</td></tr></tbody>"),
            std::string::npos)
      << *page;
  EXPECT_EQ(page->find(">Credit</th>"), std::string::npos) << "yesterday's payment is not today's";
  EXPECT_NE(page->find("<tr><th scope=\"row\">&lt;Ram&gt;</th><td class=\"n\">7.50</td><td class=\"n\">2026-12-24</td></tr>"),
            std::string::npos)
      << *page;
}

// The key, from the query or the cookie, lets in only when it is the whole key.
TEST_F(owner_test, only_the_whole_key_lets_in) {
  const std::string key = "0123456789abcdef0123456789abcdef";
  web::owner::shop s = shop_now();
  struct a_case {
    std::string given;
    int status;
  };
  // The wrong keys are a first character, all but the last, one too many, none, and one of the
  // right length with another first character. Comparing over the shorter length would let the cut
  // ones in, and checking only the length would let in the last.
  const a_case cases[] = {{key, 200}, {"0", 403}, {key.substr(0, 31), 403}, {key + "0", 403}, {"", 403},
                          {"1123456789abcdef0123456789abcdef", 403}};
  for (const a_case& c : cases) {
    SCOPED_TRACE("key " + c.given);
    // Each key is tried both ways, in the query without a cookie and in the cookie without a
    // query, since either alone has to be enough.
    EXPECT_EQ(web::answer_to(key, "GET", "/closes?key=" + c.given, "", s).status, c.status);
    EXPECT_EQ(web::answer_to(key, "GET", "/closes", web::key_cookie + "=" + c.given, s).status, c.status);
  }
  EXPECT_EQ(web::answer_to(key, "GET", "/closes", "", s).status, 403) << "no key at all";
}

TEST_F(owner_test, a_period_is_thirty_days_by_default_and_refused_when_it_is_none) {
  set_clock(25, 18, 0);
  web::owner::shop s = shop_now();
  struct a_case {
    std::string from, to, want_from, want_to;
    bool refused;
  };
  // A missing end is filled in so that the period has thirty days with both ends included: from 1
  // February it runs through the 28th and two days into March. Refused are a day that does not
  // exist, an end before its start, a span of six years, and a year of two digits.
  const a_case cases[] = {
      {"", "", "2026-11-26", "2026-12-25", false},
      {"2026-02-01", "", "2026-02-01", "2026-03-02", false},
      {"", "2026-03-01", "2026-01-31", "2026-03-01", false},
      {"2026-12-25", "2026-12-25", "2026-12-25", "2026-12-25", false},
      {"2026-02-30", "", "", "", true},
      {"2026-12-02", "2026-12-01", "", "", true},
      {"2020-01-01", "2026-01-01", "", "", true},
      {"26-12-01", "", "", "", true},
  };
  for (const a_case& c : cases) {
    SCOPED_TRACE(c.from + ".." + c.to);
    web::owner::period p = web::owner::period_of(s, c.from, c.to);
    EXPECT_EQ(!p.fault.empty(), c.refused);
    if (!c.refused) {
      EXPECT_EQ(std::make_pair(p.from, p.to), std::make_pair(c.want_from, c.want_to));
    }
  }
}

}  // namespace
}  // namespace cafe_test
