#pragma once
#include "screens/screens.h"

namespace menus {

inline constexpr int main_menu_size = 7;
inline constexpr int search_menu_size = 4;

// Writes the labels of a menu of size 4 or 7 with the selected one marked.
void highlight(int size, int selection);
// Moves the marker with the arrows (or H and P) until Enter; the entry chosen.
int curser(int size);
int d_mainmenu();
int d_search();
// The menus and the screens they run, until the operator chooses "Exit".
void run_menus(const screens::counter& at);

}  // namespace menus
