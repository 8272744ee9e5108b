// A backup put back: the series go on after the last number issued, the lost
// ones stand in the register, the replaced files are kept, and a restore is
// refused with counters at work, a damaged backup, or an unreadable journal
// whose last numbers nobody gave.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <fstream>
#include <string>
#include <vector>

#include "backup/backup.h"
#include "journal/internal.h"
#include "store/file.h"
#include "tax/register.h"
#include "tests/unit/journal_support.h"
#include "text/tax.h"
#include "text/zone.h"
#include "till/till.h"

namespace cafe_test {
namespace {

namespace fs = std::filesystem;

// The fixture is a shop with one item and the outlet MAIN. Its helpers sell, credit and back up
// through the real till and backup code, so the tests compare the numbers that are issued with
// what a restore leaves behind.
class restore_test : public journal_test {
 protected:
  text::zone zone = text::load_zone("Asia/Kathmandu").value_or(text::zone{});
  // Uses zone, so it has to be declared after it: members are initialised in the order they are
  // declared.
  journal::invoicing main_outlet{"MAIN", zone, 1300};
  std::string backup_dir;

  void SetUp() override {
    journal_test::SetUp();
    // 2083-04-01 BS, the first day of fiscal year 2083/84, at noon; then a minute a step.
    static std::time_t at = 1784268900;
    // The time is static, so it outlives the test and keeps rising from one test to the next. Two
    // reads of this clock do not give the same time.
    site.clock = [] { return at += 60; };
    write_data_file(site, {make_record("Tea", "T1", 41.25f, 1000)});
    backup_dir = path("backup-1");
  }

  // The till and its bill last only for this call, so no bill is left open at a counter, which
  // would make a later restore refuse. A bill that fails to end gives 0, a number the series here
  // do not issue.
  std::int64_t sell(int quantity) {
    till::till t(site, "user", main_outlet);
    till::bill b(t);
    EXPECT_TRUE(b.sell("T1", quantity));
    return b.end().value_or(0);
  }

  // Credits one T1 of the given bill and returns the note's own number, which runs in a series
  // apart from the invoices, or 0 on failure.
  std::int64_t credit(std::int64_t bill) {
    till::till t(site, "owner", main_outlet);
    store::result<std::int64_t> note = till::credit_note(t, main_outlet, bill, {{"T1", 1}}, "cold");
    EXPECT_TRUE(note) << note.message;
    return note ? *note : 0;
  }

  // Returns void because ASSERT_TRUE leaves the function with a bare return. It ends this helper,
  // not the test that called it.
  void back_up() {
    store::result<> made = backup::backup(site, backup_dir, std::nullopt, "");
    ASSERT_TRUE(made) << made.message;
  }

  std::vector<journal::register_entry> register_of() {
    journal::db d = reader(site);
    std::vector<journal::register_entry> out;
    EXPECT_TRUE(journal::list_register(d, "MAIN", 2083, [&](const journal::register_entry& e) { out.push_back(e); }));
    return out;
  }

  std::vector<std::string> kept_files() {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir))
      if (e.path().filename().string().find(".before-restore-") != std::string::npos)
        out.push_back(e.path().filename().string());
    // A directory is listed in no fixed order, so the names are sorted and record.txt comes before
    // sales.db.
    std::sort(out.begin(), out.end());
    return out;
  }
};

TEST_F(restore_test, the_files_it_replaced_are_kept_under_the_shops_clock_and_calendar) {
  sell(1);
  back_up();
  // 2027-01-04 08:34 UTC, 14:19 in Kathmandu on 2083-09-20 BS; the system's zone here is Kathmandu's.
  const std::time_t at = 1799051640;
  // The cases restore the same backup a minute apart, so their suffixes differ. The third passes
  // an empty zone, which falls back to the system's.
  struct suffix_case {
    std::time_t clock;
    text::zone shop;
    text::calendar calendar;
    const char* suffix;
  };
  const suffix_case cases[] = {
      {at, text::load_zone("UTC").value_or(text::zone{}), text::calendar::ad, ".before-restore-2027-01-04T08-34-00"},
      {at + 60, text::load_zone("Asia/Kathmandu").value_or(text::zone{}), text::calendar::bs,
       ".before-restore-2083-09-20T14-20-00"},
      {at + 120, text::zone{}, text::calendar::ad, ".before-restore-2027-01-04T14-21-00"},
  };
  for (const suffix_case& c : cases) {
    // The clock stands still within a case, unlike the fixture's, which moves on at each read, so
    // the suffix can be expected to the second.
    site.clock = [&] { return c.clock; };
    store::result<backup::restored> done = backup::restore(site, backup_dir, std::nullopt, c.shop, c.calendar);
    ASSERT_TRUE(done) << done.message;
    EXPECT_EQ(done->kept_suffix, c.suffix);
    EXPECT_TRUE(std::filesystem::exists(path(std::string("sales.db") + c.suffix))) << c.suffix;
  }
}

TEST_F(restore_test, numbers_issued_after_the_backup_stay_used_and_the_register_shows_them_lost) {
  std::int64_t first = sell(1);
  sell(2);
  back_up();
  // Issued after the backup: bills 3 and 4, invoices 3 and 4, credit note 1.
  std::int64_t third = sell(3);
  sell(4);
  credit(third);
  // Read before the restore, while the file still holds the stock after all the sales and the
  // credit, to compare with the copy that is kept.
  const std::string items_after = read_file(site.path(store::data_name));

  // No last numbers are given, so the restore has to take them from the live journal before it
  // replaces it.
  store::result<backup::restored> done = backup::restore(site, backup_dir, std::nullopt);
  ASSERT_TRUE(done) << done.message;
  EXPECT_EQ(done->files, (std::vector<std::string>{"sales.db", "record.txt"}));
  ASSERT_EQ(done->lost.size(), 3u);
  // Bills belong to no outlet or fiscal year, so their range prints an empty outlet and year 0,
  // which gives the two blanks in "bill  0 3-4".
  auto range = [](const journal::lost_range& r) {
    return r.kind + " " + r.outlet + " " + std::to_string(r.fiscal_year) + " " + std::to_string(r.first) + "-" +
           std::to_string(r.last);
  };
  EXPECT_EQ(range(done->lost[0]), "bill  0 3-4");
  EXPECT_EQ(range(done->lost[1]), "invoice MAIN 2083 3-4");
  EXPECT_EQ(range(done->lost[2]), "credit_note MAIN 2083 1-1");
  // The live files are kept, whole, so that a wrong restore can be undone.
  std::vector<std::string> kept = kept_files();
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[0], "record.txt" + done->kept_suffix);
  EXPECT_EQ(kept[1], "sales.db" + done->kept_suffix);
  EXPECT_EQ(read_file(path(kept[0])), items_after);
  // The kept journal must hold the sales made after the backup as well. The backup's own highest
  // bill is 2.
  EXPECT_EQ(stored_in(path(kept[1]), "SELECT max(number) FROM bills"), "4");

  // The next sales follow the last issued, never one already printed.
  std::int64_t next = sell(1);
  EXPECT_EQ(next, 5);
  {
    // The reader lives in a block of its own, so it is gone before the credit below writes to the
    // journal.
    journal::db d = reader(site);
    store::result<journal::bill_record> b = journal::find_bill(d, next);
    ASSERT_TRUE(b) << b.message;
    ASSERT_TRUE(b->invoice);
    // The invoice series skips 3 and 4 just as the bill series does, although the journal now in
    // place has seen neither.
    EXPECT_EQ(b->invoice->serial, 5);
    EXPECT_EQ(journal::find_bill(d, third), store::cause::not_found) << "the backup's journal is the one in place";
  }
  // The first bill is in the backup, so it can still be credited. Its note is number 2, as number
  // 1 was issued after the backup and is lost.
  credit(first);

  std::vector<journal::register_entry> year = register_of();
  std::vector<std::string> listed;
  for (const journal::register_entry& e : year)
    listed.push_back((e.credit_note ? text::credit_note_number(e.outlet, e.fiscal_year, e.serial)
                                    : text::invoice_number(e.outlet, e.fiscal_year, e.serial)) +
                     (e.lost ? " lost" : ""));
  EXPECT_EQ(listed, (std::vector<std::string>{"MAIN-2083/84-1", "MAIN-2083/84-2", "MAIN-2083/84-3 lost",
                                              "MAIN-2083/84-4 lost", "MAIN-2083/84-5", "MAIN-2083/84-CN-1 lost",
                                              "MAIN-2083/84-CN-2"}));
  tax::tax_head head{"123456789", "", text::calendar::bs, zone};
  std::string text = tax::sales_register(year, head, 2083, std::nullopt, reports::table_form::text);
  // A lost number keeps its row in the sales register with a total of 0.00, so the series reads
  // without a gap.
  EXPECT_NE(text.find("MAIN-2083/84-3        LOST AT RESTORE                        0.00"), std::string::npos) << text;
  // The closing quote is part of the search so that it matches serial 3 itself and not a longer
  // number that begins with 3.
  EXPECT_EQ(tax::cbms_lines(year, head).find("MAIN-2083/84-3\""), std::string::npos) << "no sale to report";

  // Put back again, the lost numbers stay lost: the series never goes back.
  backup_dir = path("backup-2");
  back_up();
  // This is bill 6, issued after the second backup and so lost in its turn. The next sale is
  // therefore 7, with 3 and 4 still passed over.
  sell(1);
  ASSERT_TRUE(backup::restore(site, backup_dir, std::nullopt));
  EXPECT_EQ(sell(1), 7);
}

TEST_F(restore_test, order_slips_sent_after_the_backup_stay_used_and_the_series_goes_on_past_them) {
  journal::kot_series slips{"MAIN", zone, text::calendar::bs, true};
  till::till t(site, "user", main_outlet, slips);
  {
    journal::db d = writer(site);
    // Made in a block so that the writer is gone before the tills write. It ties T1 to "bar", and
    // a send of one T1 is then expected to give one slip.
    ASSERT_TRUE(journal::change_details(d, {true, false, {{"T1", "bar", ""}}}));
  }
  // Opens a tab at the given table, sends one item and returns the slip's number, or 0 if nothing
  // was sent. The tab is left unended, and a different table is used each time so that the rounds
  // do not meet.
  auto round = [&](int table) {
    till::bill tab(t, journal::served{table, true});
    EXPECT_TRUE(tab.take_tab());
    EXPECT_TRUE(tab.sell("T1", 1));
    store::result<std::vector<journal::kot>> sent = tab.send();
    EXPECT_TRUE(sent && sent->size() == 1u) << sent.message;
    return sent && !sent->empty() ? sent->front().number : 0;
  };
  EXPECT_EQ(round(1), 1);
  back_up();
  round(2);
  round(3);
  store::result<backup::restored> done = backup::restore(site, backup_dir, std::nullopt);
  ASSERT_TRUE(done) << done.message;
  ASSERT_FALSE(done->lost.empty());
  // Slips come last in the list of lost ranges. The check for an empty list goes first because
  // back() on an empty vector is undefined.
  const journal::lost_range& lost = done->lost.back();
  EXPECT_EQ(lost.kind + " " + lost.outlet + " " + std::to_string(lost.fiscal_year) + " " + std::to_string(lost.first) +
                "-" + std::to_string(lost.last),
            "kot MAIN 2083 2-3");
  EXPECT_EQ(round(4), 4) << "never a number a kitchen already has on paper";
}

TEST_F(restore_test, a_restore_is_refused_and_changes_nothing_while_the_backup_or_the_shop_is_not_fit) {
  sell(1);
  back_up();
  sell(2);
  // make puts the shop or the backup into the unfit state, undo takes it out again for the next
  // case, and said is a part of the message that tells the operator what is wrong.
  struct a_case {
    const char* what;
    std::function<void()> make;
    std::function<void()> undo;
    store::cause refused;
    const char* said;
  };
  // These hold the locks between make and undo. The lambdas capture them by reference, so they
  // must be declared outside the loop.
  int bill_lock = -1;
  std::optional<store::file> items;
  const std::string sales = site.path(journal::journal_name);
  const std::string saved_sales = read_file(sales);
  const std::vector<a_case> cases = {
      {"a bill open at a counter", [&] { bill_lock = journal::detail::hold_open_lock(site, 99); },
       [&] { journal::detail::release_open_lock(bill_lock); }, store::cause::journal_refused, "stop every cafe"},
      {"record.txt's lock held",
       [&] {
         // Resetting the optional destroys the file object, and that is how undo gives the lock
         // up.
         items = store::file::open(site, site.path(store::data_name), store::file::access::update);
         ASSERT_TRUE(items && items->lock(true));
       },
       [&] { items.reset(); }, store::cause::journal_refused, "record.txt is locked"},
      {"a file of the backup changed",
       [&] { std::ofstream(backup_dir + "/record.txt", std::ios::app) << "x"; },
       [&] { fs::remove(backup_dir + "/record.txt"); }, store::cause::unreadable, "the backup is damaged"},
      {"no manifest", [&] { fs::rename(backup_dir + "/MANIFEST", path("manifest.away")); },
       [&] { fs::rename(path("manifest.away"), backup_dir + "/MANIFEST"); }, store::cause::unreadable, "MANIFEST"},
      {"the live journal unreadable",
       [&] {
         // The write-ahead log and its index go first, so that SQLite has nothing from which to
         // recover pages over the spoilt file. This case has an empty undo, so it must stay the
         // last.
         fs::remove(sales + "-wal");
         fs::remove(sales + "-shm");
         std::ofstream(sales, std::ios::trunc) << std::string(saved_sales.size(), 'x');
       },
       [&] {}, store::cause::unreadable, "--last-bill"},
  };
  for (const a_case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string items_before = read_file(site.path(store::data_name));
    c.make();
    store::result<backup::restored> done = backup::restore(site, backup_dir, std::nullopt);
    EXPECT_EQ(done, c.refused);
    EXPECT_NE(done.message.find(c.said), std::string::npos) << done.message;
    EXPECT_NE(done.message.find("nothing was changed"), std::string::npos) << done.message;
    // A refusal has to come before anything is moved aside: no kept copy may exist and the item
    // file must read as it did before the case began.
    EXPECT_TRUE(kept_files().empty());
    EXPECT_EQ(read_file(site.path(store::data_name)), items_before);
    c.undo();
    if (c.undo && std::string(c.what) == "a file of the backup changed") {
      // Made again whole for the cases after it.
      fs::remove_all(backup_dir);
      // undo removed the altered copy from the backup, which leaves it incomplete. Without a new
      // one the later cases would be refused for the missing file and not for their own reason.
      back_up();
    }
  }
}

TEST_F(restore_test, an_unreadable_journal_is_put_back_after_the_last_numbers_told) {
  sell(1);
  back_up();
  sell(2);
  sell(3);
  const std::string sales = site.path(journal::journal_name);
  { journal::db d = writer(site); }
  fs::remove(sales + "-wal");
  fs::remove(sales + "-shm");
  std::ofstream(sales, std::ios::trunc) << std::string(8192, 'x');
  journal::issued told;
  // Both numbers are higher than the 3 really issued, so the results 8 and 10 can come only from
  // what was told. Going on from the backup would give 2.
  told.bill = 7;
  told.invoices = {{"MAIN", 2083, 9}};
  store::result<backup::restored> done = backup::restore(site, backup_dir, told);
  ASSERT_TRUE(done) << done.message;
  EXPECT_EQ(read_file(path("sales.db" + done->kept_suffix)), std::string(8192, 'x')) << "the damaged one is kept";
  EXPECT_EQ(sell(1), 8);
  journal::db d = reader(site);
  store::result<journal::bill_record> b = journal::find_bill(d, 8);
  ASSERT_TRUE(b && b->invoice);
  EXPECT_EQ(b->invoice->serial, 10);
}

TEST(series_number, reads_back_exactly_what_the_numbers_are_written_as) {
  struct a_case {
    std::string text;
    bool credit_note;
    // Empty when the text must be refused.
    std::optional<std::string> read;  // outlet|year|n
  };
  // The outlet may hold a dash itself, as NORTH-GATE does. The second year must follow the first,
  // so 2083/85 is refused, and so are a leading zero, a zero, an empty number and a missing
  // outlet. A credit note's text does not pass as an invoice, nor the reverse.
  const std::vector<a_case> cases = {
      {"THM-2083/84-21", false, "THM|2083|21"},
      {"NORTH-GATE-2083/84-CN-4", true, "NORTH-GATE|2083|4"},
      {"THM-2083/84-CN-4", false, std::nullopt},
      {"THM-2083/84-21", true, std::nullopt},
      {"THM-2083/85-21", false, std::nullopt},
      {"THM-2083/84-021", false, std::nullopt},
      {"THM-2083/84-0", false, std::nullopt},
      {"2083/84-21", false, std::nullopt},
      {"THM-2083/84-", false, std::nullopt},
  };
  for (const a_case& c : cases) {
    std::optional<text::series_number> n = text::read_series_number(c.text, c.credit_note);
    std::optional<std::string> got;
    // Joined into one optional string, so that a refusal and all three parts are checked by a
    // single comparison.
    if (n) got = n->outlet + "|" + std::to_string(n->fiscal_year) + "|" + std::to_string(n->n);
    EXPECT_EQ(got, c.read) << c.text;
  }
}

}  // namespace
}  // namespace cafe_test
