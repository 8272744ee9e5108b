// The two menus: their labels, the marker's moves and the loop between them.
#include <string>
#include <vector>

#include "console/console.h"
#include "menus/menus.h"
#include "tests/unit/support.h"

namespace {

using cafe_test::screen_test;
using cafe_test::snapshot;

// An entry's two texts, with their trailing blanks, which count because the marked one is written
// over the plain one.
struct label {
  std::string plain;
  std::string marked;
};

// The widths differ within some pairs: Edit Orders is 19 cells plain and 18 marked, Display Orders
// 20 and 21.
const std::vector<label> main_labels = {
    {"   Calculate Bill ", " - Calculate Bill "},
    {"   Add Orders      ", " - Add Orders      "},
    {"   Edit Orders     ", " - Edit Orders    "},
    {"   Display Orders   ", " - Display Orders    "},
    {"   Search         ", " - Search         "},
    {"   Delete Orders  ", " - Delete Orders   "},
    {"   Exit           ", " - Exit           "},
};

// Here all texts are 20 cells wide, so a marked label covers its plain one exactly.
const std::vector<label> search_labels = {
    {"   By Code          ", " - By Code          "},
    {"   By Rate          ", " - By Rate          "},
    {"   By Quantity      ", " - By Quantity      "},
    {"   Back to main menu", " - Back to main menu"},
};

// Tells the menus apart by address, so it works for the two global menu objects and not for a copy
// of main_menu.
const std::vector<label>& labels_of(const menus::menu& m) { return &m == &menus::main_menu ? main_labels : search_labels; }

// Text written over a row, as the screen does, right-trimmed.
std::string over(std::string row, size_t x, const std::string& text) {
  // Grows the row first, because replace may not start beyond its end: a label at column 30 of an
  // empty row needs the blanks before it.
  if (row.size() < x + text.size()) row.resize(x + text.size(), ' ');
  row.replace(x, text.size(), text);
  // For a row of blanks find_last_not_of gives npos, and adding 1 wraps to 0, so the result is
  // empty.
  return row.substr(0, row.find_last_not_of(' ') + 1);
}

// Label row of entry k when `selected` is marked: the plain label, then the
// marked one over it (a shorter marked label leaves the plain one's tail).
std::string label_row(const menus::menu& m, int k, int selected) {
  // Entries count from 1, the vector from 0.
  const label& l = labels_of(m)[static_cast<size_t>(k - 1)];
  std::string row = over("", 30, l.plain);
  return k == selected ? over(row, 30, l.marked) : row;
}

// The entry whose label carries the marker, or 0 when none does.
int marked_entry(const snapshot& shot, int size) {
  // Also checks that no second entry is marked, so callers need only compare the number.
  int found = 0;
  for (int k = 1; k <= size; ++k) {
    // Entry k is on row 22 + k. No plain label contains a dash between blanks, so finding one
    // means the marker.
    if (shot.row(22 + k).find(" - ") != std::string::npos) {
      EXPECT_EQ(found, 0) << "two entries marked";
      found = k;
    }
  }
  return found;
}

class menus_test : public screen_test {};

TEST_F(menus_test, highlight_writes_every_label_and_marks_one) {
  for (const menus::menu* m : {&menus::main_menu, &menus::search_menu}) {
    const int size = static_cast<int>(labels_of(*m).size());
    // 0 and size + 1 lie just outside the menu and must mark nothing, while all labels are still
    // written.
    for (int selected = 0; selected <= size + 1; ++selected) {
      // Starts from a blank screen, so that nothing of the previous selection can pass for this
      // one's output.
      console::clear_screen();
      menus::highlight(*m, selected);
      for (int k = 1; k <= size; ++k)
        EXPECT_EQ(row(22 + k), label_row(*m, k, selected)) << m->title << " selected " << selected;
      // The rows just above and below the labels must stay untouched.
      EXPECT_EQ(row(22), "");
      EXPECT_EQ(row(23 + size), "");
    }
  }
}

// A run of keys and the entry, counted from 1, that Enter then chooses.
struct move_case {
  const menus::menu& m;
  std::string keys;  // before the Enter that ends the choice
  int chosen;
};

TEST_F(menus_test, curser_moves_with_wrap_around_and_enter_chooses) {
  const std::string up = "\x1b[A", down = "\x1b[B";
  // H and P move like the up and down arrows, and both arrow encodings, with [ and with O, are
  // taken. Moves wrap: eight P in the seven-entry menu go once round to 1 and on to 2, and five
  // moves down in the four-entry menu also end on 2.
  const std::vector<move_case> cases = {
      {menus::main_menu, "", 1},
      {menus::main_menu, up, 7},
      {menus::main_menu, up + up, 6},
      {menus::main_menu, down, 2},
      {menus::main_menu, up + down, 1},
      {menus::main_menu, down + down + down + down + down + down, 7},
      {menus::main_menu, down + down + down + down + down + down + down, 1},
      {menus::main_menu, "\x1bOA", 7},
      {menus::main_menu, "\x1bOB", 2},
      {menus::main_menu, "H", 7},
      {menus::main_menu, "P", 2},
      {menus::main_menu, "PPPPPPPP", 2},
      {menus::main_menu, "xq 0\x03\x1a\x1b\x1b[C\x1b[D", 1},  // other keys only redraw
      {menus::main_menu, "P" + up + "x", 1},
      {menus::search_menu, "", 1},
      {menus::search_menu, up, 4},
      {menus::search_menu, "H", 4},
      {menus::search_menu, down + down + down, 4},
      {menus::search_menu, down + down + down + down, 1},
      {menus::search_menu, "PPP" + down + down, 2},
  };
  for (const auto& c : cases) {
    console::clear_screen();
    // Enter is the last key queued, so script_done also shows that none of the keys before it
    // ended the choice.
    term.keys(c.keys + "\r");
    EXPECT_EQ(menus::curser(c.m), c.chosen) << c.m.title << " " << testing::PrintToString(c.keys);
    EXPECT_TRUE(term.script_done());
  }
}

TEST_F(menus_test, the_marker_shows_each_move) {
  // Each snapshot comes before a key, so it shows the result of the key before it, and the first
  // shows the starting state.
  term.snap().keys("\x1b[A").snap().keys("\x1b[B").snap().keys("\x1b[B").snap().keys("z").snap().keys("\r");
  EXPECT_EQ(menus::curser(menus::main_menu), 2);
  // Up from entry 1 wraps to 7, two downs lead through 1 to 2, and z leaves the marker where it
  // was.
  const std::vector<int> marks = {1, 7, 1, 2, 2};
  ASSERT_EQ(term.snapshots.size(), marks.size());
  for (size_t i = 0; i < marks.size(); ++i) EXPECT_EQ(marked_entry(snap(i), 7), marks[i]) << "snapshot " << i;
}

TEST_F(menus_test, main_menu_screen_in_its_frame) {
  // Three moves down reach Display Orders for the second snapshot; one more and Enter choose entry
  // 5.
  term.snap().keys("\x1b[B\x1b[B\x1b[B").snap().keys("\x1b[B\r");
  EXPECT_EQ(menus::d_mainmenu(), 5);
  const std::string b = console::blocks(1);
  // The frame is 26 cells wide from column 25, which puts its walls at columns 25 and 50 with 24
  // cells between them.
  const std::string wall_gap = std::string(24, ' ');
  const snapshot& first = snap(0);
  EXPECT_EQ(first.row(17), std::string(25, ' ') + console::blocks(26));
  EXPECT_EQ(first.row(18), std::string(25, ' ') + b + "       CAFE MENU" + std::string(8, ' ') + b);
  EXPECT_EQ(first.row(20), std::string(25, ' ') + console::blocks(26));
  EXPECT_EQ(first.row(23), std::string(25, ' ') + b + "     - Calculate Bill   " + b);
  EXPECT_EQ(first.row(24), std::string(25, ' ') + b + "       Add Orders       " + b);
  EXPECT_EQ(first.row(29), std::string(25, ' ') + b + "       Exit             " + b);
  EXPECT_EQ(first.row(30), std::string(25, ' ') + b + wall_gap + b);
  EXPECT_EQ(first.row(32), std::string(25, ' ') + console::blocks(26));
  // The longer marked label is written whole, over the right wall of its row.
  EXPECT_EQ(snap(1).row(26), std::string(25, ' ') + b + "     - Display Orders");
  // Once the marker has moved on, the first entry is back to its plain label with both walls
  // intact.
  EXPECT_EQ(snap(1).row(23), std::string(25, ' ') + b + "       Calculate Bill   " + b);
}

TEST_F(menus_test, search_menu_screen_in_its_frame) {
  // One move up from the first entry wraps to the last.
  term.snap().keys("\x1b[A\r");
  EXPECT_EQ(menus::d_search(), 4);
  const std::string b = console::blocks(1);
  EXPECT_EQ(snap(0).row(18), std::string(25, ' ') + b + "       SEARCH MENU" + std::string(6, ' ') + b);
  EXPECT_EQ(snap(0).row(23), std::string(25, ' ') + b + "     - By Code          " + b);
  // This label runs from column 30 to 49, right up to the wall at 50.
  EXPECT_EQ(snap(0).row(26), std::string(25, ' ') + b + "       Back to main menu" + b);
  EXPECT_EQ(snap(0).row(27), std::string(25, ' ') + b + std::string(24, ' ') + b);
}

TEST_F(menus_test, the_menus_loop_until_exit_and_start_each_visit_afresh) {
  const std::string up = "\x1b[A", down = "\x1b[B";
  // Four moves down in all pick entry 5, Search, with a snapshot halfway; the last snapshot on
  // this line already shows the search menu waiting for a key.
  term.keys(down + down).snap().keys(down + down + "\r").snap();  // to Search
  // The search menu goes from 1 to 2, then two moves up wrap to 4, which leads back.
  term.keys(down).snap().keys(up + up + "\r").snap();             // Back to main menu
  // One move up reaches Exit only if the main menu starts again at entry 1 rather than at 5, where
  // it was left.
  term.keys(up + "\r");                                           // Exit
  menus::run_menus(at_counter);
  EXPECT_TRUE(term.script_done());
  ASSERT_EQ(term.snapshots.size(), 4u);
  EXPECT_EQ(marked_entry(snap(0), 7), 3);
  EXPECT_NE(snap(1).row(18).find("SEARCH MENU"), std::string::npos);
  EXPECT_EQ(marked_entry(snap(1), 4), 1);
  // The main menu has its fifth label on this row, while the search menu has only four.
  EXPECT_EQ(snap(1).row(27), std::string(25, ' ') + console::blocks(1) + std::string(24, ' ') + console::blocks(1))
      << "the main menu's labels are gone";
  EXPECT_EQ(marked_entry(snap(2), 4), 2);
  EXPECT_NE(snap(3).row(18).find("CAFE MENU"), std::string::npos);
  EXPECT_EQ(marked_entry(snap(3), 7), 1);
}

}  // namespace
