/*
 * Two constant tables describe the menus and one loop walks them: run_menus draws the current
 * menu, curser turns key presses into a choice counted from 1, and the chosen entry runs a screen,
 * switches the current menu or ends the loop. The tables point at each other's menus by address,
 * so going back is just another switch and no stack is kept.
 */
#include "menus/menus.h"

#include <array>
#include <string>

#include "console/console.h"
#include "screens/screens.h"

namespace menus {
namespace {

const std::array main_entries = {
    entry{"Calculate Bill", 18, 18, screens::bill},
    entry{"Add Orders", 19, 19, screens::add},
    entry{"Edit Orders", 19, 18, screens::edit},
    entry{"Display Orders", 20, 21, screens::d_all},
    entry{"Search", 18, 18, nullptr, &search_menu},
    entry{"Delete Orders", 18, 19, screens::del},
    entry{"Exit", 18, 18},
};

const std::array search_entries = {
    entry{"By Code", 20, 20, screens::d_code},
    entry{"By Rate", 20, 20, screens::d_rate},
    entry{"By Quantity", 20, 20, screens::d_quan},
    entry{"Back to main menu", 20, 20, nullptr, &main_menu},
};

constexpr int label_column = 30;
constexpr int first_label_row = 23;

// The label after its marker, padded to width.
std::string padded(std::string_view marker, std::string_view label, int width) {
  std::string text = std::string(marker) + std::string(label);
  // resize cuts as well as pads, so a width must cover the 3-character marker plus the label:
  // "Back to main menu" has 17 characters and fills its 20 exactly.
  text.resize(static_cast<size_t>(width), ' ');
  return text;
}

int menu_screen(const menu& m) {
  screens::window(25, 50, 20, 32);
  console::put(33, 18, m.title);
  return curser(m);
}

}  // namespace

const menu main_menu{"CAFE MENU", main_entries};
const menu search_menu{"SEARCH MENU", search_entries};

void highlight(const menu& m, int selection) {
  for (size_t i = 0; i < m.entries.size(); ++i)
    console::put(label_column, first_label_row + static_cast<int>(i), padded("   ", m.entries[i].label, m.entries[i].plain_width));
  if (selection >= 1 && selection <= static_cast<int>(m.entries.size())) {
    const entry& marked = m.entries[static_cast<size_t>(selection - 1)];
    // Overwrites the plain text just put on this row; both markers are 3 characters wide, so the
    // label does not shift.
    console::put(label_column, first_label_row + selection - 1, padded(" - ", marked.label, marked.marked_width));
  }
}

int curser(const menu& m) {
  const int size = static_cast<int>(m.entries.size());
  console::gotoxy(label_column, first_label_row);
  int selection = 1;
  // Matches neither arrow, so the first pass only draws entry 1 marked before waiting for a key.
  int key = '0';
  for (;;) {
    // With 7 entries, up from 1 reaches 0 and becomes 7; down from 7 reaches 8 and becomes 1.
    if (key == console::key_up && --selection == 0) selection = size;
    if (key == console::key_down && ++selection == size + 1) selection = 1;
    highlight(m, selection);
    key = console::getch();
    if (key == console::key_enter) return selection;
  }
}

int d_mainmenu() { return menu_screen(main_menu); }

int d_search() { return menu_screen(search_menu); }

void run_menus(const screens::counter& at) {
  const menu* now = &main_menu;
  for (;;) {
    const entry& chosen = now->entries[static_cast<size_t>(menu_screen(*now) - 1)];
    if (chosen.screen) {
      chosen.screen(at);
    } else if (chosen.opens) {
      now = chosen.opens;
    } else {
      return;  // Exit
    }
  }
}

}  // namespace menus
