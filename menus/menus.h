#pragma once
#include <span>
#include <string_view>

namespace menus {

struct menu;

// One line of a menu: its label, written in a width of its own (the plain and
// the marked texts keep their own trailing spaces), and what choosing it does.
struct entry {
  std::string_view label;
  int plain_width;
  int marked_width;
  void (*screen)() = nullptr;      // runs, then its menu comes back
  const menu* opens = nullptr;     // or the menu shown next; neither: the program ends
};

struct menu {
  std::string_view title;
  std::span<const entry> entries;
};

extern const menu main_menu;
extern const menu search_menu;

// Writes the menu's labels with entry `selection` (from 1) marked.
void highlight(const menu& m, int selection);
// Moves the marker with the arrows (or H and P), wrapping round, until Enter; the entry chosen, from 1.
int curser(const menu& m);
// The main menu's screen and its choice.
int d_mainmenu();
// The search menu's screen and its choice.
int d_search();
// The menus and the screens they run, until the operator chooses "Exit".
void run_menus();

}  // namespace menus
