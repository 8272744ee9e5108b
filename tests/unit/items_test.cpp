/*
 * Drives the store's calls on the data file (find, scan, read_all, append, update, remove) and
 * checks both what they answer and what they leave on disk. A typical test builds records in
 * memory, writes them out as the data file, makes a call, then compares the file's whole bytes
 * with the expected records turned into bytes the same way, so a stray or missing byte shows.
 * Failures are staged through the faults.when hook, which is given a file step and its path and
 * makes that step fail by returning true. Tests that go on to read the file back set the hook to
 * nullptr first. Fixtures larger than one read are sized from per_read, so they keep crossing a
 * read's edge if that size changes.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "store/file.h"
#include "store/items.h"
#include "tests/unit/support.h"

namespace {

using cafe_test::make_record;
using cafe_test::bytes_of;
using cafe_test::read_file;
using cafe_test::write_data_file;
using store::record;

// Runs in a scratch directory; the screen is not used.
class items_test : public cafe_test::screen_test {};

// The records one read of a scan takes: fixtures that cross a read's edge are built from it.
constexpr int per_read = static_cast<int>(store::records_per_read);

// Record i's code, its own for the first 36^4 records: i in base 36, in lower case so that no fixture's own code is taken.
std::string numbered_code(int i) {
  std::string code;
  // The body runs once even for 0, which gives "0" and not an empty code. Digits come out lowest
  // first and go in at the front: 37 gives "1" for 37 % 36, then "1" again for 37 / 36, so "11".
  do {
    code.insert(code.begin(), "0123456789abcdefghijklmnopqrstuvwxyz"[i % 36]);
    i /= 36;
  } while (i > 0);
  return code;
}

std::vector<record> numbered(int n) {
  std::vector<record> records;
  // The quantity is the record's own index, so a test can tell from a quantity alone which record
  // it was handed and whether one was skipped or repeated.
  for (int i = 0; i < n; ++i) records.push_back(make_record("Item" + std::to_string(i), numbered_code(i), 1.5f, i));
  return records;
}

// A failed read comes back as an empty vector, so it shows as a failure only where the caller
// expects at least one record.
std::vector<record> scan_all(const store::site& site) { return [&] { auto all = store::read_all(site); return all ? *all : std::vector<record>{}; }(); }

using store::cause;

// An update that sets the quantity.
store::result<record> set_quantity(const store::site& site, std::string_view code, int quantity) {
  // The change gets its own copy of the record and returns the new one. Its return type is a
  // result because a change may also refuse, in which case update passes the refusal on.
  return store::update(site, code, [&](record r) -> store::result<record> {
    r.quantity = quantity;
    return r;
  });
}

TEST_F(items_test, check_finds_only_exact_codes) {
  // A missing file and an empty one give the same answer, not_found, and neither counts as an
  // error.
  EXPECT_EQ(store::find(site, "T1").what, store::cause::not_found) << "no file";
  write_data_file(site, {});
  EXPECT_EQ(store::find(site, "T1").what, store::cause::not_found) << "empty file";
  EXPECT_EQ(store::find(site, "").what, store::cause::not_found) << "empty file, empty code";

  write_data_file(site, {make_record("Tea", "T1", 2.5f, 10), make_record("Milk", "A1", 1, 3)});
  EXPECT_EQ(store::find(site, "T1").what, store::cause::done);
  EXPECT_EQ(store::find(site, "A1").what, store::cause::done);
  // Near misses of the two stored codes: other case, a trailing space, a bare prefix, a stored
  // code with more text after it, and the empty code.
  for (std::string_view other : {"a1", "A1 ", "T", "T1T1x", ""}) EXPECT_EQ(store::find(site, other).what, store::cause::not_found) << other;
}

TEST_F(items_test, a_torn_tail_is_never_a_record) {
  // 27 bytes that would read as code Z9 if the fragment were taken.
  std::string fragment = bytes_of({make_record("Ghost", "Z9", 1, 1)}).substr(0, 27);
  const std::vector<record> whole = {make_record("Tea", "T1", 2.5f, 10), make_record("Milk", "M1", 1, 3)};
  // The third argument is written as raw bytes after the whole records, so the file ends part way
  // through a third one.
  write_data_file(site, whole, fragment);
  EXPECT_EQ(bytes_of(scan_all(site)), bytes_of(whole));
  EXPECT_EQ(store::find(site, "Z9").what, store::cause::not_found);
  EXPECT_EQ(store::find(site, "M1").what, store::cause::done);
}

TEST_F(items_test, appending_adds_one_whole_record) {
  // There is no data file yet, so this append has to create it.
  ASSERT_EQ(cause::done, store::append(site, make_record("Tea", "T1", 2.5f, 10)));
  EXPECT_EQ(read_file(path(store::data_name)), bytes_of({make_record("Tea", "T1", 2.5f, 10)})) << "created";

  std::vector<record> three = {make_record("A", "A1", 1, 1), make_record("B", "B1", 2, 2), make_record("C", "C1", 3, 3)};
  write_data_file(site, three);
  // A negative quantity is stored as given; append does not refuse it.
  ASSERT_EQ(cause::done, store::append(site, make_record("D", "D1", 4, -3)));
  three.push_back(make_record("D", "D1", 4, -3));
  EXPECT_EQ(read_file(path(store::data_name)), bytes_of(three));
}

TEST_F(items_test, appending_to_a_torn_file_writes_at_the_last_whole_record) {
  std::vector<record> two = {make_record("A", "A1", 1, 1), make_record("B", "B1", 2, 2)};
  // The tail is 13 bytes, shorter than a record. The append must start where the second record
  // ends and so cover the tail; appending at the end of the file would leave those 13 bytes in the
  // middle and shift the new record.
  write_data_file(site, two, "half a record");
  ASSERT_EQ(cause::done, store::append(site, make_record("C", "C1", 3, 3)));
  two.push_back(make_record("C", "C1", 3, 3));
  EXPECT_EQ(read_file(path(store::data_name)), bytes_of(two));
}

TEST_F(items_test, appending_reports_a_failed_write) {
  write_data_file(site, {make_record("A", "A1", 1, 1)});
  const std::string before = read_file(path(store::data_name));
  for (store::file_step step : {store::file_step::open, store::file_step::write, store::file_step::sync}) {
    // Static so that the lambda below can read it without capturing anything.
    static store::file_step failing;
    failing = step;
    faults.when = [](store::file_step s, const std::string&) { return s == failing; };
    EXPECT_NE(store::append(site, make_record("B", "B1", 2, 2)), cause::done) << static_cast<int>(step);
    faults.when = nullptr;
  }
  // Checked once after all three failures, so none of them may leave a trace. The sync case is the
  // strict one: the write before it was let through, so append has to take the new record off
  // again.
  EXPECT_EQ(read_file(path(store::data_name)), before);
}

TEST_F(items_test, an_update_changes_exactly_the_first_record_with_the_code) {
  // The last two records share code B1. The fixture writes the file directly, since append would
  // refuse the second of them.
  std::vector<record> three = {make_record("A", "A1", 1, 1), make_record("B", "B1", 2, 2), make_record("B", "B1", 3, 3)};
  write_data_file(site, three);
  EXPECT_EQ(set_quantity(site, "B1", -7), cause::done);
  three[1].quantity = -7;
  EXPECT_EQ(read_file(path(store::data_name)), bytes_of(three));
  EXPECT_EQ(set_quantity(site, "Z1", 1), cause::not_found);
  // The change itself refuses here, and update must return that very cause and write nothing; the
  // byte comparison at the end of the test covers this call too.
  EXPECT_EQ(store::update(site, "A1", [](const record&) -> store::result<record> { return store::failure{cause::no_rate, "no"}; }),
            cause::no_rate)
      << "what the change refused with";

  faults.when = [](store::file_step s, const std::string&) { return s == store::file_step::write; };
  EXPECT_EQ(set_quantity(site, "A1", 99), cause::not_saved);
  faults.when = nullptr;
  EXPECT_EQ(read_file(path(store::data_name)), bytes_of(three));
}

TEST_F(items_test, a_code_change_never_makes_a_duplicate) {
  std::vector<record> two = {make_record("A", "A1", 1, 1), make_record("B", "B1", 2, 2)};
  write_data_file(site, two);
  // Builds a change that gives the record a new code. The view is kept by value, and it points at
  // a string literal in each call, so it outlives this function.
  auto recode = [](std::string_view to) {
    return [to](record r) -> store::result<record> {
      store::set_field(r.code, to);
      return r;
    };
  };
  // B1 belongs to the second record, so both moving A1 onto it and appending another B1 are
  // refused, and the file must stay byte for byte the same.
  EXPECT_EQ(store::update(site, "A1", recode("B1")), cause::exists);
  EXPECT_EQ(store::append(site, make_record("C", "B1", 1, 1)), cause::exists);
  EXPECT_EQ(read_file(path(store::data_name)), bytes_of(two));
  EXPECT_EQ(store::update(site, "A1", recode("C1")), cause::done);
  two[0] = make_record("A", "C1", 1, 1);
  EXPECT_EQ(read_file(path(store::data_name)), bytes_of(two));
}

TEST_F(items_test, a_scan_crosses_the_read_buffer_boundary) {
  // Two full reads and five records of a third, so the scan has to carry on over two edges and
  // then stop at the torn tail.
  const int n = per_read * 2 + 5;
  std::vector<record> records = numbered(n);
  write_data_file(site, records, "torn");
  std::vector<record> seen = scan_all(site);
  ASSERT_EQ(seen.size(), static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) ASSERT_EQ(seen[static_cast<size_t>(i)].quantity, i);
  // The first record, the last of the first read, the first of the second read, and the last of
  // the file.
  for (int i : {0, per_read - 1, per_read, n - 1})
    EXPECT_EQ(store::find(site, numbered_code(i)).what, store::cause::done) << numbered_code(i);
  // The code just past the last one, a code with the same base 36 value as "0" but other text, and
  // the last code with a space added.
  for (const std::string& code : {numbered_code(n), std::string("00"), numbered_code(n - 1) + " "})
    EXPECT_EQ(store::find(site, code).what, store::cause::not_found) << code;

  // A scan resumed from an index, as the listing's pages resume.
  int handed = 0;
  // The callback returns false on its tenth record, so the scan hands over indexes per_read - 6 to
  // per_read + 3: six before the read's edge and four after it.
  store::result<store::scan_end> end = store::scan(site, per_read - 6, [&](const record& r) {
    EXPECT_EQ(r.quantity, per_read - 6 + handed);
    return ++handed < 10;
  });
  // next is the index after the last record handed over, (per_read - 6) + 10, so a later scan can
  // start there without repeating or missing one.
  EXPECT_EQ(end->next, per_read + 4);
  EXPECT_FALSE(end->at_end);
  end = store::scan(site, n - 2, [](const record&) { return true; });
  EXPECT_TRUE(end->at_end);
  // The end is counted in whole records: the four torn bytes after record n - 1 do not move it.
  EXPECT_EQ(end->next, n);

  // Records of a later buffer, and the very last one, are updated in place.
  EXPECT_EQ(set_quantity(site, numbered_code(per_read + 1), -1), cause::done);
  records[per_read + 1].quantity = -1;
  EXPECT_EQ(set_quantity(site, numbered_code(n - 1), -2), cause::done);
  records.back().quantity = -2;
  // An update writes within the file and leaves a torn tail where it is, unlike append, which
  // writes over it, and remove, which drops it.
  EXPECT_EQ(read_file(path(store::data_name)), bytes_of(records) + "torn");
}

TEST_F(items_test, remove_records_keeps_order_and_drops_every_duplicate) {
  record a = make_record("Tea", "A1", 1, 1), b = make_record("Milk", "B1", 2, 2), c = make_record("Cake", "C1", 3, 3);
  // The duplicates of A1 stand first, in the middle and last, so a removal that stopped at the
  // first match or lost the order of the others would show.
  write_data_file(site, {a, b, a, c, a});
  ASSERT_EQ(cause::done, store::remove(site, "A1"));
  EXPECT_EQ(read_file(path(store::data_name)), bytes_of({b, c}));
  EXPECT_FALSE(store::file_exists(path(store::survivors_name)));

  write_data_file(site, {a, b, c});
  ASSERT_EQ(cause::done, store::remove(site, "B1"));
  EXPECT_EQ(read_file(path(store::data_name)), bytes_of({a, c}));
}

TEST_F(items_test, a_removal_copies_every_run_between_removed_records_across_buffers) {
  // Removed records at both ends of the file and on both sides of a read buffer's edge.
  std::vector<record> records = numbered(per_read * 2 + 5);
  // Five records go: index 0, the three around per_read, and the last. That leaves two runs, 1 to
  // per_read - 2 and per_read + 2 to the last but one. No other record can have code X, as the
  // numbered codes are in lower case.
  for (size_t at : {size_t{0}, size_t{per_read - 1}, size_t{per_read}, size_t{per_read + 1}, records.size() - 1})
    store::set_field(records[at].code, "X");
  write_data_file(site, records, "torn");
  ASSERT_EQ(cause::done, store::remove(site, "X"));
  std::vector<record> kept;
  for (const record& r : records)
    if (!store::has_code(r, "X")) kept.push_back(r);
  // The expected bytes hold whole records only, so the removal must also leave the torn tail
  // behind.
  EXPECT_EQ(read_file(path(store::data_name)), bytes_of(kept));
}

TEST_F(items_test, a_range_scan_hands_over_what_its_field_test_allows) {
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  const std::int32_t least = std::numeric_limits<std::int32_t>::min(), most = std::numeric_limits<std::int32_t>::max();
  std::vector<record> records = numbered(per_read + 10);  // the last ones in the second read buffer
  const std::vector<std::pair<float, std::int32_t>> fields = {
      {nan, least}, {-0.0f, -1}, {0.0f, 0}, {2.5f, 5}, {2.49f, 6}, {inf, most}, {-inf, 100}, {99999.99f, 7}};
  for (size_t i = 0; i < fields.size(); ++i) {
    // Filled from the end backwards: the first pair goes to the last record, the eighth to index
    // per_read + 2, so all of them lie past the first read.
    record& r = records[records.size() - 1 - i];
    r.rate = fields[i].first;
    r.quantity = fields[i].second;
  }
  write_data_file(site, records);
  struct range_case {
    store::match which;
    std::function<bool(const record&)> expected;
  };
  // Each range is paired with a plain test of the same meaning. The bounds are inclusive, -0.0
  // counts as 0, an upside-down range such as 3 to 1 matches nothing, and NaN lies in no range,
  // not even -inf to inf, which is what r.rate == r.rate expresses. A default match lets every
  // record through.
  const std::vector<range_case> cases = {
      {store::match::rate_between(0, 2.5f), [](const record& r) { return 0 <= r.rate && r.rate <= 2.5f; }},
      {store::match::rate_between(-inf, inf), [](const record& r) { return r.rate == r.rate; }},
      {store::match::rate_between(3, 1), [](const record&) { return false; }},
      {store::match::quantity_between(least, 0), [](const record& r) { return r.quantity <= 0; }},
      {store::match::quantity_between(6, most), [](const record& r) { return r.quantity >= 6; }},
      {store::match{}, [](const record&) { return true; }},
  };
  for (size_t c = 0; c < cases.size(); ++c) {
    std::vector<std::int64_t> handed, wanted;
    store::scan(site, 
        0,
        [&](const record& r) {
          handed.push_back(r.quantity);
          return true;
        },
        cases[c].which);
    for (const record& r : records)
      if (cases[c].expected(r)) wanted.push_back(r.quantity);
    // Comparing the lists checks the order as well as the choice of records.
    EXPECT_EQ(handed, wanted) << "case " << c;
  }
}

TEST_F(items_test, removing_the_only_record_leaves_an_empty_file) {
  write_data_file(site, {make_record("Tea", "T1", 2.5f, 10)});
  ASSERT_EQ(cause::done, store::remove(site, "T1"));
  ASSERT_TRUE(store::file_exists(path(store::data_name)));
  // Removing everything leaves a data file of zero bytes in place; the file itself is not deleted.
  EXPECT_EQ(std::filesystem::file_size(path(store::data_name)), 0u);
  EXPECT_FALSE(store::file_exists(path(store::survivors_name)));
}

TEST_F(items_test, a_leftover_temporary_file_never_leaks_into_the_data) {
  record a = make_record("Tea", "A1", 1, 1), b = make_record("Milk", "B1", 2, 2);
  // Plants a survivors file as an earlier removal might have left it. The removal must start that
  // file afresh, or record O1 would end up in the data.
  std::ofstream(path(store::survivors_name), std::ios::binary) << bytes_of({make_record("Old", "O1", 9, 9)});
  write_data_file(site, {a, b});
  ASSERT_EQ(cause::done, store::remove(site, "A1"));
  EXPECT_EQ(read_file(path(store::data_name)), bytes_of({b}));
  EXPECT_FALSE(store::file_exists(path(store::survivors_name)));
}

// Which step fails, and on which file; the n-th such step (1-based).
struct fault {
  store::file_step step;
  std::string path;
  int nth;
};
// Kept at namespace scope because fail_injected is a plain function and can carry no state of its
// own.
fault injected;
int seen_steps;

bool fail_injected(store::file_step step, const std::string& path) {
  // The count goes up only when both step and path match, and only the nth match fails. With nth 2
  // the first such step goes through, and so do those after the second.
  return step == injected.step && path == injected.path && ++seen_steps == injected.nth;
}

TEST_F(items_test, a_failed_removal_leaves_the_data_file_as_it_was) {
  using store::file_step;
  std::vector<record> records = numbered(per_read + 10);
  // The record to remove is near the start, so there are records to copy on both sides of it and
  // in the second read.
  records[3] = make_record("Gone", "G1", 1, 1);
  const fault cases[] = {
      {file_step::open, path(store::survivors_name), 1},
      {file_step::open, path(store::data_name), 1},
      {file_step::read, path(store::data_name), 1},
      {file_step::read, path(store::data_name), 2},  // mid-file: must not pass for the end
      {file_step::write, path(store::survivors_name), 1},
      {file_step::write, path(store::survivors_name), 2},
      {file_step::sync, path(store::survivors_name), 1},
      {file_step::rename, path(store::data_name), 1},
  };
  for (const auto& f : cases) {
    write_data_file(site, records);
    const std::string before = read_file(path(store::data_name));
    injected = f;
    // Reset for each case, or the count left by the one before would make the wrong step fail or
    // none at all.
    seen_steps = 0;
    faults.when = fail_injected;
    EXPECT_NE(store::remove(site, "G1"), cause::done) << static_cast<int>(f.step) << " " << f.path << " " << f.nth;
    faults.when = nullptr;
    // Shows that the removal got as far as the step meant to fail, so it was not refused earlier
    // for another reason.
    EXPECT_GE(seen_steps, f.nth) << "the step was never tried";
    // Compared inside EXPECT_TRUE so that a mismatch prints the case and not the whole binary
    // file.
    EXPECT_TRUE(read_file(path(store::data_name)) == before) << static_cast<int>(f.step) << " " << f.path;
    EXPECT_FALSE(store::file_exists(path(store::survivors_name))) << static_cast<int>(f.step) << " " << f.path;
  }
}

TEST_F(items_test, a_deletion_keeps_the_files_mode_and_never_follows_a_planted_link) {
  write_data_file(site, {make_record("Tea", "T1", 2.5f, 10), make_record("Cake", "K1", 4, 3)});
  // A removal puts a new file in the data file's place by renaming, so the mode survives only if
  // it is carried over to that file.
  ASSERT_EQ(chmod(path(store::data_name).c_str(), 0600), 0);
  const std::string elsewhere = path("elsewhere.txt");
  { std::ofstream(elsewhere) << "not to be touched"; }
  // The link stands under the name the removal writes its survivors to. Opening it for writing as
  // an ordinary file would overwrite elsewhere.txt.
  ASSERT_EQ(symlink(elsewhere.c_str(), path(store::survivors_name).c_str()), 0);
  ASSERT_EQ(cause::done, store::remove(site, "T1"));
  EXPECT_EQ(read_file(path(store::data_name)), bytes_of({make_record("Cake", "K1", 4, 3)}));
  struct stat st{};
  ASSERT_EQ(stat(path(store::data_name).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(read_file(elsewhere), "not to be touched");
}

// Every operation on the data file as it stands reports it unreadable.
void every_operation_says_unreadable(const store::site& site, const std::string& what) {
  EXPECT_EQ(store::find(site, "T1").what, store::cause::unreadable) << what;
  EXPECT_EQ(store::find(site, "T1").what, store::cause::unreadable) << what;
  EXPECT_EQ(store::scan(site, 0, [](const record&) { return true; }).what, store::cause::unreadable) << what;
  EXPECT_FALSE(store::read_all(site)) << what;
  // The writing calls must refuse as well: an append that took the unreadable file for an empty
  // one would write its record at the start.
  EXPECT_EQ(store::append(site, make_record("Tea", "T1", 2.5f, 10)), cause::unreadable) << what;
  EXPECT_EQ(set_quantity(site, "T1", 1), cause::unreadable) << what;
  EXPECT_EQ(store::remove(site, "T1"), cause::unreadable) << what;
}

TEST_F(items_test, a_data_file_that_cannot_be_read_is_never_taken_for_an_empty_one) {
  ASSERT_EQ(mkfifo(path(store::data_name).c_str(), 0644), 0);  // opening it for reading would wait for a writer
  every_operation_says_unreadable(site, "a FIFO");
  std::filesystem::remove(path(store::data_name));
  std::filesystem::create_directory(path(store::data_name));
  every_operation_says_unreadable(site, "a directory");
  std::filesystem::remove(path(store::data_name));
  // Ten records more than one read takes, so that a scan to the end needs a second read.
  write_data_file(site, numbered(per_read + 10));
  // A read that fails part way through, past the first buffer.
  faults.when = [](store::file_step s, const std::string&) {
    // Every second read fails: the first one passes and the next reports an error.
    static int reads = 0;
    return s == store::file_step::read && ++reads % 2 == 0;
  };
  // No record has this code, so the search has to go on into the failing read. Answering not_found
  // there would speak for records it never saw.
  EXPECT_EQ(store::find(site, "nope").what, store::cause::unreadable);
}

TEST_F(items_test, a_data_file_without_read_permission_is_never_taken_for_an_empty_one) {
  // Root is not bound by the permission bits, so the file would be readable and the test would
  // fail for no fault of the store.
  if (geteuid() == 0) GTEST_SKIP() << "root reads a file of mode 000";
  write_data_file(site, numbered(5));
  ASSERT_EQ(chmod(path(store::data_name).c_str(), 0), 0);
  every_operation_says_unreadable(site, "mode 000");
}

TEST_F(items_test, a_missing_data_file_is_an_empty_list) {
  EXPECT_EQ(store::find(site, "T1").what, store::cause::not_found);
  EXPECT_NE(store::find(site, "T1").what, store::cause::unreadable);
  EXPECT_EQ(store::read_all(site)->size(), 0u);
  // Update and remove on a missing file answer not_found, and the last check makes sure that
  // neither of them creates it on the way.
  EXPECT_EQ(set_quantity(site, "T1", 1), cause::not_found);
  EXPECT_EQ(store::remove(site, "T1"), cause::not_found);
  EXPECT_FALSE(store::file_exists(path(store::data_name))) << "nothing but an append creates it";
}

}  // namespace
