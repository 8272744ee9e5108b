#pragma once
// One function per operation screen; each runs to its end and returns to the menus.
#include <cctype>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "store/record.h"

namespace screens {

void bill();
void dbill();
void add();
// Asks on its own screen for a code that no record carries yet; nothing once
// it has said that the data file cannot be read.
std::optional<std::string> c_code();
// Shown by every screen that needed the data file and could not read it.
inline constexpr std::string_view unreadable_message = "Data File Unreadable";
void edit();
void d_all();
void dis_con();
void display(const store::record& r, int row, int serial);
// Lists the records that match below the listing header, pausing with the
// prompt more after the 19th, 39th, 59th line...; then a key, the message none
// at (none_x, none_y) when nothing was listed, and one more key.
void list_pages(const std::function<bool(const store::record&)>& match, std::string_view more, int none_x, int none_y,
                std::string_view none);
// A name that fits its field, asked again with a note at (note_x, note_y) until it does.
std::string read_name(int note_x, int note_y);
// A code as every code prompt takes it: one word that fits the code field.
std::string read_code();
// The quantities a prompt takes and a sale leaves: every one fits the listing's
// and the bill's columns.
inline constexpr int quantity_min = -9'999'999;
inline constexpr int quantity_max = 99'999'999;
// Shown in place of a stored rate that is no rate (a damaged or hostile file).
inline constexpr std::string_view no_rate_text = "invalid";
// The answer to a (Y/N) question.
inline bool yes(int key) { return std::toupper(key) == 'Y'; }
void d_code();
void d_rate();
void d_quan();
void del();

}  // namespace screens
