// What an import makes of the data file: merged by code or replacing it,
// counted, and written in one step against the file as it stands.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "till/import.h"
#include "till/till.h"
#include "store/file.h"
#include "store/items.h"
#include "tests/unit/journal_support.h"
#include "tests/unit/support.h"

namespace cafe_test {
namespace {

using till::import_mode;
using store::record;

store::file_step failing_step = store::file_step::write;
bool fail_that_step(store::file_step step, const std::string&) { return step == failing_step; }

// A record as a file from elsewhere may hold it: bytes after the name's NUL.
record with_stray_bytes(record r) {
  r.name[13] = 'x';
  return r;
}

class items_import_test : public journal_test {
 protected:
  const record tea = with_stray_bytes(make_record("Tea", "T1", 2.5f, 10));
  const record cake = make_record("Cake", "C1", 4.f, 3);
  const record milk = make_record("Milk", "M1", 1.f, 8);
  const record milk_again = make_record("Milk 2", "M1", 1.5f, 2);
  const std::vector<record> now = {tea, cake, milk, milk_again};
  // Tea repeated as typed, cake with less stock, soup new.
  const std::vector<record> rows = {make_record("Cake", "C1", 4.f, 1), make_record("Tea", "T1", 2.5f, 10),
                                    make_record("Soup", "S1", 6.f, 2)};
};

TEST_F(items_import_test, merge_updates_the_first_record_of_a_code_in_place_and_appends_new_codes) {
  till::import_plan plan = till::plan_import(now, rows, import_mode::merge);
  // The unchanged record keeps its bytes, stray ones included; the second M1 is left alone.
  EXPECT_EQ(bytes_of(plan.after), bytes_of({tea, rows[0], milk, milk_again, rows[2]}));
  EXPECT_EQ(till::summary(plan), "1 added, 1 updated, 1 unchanged");
}

TEST_F(items_import_test, replace_keeps_exactly_the_rows_and_names_what_goes) {
  till::import_plan plan = till::plan_import(now, rows, import_mode::replace);
  EXPECT_EQ(bytes_of(plan.after), bytes_of({rows[0], tea, rows[2]}));
  EXPECT_EQ(plan.removed, (std::vector<std::string>{"M1", "M1"}));
  EXPECT_EQ(till::summary(plan), "1 added, 1 updated, 1 unchanged, 2 removed: \"M1\", \"M1\"");

  // A duplicate of a code the rows keep goes too; a code that could act on a terminal is shown escaped.
  record odd = make_record("Odd", "\x1b[", 1.f, 1);
  plan = till::plan_import({cake, odd, cake}, {cake}, import_mode::replace);
  EXPECT_EQ(bytes_of(plan.after), bytes_of({cake}));
  EXPECT_EQ(till::summary(plan), "0 added, 0 updated, 1 unchanged, 2 removed: \"\\x1b[\", \"C1\"");

  plan = till::plan_import(now, {}, import_mode::replace);
  EXPECT_TRUE(plan.after.empty());
  EXPECT_EQ(plan.removed.size(), now.size());
}

TEST_F(items_import_test, the_import_is_planned_against_the_file_under_the_lock) {
  // What the file holds when the lock is taken, not what it held at a dry run, is merged into.
  write_data_file(site, {cake, milk});
  std::vector<record> seen_before;
  store::result<till::import_plan> done = till::import_items(site, 
      rows, import_mode::merge,
      [&](const std::vector<record>& before, const till::import_plan&) {
        seen_before = before;
        return store::result<>();
      });
  ASSERT_EQ(done.what, store::cause::done);
  EXPECT_EQ(bytes_of(seen_before), bytes_of({cake, milk}));
  EXPECT_EQ(read_file(path(store::data_name)), bytes_of({rows[0], milk, rows[1], rows[2]}));
  EXPECT_EQ(till::summary(*done), "2 added, 1 updated, 0 unchanged");
}

// Another counter adds Bun just before the import takes the exclusive lock: the second open of record.txt.
int data_file_opens = 0;
bool bun_added_before_the_lock(store::file_step step, const std::string& path) {
  if (step == store::file_step::open && is_file(path, store::data_name) && ++data_file_opens == 2) {
    std::ofstream(path, std::ios::binary | std::ios::app) << bytes_of({make_record("Bun", "B1", 1.f, 4)});
  }
  return false;
}

TEST_F(items_import_test, a_file_changed_between_the_read_and_the_lock_is_planned_again) {
  const record bun = make_record("Bun", "B1", 1.f, 4);
  for (bool recorded : {false, true}) {
    SCOPED_TRACE(recorded ? "with its movements" : "alone");
    write_data_file(site, {cake, milk});
    data_file_opens = 0;
    faults.when = bun_added_before_the_lock;
    store::result<till::import_plan> done = recorded ? till::import(site, "owner", rows, import_mode::merge)
                                           : till::import_items(site, rows, import_mode::merge);
    faults.when = nullptr;
    ASSERT_EQ(done.what, store::cause::done);
    EXPECT_EQ(read_file(path(store::data_name)), bytes_of({rows[0], milk, bun, rows[1], rows[2]})) << "Bun is kept";
    EXPECT_EQ(till::summary(*done), "2 added, 1 updated, 0 unchanged");
  }
  // The movements are those of the plan made under the lock: none for Bun, which the import left alone.
  journal::db d = reader(site);
  std::vector<std::string> codes;
  for (const journal::move_record& m : moves_of(d)) codes.push_back(m.code);
  EXPECT_EQ(codes, (std::vector<std::string>{"C1", "T1", "S1"}));
}

TEST_F(items_import_test, a_refused_or_failed_write_changes_nothing) {
  write_data_file(site, now);
  const std::string old_bytes = read_file(path(store::data_name));
  store::result<till::import_plan> refused = till::import_items(site, 
      rows, import_mode::replace, [](const std::vector<record>&, const till::import_plan&) -> store::result<> {
        return store::failure{store::cause::journal_refused, "refused"};
      });
  EXPECT_EQ(refused.what, store::cause::journal_refused);
  EXPECT_EQ(read_file(path(store::data_name)), old_bytes);

  for (store::file_step failing : {store::file_step::write, store::file_step::sync, store::file_step::rename}) {
    failing_step = failing;
    faults.when = fail_that_step;
    bool told = false;
    store::result<till::import_plan> failed =
        till::import_items(site, rows, import_mode::merge, {}, [&](const std::vector<record>&, const till::import_plan&) {
          told = true;
          return store::result<>();
        });
    faults.when = nullptr;
    EXPECT_EQ(failed.what, store::cause::not_saved);
    EXPECT_FALSE(told) << "a failed write is never reported as written";
    EXPECT_EQ(read_file(path(store::data_name)), old_bytes);
  }

  // A recorded import's intent goes with the file it never put in place, whichever step failed.
  for (store::file_step failing :
       {store::file_step::link, store::file_step::write, store::file_step::sync, store::file_step::rename}) {
    failing_step = failing;
    faults.when = fail_that_step;
    store::result<till::import_plan> failed = till::import(site, "owner", rows, import_mode::merge);
    faults.when = nullptr;
    EXPECT_EQ(failed.what, store::cause::not_saved);
    EXPECT_EQ(read_file(path(store::data_name)), old_bytes);
    EXPECT_EQ(stored(site, "SELECT count(*) FROM imports"), "0");
    EXPECT_EQ(stored(site, "SELECT count(*) FROM moves"), "0");
  }
}

TEST_F(items_import_test, an_import_into_a_directory_without_items_makes_the_data_file) {
  store::result<till::import_plan> done = till::import_items(site, rows, import_mode::merge);
  ASSERT_EQ(done.what, store::cause::done);
  EXPECT_EQ(read_file(path(store::data_name)), bytes_of(rows));
  EXPECT_EQ(till::summary(*done), "3 added, 0 updated, 0 unchanged");
}

// The movements of a whole-file change, all of them.
std::vector<journal::move> import_moves(const std::vector<record>& before, const std::vector<record>& after) {
  std::vector<journal::move> moves;
  till::each_import_move(before, after, [&](const journal::move& m) {
    moves.push_back(m);
    return true;
  });
  return moves;
}

// A movement as a line: code, quantity before and after ("-" for none).
std::string move_text(const journal::move& m) {
  auto quantity = [](const std::optional<journal::item>& i) { return i ? std::to_string(i->quantity) : "-"; };
  std::string code = m.after ? m.after->code : m.before->code;
  return code + " " + quantity(m.before) + " " + quantity(m.after);
}

TEST_F(items_import_test, a_movement_for_each_code_that_changes_appears_or_goes) {
  record tea_renamed = tea;
  store::set_field(tea_renamed.name, "Green Tea");
  // The second M1 is no item a lookup finds: its going is no movement.
  std::vector<journal::move> moves =
      import_moves(now, {make_record("Soup", "S1", 6.f, 2), tea_renamed, cake, milk});
  std::vector<std::string> lines;
  for (const journal::move& m : moves) {
    EXPECT_EQ(m.why, journal::reason::import);
    lines.push_back(move_text(m));
  }
  EXPECT_EQ(lines, (std::vector<std::string>{"S1 - 2", "T1 10 10"}));
  EXPECT_EQ(moves[1].after->name, "Green Tea");

  moves = import_moves(now, {cake});
  lines.clear();
  for (const journal::move& m : moves) lines.push_back(move_text(m));
  EXPECT_EQ(lines, (std::vector<std::string>{"T1 10 -", "M1 8 -"}));
  EXPECT_TRUE(import_moves(now, now).empty());

  // In the new file too only a code's first record counts; the order is the new file's, whatever the codes'.
  record milk_less = milk;
  milk_less.quantity = 5;
  moves = import_moves(now, {milk_less, cake, milk_again, make_record("Soup", "S1", 6.f, 2)});
  lines.clear();
  for (const journal::move& m : moves) lines.push_back(move_text(m));
  EXPECT_EQ(lines, (std::vector<std::string>{"M1 8 5", "S1 - 2", "T1 10 -"}));
}

// The movements an import records come from its plan's pairing; a settling
// makes them again from the two files alone. Both must give the same, codes
// repeated on either side included.
TEST_F(items_import_test, the_plans_movements_are_those_the_two_files_give) {
  std::uint32_t seed = 7;
  auto next = [&](std::uint32_t below) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % below;
  };
  auto some_records = [&](std::uint32_t most) {
    std::vector<record> out;
    for (std::uint32_t k = next(most + 1); k > 0; --k)
      out.push_back(make_record("Item", std::string(1, static_cast<char>('A' + next(5))), 1.f,
                                static_cast<std::int32_t>(next(3))));
    return out;
  };
  auto texts = [](const std::vector<journal::move>& moves) {
    std::vector<std::string> out;
    for (const journal::move& m : moves) out.push_back(move_text(m));
    return out;
  };
  for (int round = 0; round < 400; ++round) {
    const std::vector<record> before = some_records(6);
    std::vector<record> given = some_records(6);
    // The reader gives each code once; a few rounds keep the repeats, which a plan must take as well.
    if (round % 4 != 0) {
      std::vector<record> once;
      for (const record& r : given)
        if (std::none_of(once.begin(), once.end(), [&](const record& o) { return store::code_of(o) == store::code_of(r); }))
          once.push_back(r);
      given = once;
    }
    for (import_mode mode : {import_mode::merge, import_mode::replace}) {
      SCOPED_TRACE("round " + std::to_string(round) + (mode == import_mode::merge ? ", merge" : ", replace"));
      till::import_plan plan = till::plan_import(before, given, mode);
      std::vector<journal::move> planned;
      till::each_import_move(before, plan.after, plan.pairs, [&](const journal::move& m) {
        planned.push_back(m);
        return true;
      });
      EXPECT_EQ(texts(planned), texts(import_moves(before, plan.after)));
    }
  }
}

TEST_F(items_import_test, a_recorded_import_keeps_its_movements_with_the_user_running_it) {
  write_data_file(site, now);
  store::result<till::import_plan> done = till::import(site, "owner", rows, import_mode::replace);
  ASSERT_EQ(done.what, store::cause::done) << done.message;
  EXPECT_EQ(read_file(path(store::data_name)), bytes_of(done->after));
  journal::db d = reader(site);
  std::vector<journal::move_record> moves = moves_of(d);
  std::vector<std::string> lines;
  for (const journal::move_record& m : moves) {
    EXPECT_EQ(m.why, journal::reason::import);
    EXPECT_EQ(m.operator_name, "owner");
    lines.push_back(m.code + " " + (m.before ? std::to_string(*m.before) : "-") + " " +
                    (m.after ? std::to_string(*m.after) : "-"));
  }
  EXPECT_EQ(lines, (std::vector<std::string>{"C1 3 1", "S1 - 2", "M1 8 -"}));
  EXPECT_EQ(stored(site, "SELECT count(*) FROM moves WHERE state = 'pending'"), "0");
  EXPECT_EQ(stored(site, "SELECT group_concat(state) FROM imports"), "done");
  EXPECT_FALSE(store::file_exists(path(store::previous_name))) << "the old file is let go once recorded";

  // The same rows again change nothing: no intent, no movement, and no kept file left behind.
  done = till::import(site, "owner", rows, import_mode::replace);
  ASSERT_EQ(done.what, store::cause::done) << done.message;
  EXPECT_EQ(stored(site, "SELECT count(*) FROM imports"), "1");
  journal::db again = reader(site);
  EXPECT_EQ(moves_of(again).size(), moves.size());
  EXPECT_FALSE(store::file_exists(path(store::previous_name)));
}

// Every movement of the import's movements as a line, in the order recorded.
std::vector<std::string> recorded_import(const store::site& s) {
  journal::db d = reader(s);
  std::vector<std::string> lines;
  for (const journal::move_record& m : moves_of(d))
    if (m.why == journal::reason::import)
      lines.push_back(m.code + " " + (m.before ? std::to_string(*m.before) : "-") + " " +
                      (m.after ? std::to_string(*m.after) : "-") + " " + m.operator_name + " " + m.at);
  return lines;
}

TEST_F(items_import_test, many_movements_are_recorded_whole_and_in_the_file_order) {
  // More than one statement's worth of rows, and a few over.
  std::vector<record> many;
  for (int i = 0; i < 1250; ++i) many.push_back(make_record("Item", std::to_string(i), 1.f, i));
  write_data_file(site, {});
  ASSERT_TRUE(till::import(site, "owner", many, import_mode::merge));
  std::vector<std::string> lines = recorded_import(site);
  ASSERT_EQ(lines.size(), 1250u);
  for (std::size_t i = 0; i < lines.size(); ++i)
    EXPECT_EQ(lines[i].substr(0, lines[i].find(" owner")), std::to_string(i) + " - " + std::to_string(i));
}

TEST_F(items_import_test, an_import_that_died_half_way_is_settled_by_the_next_change_from_its_intent) {
  const std::vector<record> after = till::plan_import(now, rows, import_mode::replace).after;
  struct left {
    const char* what;
    std::vector<record> data_file;
    bool kept;  // the old file kept beside it
    store::cause touched;
    std::vector<std::string> moves;
  };
  const std::vector<left> cases = {
      {"the new file in place", after, true, store::cause::done, {"C1 3 1", "S1 - 2", "M1 8 -"}},
      {"the old file still in place", now, true, store::cause::done, {}},
      {"the old file in place, none kept", now, false, store::cause::done, {}},
      // Nothing to make the movements from: no change is recorded until the kept file is back.
      {"the new file in place, none kept", after, false, store::cause::journal_refused, {}},
  };
  for (const left& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* f : {"sales.db", "sales.db-wal", "sales.db-shm", "record.txt.prev"}) std::filesystem::remove(path(f));
    write_data_file(site, c.data_file);
    if (c.kept) {
      write_data_file(site, now);
      std::filesystem::rename(path(store::data_name), path(store::previous_name));
      write_data_file(site, c.data_file);
    }
    std::string at;
    {
      journal::db d = writer(site);
      store::result<journal::import_intent> intent = journal::begin_import(
          d, "owner", static_cast<std::int64_t>(after.size() * store::record_size), store::digest_of(after), {});
      ASSERT_TRUE(intent);
      at = intent->at;
    }
    till::till t(site, "user");
    store::result<record> touched = t.edit("C1", [](record r) { return r; });
    EXPECT_EQ(touched.what, c.touched) << touched.message;
    // Made by whoever imported, when the intent was recorded.
    std::vector<std::string> moves;
    for (const std::string& m : c.moves) moves.push_back(m + " owner " + at);
    EXPECT_EQ(recorded_import(site), moves);
    if (c.touched == store::cause::done) {
      EXPECT_EQ(stored(site, "SELECT count(*) FROM imports WHERE state = 'pending'"), "0");
      journal::db d = writer(site);
      ASSERT_TRUE(till::settle(d));
      EXPECT_FALSE(store::file_exists(path(store::previous_name))) << "let go by the next settling under the lock";
    } else {
      EXPECT_NE(touched.message.find(store::previous_name), std::string::npos) << touched.message;
      EXPECT_EQ(stored(site, "SELECT count(*) FROM imports WHERE state = 'pending'"), "1");
    }
  }
}

TEST_F(items_import_test, a_journal_that_cannot_be_written_refuses_the_import) {
  write_data_file(site, now);
  const std::string old_bytes = read_file(path(store::data_name));
  // Not a journal: a file of something else in sales.db's place.
  {
    std::ofstream other(path(journal::journal_name));
    other << "not a database";
  }
  store::result<till::import_plan> refused = till::import(site, "owner", rows, import_mode::merge);
  EXPECT_EQ(refused.what, store::cause::journal_refused);
  EXPECT_NE(refused.message, "");
  EXPECT_EQ(read_file(path(store::data_name)), old_bytes);
  EXPECT_EQ(read_file(path(journal::journal_name)), "not a database");
}

}  // namespace
}  // namespace cafe_test
