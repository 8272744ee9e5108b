#pragma once
// One function per operation screen; each runs to its end and returns to the menus.
#include <string>

#include "store/record.h"

namespace screens {

void bill();
void dbill();
void add();
// Asks on its own screen for a code that no record carries yet.
std::string c_code();
void edit();
void d_all();
void dis_con();
void display(const store::record& r, int row, int serial);
void d_code();
void d_rate();
void d_quan();
void del();

}  // namespace screens
