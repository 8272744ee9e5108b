// The outbox of invoices for the tax department: what enters it and when,
// the exact bodies posted, what each reply means, and when a post is retried.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "ird/body.h"
#include "ird/reply.h"
#include "ird/schedule.h"
#include "journal/outbox.h"
#include "tests/unit/journal_support.h"
#include "text/zone.h"
#include "till/till.h"
#include "web/owner_pages.h"

namespace cafe_test {
namespace {

// Time stands still in these tests unless a test sets at, so issue times, retry times and the
// bodies posted can be compared exactly.
class outbox_test : public journal_test {
 protected:
  text::zone zone = text::load_zone("Asia/Kathmandu").value_or(text::zone{});
  // The rate is in hundredths of a percent: 1300 is the 13% used in the amounts worked out below.
  journal::invoicing main_outlet{"MAIN", zone, 1300};
  tax::tax_head tax{"123456789", "", text::calendar::bs, zone};
  // The password holds a quote and a backslash, both of which must be escaped in JSON.
  ird::credentials who{"shop1", "pa\"ss\\word"};
  std::time_t at = 0;

  void SetUp() override {
    journal_test::SetUp();
    // The clock reads at on each call, so setting at moves the time for what is sold afterwards.
    // It holds a pointer to the fixture and must not outlive it.
    site.clock = [this] { return at; };
    write_data_file(site, {make_record("Tea", "T1", 41.25f, 1000)});
  }

  // 06:15 UTC is noon in Kathmandu, which is 5:45 ahead. days_of counts from 1970-01-01, so the
  // sum is a Unix time.
  static std::time_t noon(text::date ad) { return static_cast<std::time_t>(text::days_of(ad) * 86400 + std::int64_t{6} * 3600 + std::int64_t{15} * 60); }

  // Opens a till, sells on one bill, and closes both before returning. The result is the bill's
  // number, or 0 if the bill could not be ended; without invoicing the bill is recorded but no
  // invoice is issued.
  std::int64_t sell(int quantity, const std::optional<journal::invoicing>& invoicing) {
    till::till t(site, "user", invoicing);
    till::bill b(t);
    EXPECT_TRUE(b.sell("T1", quantity));
    return b.end({}).value_or(0);
  }

  // Every pending entry in the order the poster takes them, due or not.
  std::vector<journal::outbox_entry> pending() {
    journal::db d = reader(site);
    std::vector<journal::outbox_entry> out;
    std::int64_t after = 0;
    for (;;) {
      // Passing no time takes entries whose retry is not yet due as well. Each call looks past the
      // id given, so after must move on with each entry or the first one would come back for ever.
      journal::result<std::optional<journal::outbox_entry>> next = journal::next_pending(d, after, std::nullopt);
      EXPECT_TRUE(next) << next.message;
      if (!next || !*next) return out;
      after = (*next)->id;
      out.push_back(**next);
    }
  }

  // Stands in for the poster: writes down what a post came to, at the current test time. The retry
  // is due 5 seconds later, which the tests of due times rely on.
  void record(const journal::outbox_entry& e, journal::outbox_state s, const std::string& reply = "200") {
    journal::db d = writer(site);
    journal::outbox_outcome o;
    o.state = s;
    o.at = journal::local_time(at);
    o.reply = reply;
    o.due = journal::local_time(at + 5);
    ASSERT_TRUE(journal::record_outcome(d, e.id, o));
  }
};

// The clock is set apart for the bill and the note, so that each body must carry the date of its
// own document.
TEST_F(outbox_test, a_bill_and_a_credit_note_are_posted_as_the_department_publishes_them) {
  at = noon({2026, 7, 17});  // 2083-04-01 BS
  std::int64_t first = sell(10, main_outlet);
  at = noon({2026, 8, 20});  // 2083-05-04 BS
  {
    till::till t(site, "owner", main_outlet);
    ASSERT_TRUE(till::credit_note(t, main_outlet, first, {{"T1", 2}}, "cold"));
  }
  std::vector<journal::outbox_entry> entries = pending();
  ASSERT_EQ(entries.size(), 1u);
  // The note is given out only once its invoice is done, so the invoice is marked done before the
  // outbox is read a second time.
  record(entries[0], journal::outbox_state::done);
  std::vector<journal::outbox_entry> notes = pending();
  ASSERT_EQ(notes.size(), 1u);
  entries.push_back(notes[0]);
  // Worked by hand: 10 x 41.25 = 412.50 with 13% VAT inside, 412.50 / 1.13 = 365.04; 2 x 41.25 = 82.50, 73.01.
  ird::request bill = ird::request_of(entries[0].entry, tax, who, true);
  EXPECT_EQ(bill.path, "/api/bill");
  // The body is compared as text, so the order of the fields and the two decimals count too. VAT
  // is what remains of the total after the taxable part: 412.50 - 365.04 = 47.46. The last
  // argument of request_of comes out as isrealtime.
  EXPECT_EQ(bill.json,
            "{\"username\":\"shop1\",\"password\":\"pa\\\"ss\\\\word\",\"seller_pan\":\"123456789\",\"buyer_pan\":\"\","
            "\"buyer_name\":\"\",\"fiscal_year\":\"2083.084\",\"invoice_number\":\"MAIN-2083/84-1\","
            "\"invoice_date\":\"2083.04.01\",\"total_sales\":412.50,\"taxable_sales_vat\":365.04,\"vat\":47.46,"
            "\"excisable_amount\":0,\"excise\":0,\"taxable_sales_hst\":0,\"hst\":0,\"amount_for_esf\":0,\"esf\":0,"
            "\"export_sales\":0,\"tax_exempted_sales\":0,\"isrealtime\":true,"
            "\"datetimeClient\":\"2026-07-17T12:00:00+05:45\"}");
  ird::request note = ird::request_of(entries[1].entry, tax, who, false);
  EXPECT_EQ(note.path, "/api/billreturn");
  // The note has a number and date of its own and names the invoice it returns in
  // ref_invoice_number. Its VAT is 82.50 - 73.01 = 9.49.
  EXPECT_EQ(note.json,
            "{\"username\":\"shop1\",\"password\":\"pa\\\"ss\\\\word\",\"seller_pan\":\"123456789\",\"buyer_pan\":\"\","
            "\"buyer_name\":\"\",\"fiscal_year\":\"2083.084\",\"ref_invoice_number\":\"MAIN-2083/84-1\","
            "\"credit_note_number\":\"MAIN-2083/84-CN-1\",\"credit_note_date\":\"2083.05.04\","
            "\"reason_for_return\":\"cold\",\"total_sales\":82.50,\"taxable_sales_vat\":73.01,\"vat\":9.49,"
            "\"excisable_amount\":0,\"excise\":0,\"taxable_sales_hst\":0,\"hst\":0,\"amount_for_esf\":0,\"esf\":0,"
            "\"export_sales\":0,\"tax_exempted_sales\":0,\"isrealtime\":false,"
            "\"datetimeClient\":\"2026-08-20T12:00:00+05:45\"}");
}

TEST_F(outbox_test, only_an_issued_invoice_enters_and_a_credit_note_waits_for_its_invoice) {
  at = noon({2026, 7, 17});
  sell(1, std::nullopt);  // a shop that issues no tax invoices
  EXPECT_EQ(stored(site, "SELECT count(*) FROM cbms_outbox"), "0");
  std::int64_t invoice = sell(3, main_outlet);
  {
    till::till t(site, "owner", main_outlet);
    ASSERT_TRUE(till::credit_note(t, main_outlet, invoice, {{"T1", 1}}, "spilt"));
  }
  // The note is in the outbox from the start; it is next_pending that keeps it back, as the single
  // entry below shows.
  EXPECT_EQ(stored(site, "SELECT count(*) FROM cbms_outbox"), "2");
  std::vector<journal::outbox_entry> entries = pending();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_FALSE(entries[0].entry.credit_note);
  EXPECT_EQ(entries[0].entry.bill, invoice);
  EXPECT_EQ(entries[0].issued, journal::local_time(at));

  // Held or waiting to be tried again, the invoice keeps its note back; once done, the note goes.
  record(entries[0], journal::outbox_state::held, "100");
  EXPECT_TRUE(pending().empty());
  {
    journal::db d = writer(site);
    ASSERT_TRUE(journal::release_held(d, entries[0].id));
    // Only a held entry can be released: the first call made it pending, so the second finds
    // nothing to release.
    EXPECT_EQ(journal::release_held(d, entries[0].id).what, journal::cause::not_found);
  }
  record(entries[0], journal::outbox_state::pending, "102");
  ASSERT_EQ(pending().size(), 1u);
  EXPECT_FALSE(pending()[0].entry.credit_note);
  record(entries[0], journal::outbox_state::done);
  ASSERT_EQ(pending().size(), 1u);
  EXPECT_TRUE(pending()[0].entry.credit_note);
  // The columns run together: 3 tries (held, pending, done), the state done, the last reply 200,
  // and 1 for a done_at that is set. Releasing the entry in between did not count as a try.
  EXPECT_EQ(stored(site, "SELECT tries || state || reply || (done_at IS NOT NULL) FROM cbms_outbox WHERE id = " +
                             std::to_string(entries[0].id)),
            "3done2001");
}

TEST_F(outbox_test, a_retry_not_due_is_passed_over_until_its_time_and_the_summary_counts_each_state) {
  at = noon({2026, 7, 17});
  sell(1, main_outlet);
  sell(2, main_outlet);
  std::vector<journal::outbox_entry> entries = pending();
  ASSERT_EQ(entries.size(), 2u);
  record(entries[0], journal::outbox_state::pending, "<html>busy</html>");  // due in 5 s
  journal::db d = reader(site);
  // With a time given, an entry due later is passed over rather than waited for, so one slow retry
  // does not block the invoices behind it.
  journal::result<std::optional<journal::outbox_entry>> due_now = journal::next_pending(d, 0, at);
  ASSERT_TRUE(due_now && *due_now);
  EXPECT_EQ((*due_now)->id, entries[1].id);
  // An entry is due from the very second written in it, and the older one then comes first again.
  journal::result<std::optional<journal::outbox_entry>> later = journal::next_pending(d, 0, at + 5);
  ASSERT_TRUE(later && *later);
  EXPECT_EQ((*later)->id, entries[0].id);

  // The clock moves on so that the second outcome is clearly the later one, and its reply the one
  // to expect as the last.
  at += 60;
  record(entries[1], journal::outbox_state::held, "104");
  journal::result<journal::outbox_summary> s = journal::summarise_outbox(d);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->pending, 1);
  EXPECT_EQ(s->held, 1);
  EXPECT_EQ(s->done, 0);
  // The age is counted from when the invoice was issued, not from when its retry is due.
  EXPECT_EQ(s->oldest_pending, std::optional<std::int64_t>(noon({2026, 7, 17})));
  EXPECT_EQ(s->last_reply, std::optional<std::string>("104"));
  ASSERT_EQ(s->held_entries.size(), 1u);
  EXPECT_EQ(s->held_entries[0].entry.serial, 2);
}

TEST_F(outbox_test, the_owners_page_names_what_is_held_and_why_and_nothing_otherwise) {
  at = noon({2026, 7, 17});
  sell(1, main_outlet);
  web::owner::shop shop;
  shop.site = site;
  shop.now = at;
  shop.zone = zone;
  // Each call opens a new reader and draws the page afresh, with the shop's time fixed, so two
  // pages differ only if the journal's contents make them differ.
  auto today = [&] {
    journal::db d = reader(site);
    store::result<std::string> page = web::owner::today(web::owner::source(d), shop);
    EXPECT_TRUE(page) << page.message;
    return page ? *page : std::string();
  };
  const std::string before = today();
  EXPECT_EQ(before.find("Held at CBMS"), std::string::npos);
  record(pending()[0], journal::outbox_state::pending, "102");
  EXPECT_EQ(today(), before) << "what is only waiting to be tried again is no news to the owner";
  {
    // Written out in full because record sets no reason, and the reason is what the page must
    // show. The only entry of this new outbox has id 1.
    journal::db d = writer(site);
    journal::outbox_outcome o;
    o.state = journal::outbox_state::held;
    o.at = journal::local_time(at);
    o.reply = "100";
    o.why = "the CBMS user name, password or seller's PAN do not match (100)";
    ASSERT_TRUE(journal::record_outcome(d, 1, o));
  }
  const std::string held = today();
  // The number and the reason must stand in the same table row, so that the owner can tell which
  // invoice is held for what.
  EXPECT_NE(held.find("<th scope=\"row\">MAIN-2083/84-1</th><td>the CBMS user name, password or seller's PAN do not match (100)</td>"),
            std::string::npos)
      << held;
}

// The same code can mean different things for a bill and for a return, so each row names its
// endpoint. What is not recognised is retried, never taken as done or held.
TEST(cbms_reply, every_reply_the_api_may_give_has_one_meaning) {
  using ird::endpoint;
  using ird::transport;
  using ird::verdict;
  struct row {
    ird::reply r;
    endpoint to;
    verdict want;
  };
  // A huge body that holds no code must come out like any other unknown reply.
  const std::string ten_mb(std::size_t{10} * 1024 * 1024, 'x');
  // A code counts when it is the whole body, apart from white space around it, or the one member
  // of a JSON message, as a number or a string. So 2000 is not 200, and an object with a second
  // member is not read as a code.
  const row rows[] = {
      {{transport::answered, 200, "200", {}}, endpoint::bill, verdict::done},
      {{transport::answered, 200, " 200\r\n", {}}, endpoint::bill, verdict::done},
      {{transport::answered, 200, "101", {}}, endpoint::bill, verdict::done},  // already there: a retry is safe
      {{transport::answered, 200, "101", {}}, endpoint::bill_return, verdict::hold},  // no such original
      {{transport::answered, 200, "200", {}}, endpoint::bill_return, verdict::done},
      {{transport::answered, 200, "100", {}}, endpoint::bill, verdict::hold},
      {{transport::answered, 200, "102", {}}, endpoint::bill, verdict::retry},
      {{transport::answered, 200, "103", {}}, endpoint::bill, verdict::retry},
      {{transport::answered, 200, "104", {}}, endpoint::bill, verdict::hold},
      {{transport::answered, 200, "105", {}}, endpoint::bill_return, verdict::hold},
      {{transport::answered, 400, "{\"message\":\"104\"}", {}}, endpoint::bill, verdict::hold},
      {{transport::answered, 400, "{ \"message\" : 101 }", {}}, endpoint::bill, verdict::done},
      {{transport::answered, 400, "{\"message\":\"10x\"}", {}}, endpoint::bill, verdict::retry},
      {{transport::answered, 400, "{\"message\":\"104\",\"more\":1}", {}}, endpoint::bill, verdict::retry},
      {{transport::answered, 500, "200", {}}, endpoint::bill, verdict::retry},  // a server failing says nothing
      {{transport::answered, 200, "<html><body>Bad gateway</body></html>", {}}, endpoint::bill, verdict::retry},
      {{transport::answered, 200, "", {}}, endpoint::bill, verdict::retry},
      {{transport::answered, 200, "2000", {}}, endpoint::bill, verdict::retry},
      {{transport::answered, 200, "999", {}}, endpoint::bill, verdict::retry},
      {{transport::answered, 200, ten_mb, {}}, endpoint::bill, verdict::retry},
      {{transport::too_large, 0, std::string(ird::max_body, '2'), {}}, endpoint::bill, verdict::retry},
      {{transport::timed_out, 0, {}, "Operation timed out"}, endpoint::bill, verdict::retry},
      {{transport::unreachable, 0, {}, "Connection refused"}, endpoint::bill, verdict::retry},
  };
  for (const row& r : rows) {
    ird::outcome o = ird::classify(r.to, r.r);
    // The body is cut to 40 characters, or a failure on the ten-megabyte row would print all of
    // it.
    EXPECT_EQ(o.what, r.want) << r.r.status << " " << r.r.body.substr(0, 40) << " " << o.why;
    // Each outcome must carry a reason, done ones included.
    EXPECT_FALSE(o.why.empty());
  }
}

TEST(cbms_schedule, retries_wait_longer_each_time_up_to_ten_minutes_and_a_day_late_is_not_real_time) {
  // The wait doubles from 5 seconds: the seventh is 5 x 64 = 320, and the eighth would be 640 but
  // stops at 600.
  const std::int64_t waits[] = {5, 10, 20, 40, 80, 160, 320, 600, 600};
  for (std::int64_t tries = 1; tries <= 9; ++tries) EXPECT_EQ(ird::retry_wait(tries), waits[tries - 1]) << tries;
  // Doubling a million times would overflow any integer, so the limit must hold for large counts
  // too.
  EXPECT_EQ(ird::retry_wait(1'000'000), 600);
  const std::int64_t issued = 1'800'000'000, day = 86400;
  EXPECT_TRUE(ird::realtime(issued, issued));
  // Exactly a day late still counts as real time; one second more does not.
  EXPECT_TRUE(ird::realtime(issued, issued + day));
  EXPECT_FALSE(ird::realtime(issued, issued + day + 1));
}

}  // namespace
}  // namespace cafe_test
