// The backup: SHA-256 as published, every file copied as it was with the
// manifest's sizes and sums, the journal's write-ahead log in its copy, and a
// directory that holds anything refused.
#include <sqlite3.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "journal/internal.h"
#include "backup/backup.h"
#include "backup/sum.h"
#include "tests/unit/journal_support.h"

namespace cafe_test {
namespace {

std::string sum_of(const std::string& bytes) {
  backup::sha256 s;
  s.add(bytes);
  return s.hex().value_or("no sum");
}

TEST(sha256, gives_the_published_sums) {
  struct a_case {
    std::string bytes, sum;
  };
  const a_case cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      // Its padding needs a block of its own.
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const a_case& c : cases) EXPECT_EQ(sum_of(c.bytes), c.sum) << c.bytes.substr(0, 10);
  // Added in pieces, the same sum.
  backup::sha256 pieces;
  for (char c : std::string("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq")) pieces.add(std::string(1, c));
  EXPECT_EQ(pieces.hex(), cases[2].sum);
  // Spent, it gives no second sum.
  EXPECT_EQ(pieces.hex(), std::nullopt);
}

class backup_test : public journal_test {};

TEST_F(backup_test, copies_each_file_as_it_was_with_its_size_and_sum_and_the_sales_of_the_log) {
  store::record tea = make_record("Tea", "T1", 2.5f, 10);
  write_data_file(site, {tea, make_record("Cake", "C1", 4.f, 3)});
  const backup::kept_file conf{"cafe.conf", "user = anna\nbackup_dir = b\n"};
  // A counter still running: its sale is in sales.db-wal only, as a plain copy of sales.db would miss.
  journal::db counter = writer(site);
  sqlite3_exec(journal::detail::connection_of(counter).handle(), "PRAGMA wal_autocheckpoint = 0", nullptr, nullptr, nullptr);
  journal::bill_writer bill("user");
  ASSERT_TRUE(bill_line(bill, counter, tea, 3));
  std::filesystem::copy_file(path(journal::journal_name), path("plain.db"));
  EXPECT_EQ(stored_in(path("plain.db"), "SELECT count(*) FROM lines"), "(none)") << "the sale is in the log only";

  store::result<> made = backup::backup(site, path("kept"), conf, "");
  ASSERT_TRUE(made) << made.message;
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(path("kept")), {}), 4) << "the three files and the manifest";
  EXPECT_EQ(std::filesystem::status(path("kept")).permissions(), std::filesystem::perms::owner_all);
  EXPECT_EQ(stored_in(path("kept/sales.db"), "SELECT sum(amount) FROM lines"), "750");
  EXPECT_EQ(read_file(path("kept/record.txt")), read_file(path(store::data_name)));
  EXPECT_EQ(read_file(path("kept/cafe.conf")), conf.bytes);
  auto line = [&](const std::string& name) {
    std::string bytes = read_file(path("kept/" + name));
    return name + " " + std::to_string(bytes.size()) + " " + sum_of(bytes) + "\n";
  };
  EXPECT_EQ(read_file(path("kept/MANIFEST")), line("sales.db") + line("record.txt") + line("cafe.conf"));
  ASSERT_TRUE(bill.end(counter));

  // Into a directory that holds anything, nothing; what it held is left alone.
  EXPECT_EQ(backup::backup(site, path("kept"), conf, "").message, path("kept") + ": holds files already; a backup goes into a new or empty directory");
  EXPECT_EQ(stored_in(path("kept/sales.db"), "SELECT sum(amount) FROM lines"), "750");
  EXPECT_EQ(backup::backup(site, path("kept/MANIFEST"), conf, "").message, path("kept/MANIFEST") + ": not a directory");

  // An empty directory is taken; a file the working directory lacks is left out.
  std::filesystem::create_directory(path("empty"));
  std::filesystem::remove(path(store::data_name));
  made = backup::backup(site, path("empty"), std::nullopt, "");
  ASSERT_TRUE(made) << made.message;
  EXPECT_EQ(read_file(path("empty/MANIFEST")), [&] {
    std::string bytes = read_file(path("empty/sales.db"));
    return "sales.db " + std::to_string(bytes.size()) + " " + sum_of(bytes) + "\n";
  }());
  EXPECT_FALSE(std::filesystem::exists(path("empty/record.txt")));
}

TEST(backup, a_close_goes_into_a_folder_named_by_the_shops_clock_and_calendar_and_its_number) {
  text::result<text::zone> kathmandu = text::load_zone("Asia/Kathmandu");
  ASSERT_TRUE(kathmandu) << kathmandu.message;
  text::result<text::zone> utc = text::load_zone("UTC");
  ASSERT_TRUE(utc) << utc.message;
  struct folder_case {
    const char* at;
    const text::zone& shop;
    text::calendar calendar;
    const char* folder;
  };
  const folder_case cases[] = {
      {"2026-12-25T18:30:02+05:45", *utc, text::calendar::ad, "2026-12-25T12-45-02-z12"},
      {"2026-12-25T18:30:02+05:45", *kathmandu, text::calendar::ad, "2026-12-25T18-30-02-z12"},
      // A counter that keeps UTC wrote it; the shop's clock read 14:19 on 2083-09-20 BS.
      {"2027-01-04T08:34:00+00:00", *kathmandu, text::calendar::bs, "2083-09-20T14-19-00-z12"},
      {"2027-01-04T08:34:00+00:00", *kathmandu, text::calendar::ad, "2027-01-04T14-19-00-z12"},
      {"not a time at all, kept", *kathmandu, text::calendar::bs, "not a time at all, -z12"},
  };
  for (const folder_case& c : cases) {
    journal::close_record z;
    z.number = 12;
    z.at = c.at;
    EXPECT_EQ(backup::close_folder(z, c.shop, c.calendar), c.folder) << c.at;
  }
}

}  // namespace
}  // namespace cafe_test
