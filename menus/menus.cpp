#include "menus/menus.h"

#include <array>
#include <string_view>

#include "console/console.h"
#include "console/window.h"
#include "screens/screens.h"

namespace menus {
namespace {

struct label {
  std::string_view plain;
  std::string_view marked;
};

constexpr std::array<label, main_menu_size> main_labels = {{
    {"   Calculate Bill ", " - Calculate Bill "},
    {"   Add Orders      ", " - Add Orders      "},
    {"   Edit Orders     ", " - Edit Orders    "},
    {"   Display Orders   ", " - Display Orders    "},
    {"   Search         ", " - Search         "},
    {"   Delete Orders  ", " - Delete Orders   "},
    {"   Exit           ", " - Exit           "},
}};

constexpr std::array<label, search_menu_size> search_labels = {{
    {"   By Code          ", " - By Code          "},
    {"   By Rate          ", " - By Rate          "},
    {"   By Quantity      ", " - By Quantity      "},
    {"   Back to main menu", " - Back to main menu"},
}};

constexpr int label_column = 30;
constexpr int first_label_row = 23;

template <size_t n>
void draw_labels(const std::array<label, n>& labels, int selection) {
  for (size_t i = 0; i < n; ++i) console::put(label_column, first_label_row + static_cast<int>(i), labels[i].plain);
  if (selection >= 1 && selection <= static_cast<int>(n))
    console::put(label_column, first_label_row + selection - 1, labels[static_cast<size_t>(selection - 1)].marked);
}

int menu_screen(const char* title, int size) {
  console::clear_screen();
  console::window(25, 50, 20, 32);
  console::put(33, 18, title);
  return curser(size);
}

}  // namespace

void highlight(int size, int selection) {
  if (size == main_menu_size) draw_labels(main_labels, selection);
  if (size == search_menu_size) draw_labels(search_labels, selection);
}

int curser(int size) {
  console::gotoxy(label_column, first_label_row);
  int selection = 1;
  int key = '0';
  for (;;) {
    if (key == console::key_up && --selection == 0) selection = size;
    if (key == console::key_down && ++selection == size + 1) selection = 1;
    highlight(size, selection);
    key = console::getch();
    if (key == console::key_enter) return selection;
  }
}

int d_mainmenu() { return menu_screen("CAFE MENU", main_menu_size); }

int d_search() { return menu_screen("SEARCH MENU", search_menu_size); }

void run_menus(const screens::counter& at) {
  enum class state { main_menu, search_menu } now = state::main_menu;
  for (;;) {
    if (now == state::main_menu) {
      switch (d_mainmenu()) {
        case 1: screens::bill(at); break;
        case 2: screens::add(at.operator_name); break;
        case 3: screens::edit(at.operator_name); break;
        case 4: screens::d_all(); break;
        case 5: now = state::search_menu; break;
        case 6: screens::del(at.operator_name); break;
        default: return;  // Exit
      }
    } else {
      switch (d_search()) {
        case 1: screens::d_code(); break;
        case 2: screens::d_rate(); break;
        case 3: screens::d_quan(); break;
        default: now = state::main_menu; break;
      }
    }
  }
}

}  // namespace menus
