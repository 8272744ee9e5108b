#pragma once
// One function per operation screen; each runs to its end and returns to the menus.
#include <cctype>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/settings.h"
#include "config/staff.h"
#include "journal/journal.h"
#include "printer/escpos.h"
#include "receipt/receipt.h"
#include "store/items.h"
#include "store/record.h"
#include "store/site.h"
#include "till/till.h"

namespace screens {

// The banner line at (20, 10): ten marks, the text, ten marks.
void banner(std::string_view text, std::string_view mark);
// Clears the screen, draws the welcome banner and the frame of console::frame.
void window(int left, int right, int top, int bottom);
// How a screen that names one item by its code opens: its frame, its title
// on the title band, and where the code is asked for.
struct code_opening {
  int left, right, top, bottom;
  int title_x;
  std::string_view title;
  int prompt_x, prompt_y;
};
// Draws the opening and asks for the code; the code typed.
std::string open_by_code(const code_opening& o);
// The till of this counter (its site, who works at it, its journal), and
// where its receipts go.
struct counter {
  till::till& till;
  receipt::receipt_style receipt;
  // Program and arguments; empty: no receipt is printed.
  std::vector<std::string> receipt_command;
  // Set only when cafe.conf names a level: a bill line leaving its item at or below it is marked.
  std::optional<int> low_stock{};
  // Set when the command takes ESC/POS for this printer; plain text otherwise.
  std::optional<printer::printer> escpos{};
  // The logged-in user's role, for what only a manager may let through.
  config::role role = config::role::manager;
  // The methods a bill is paid by, in the order offered; empty: no payment step.
  std::vector<std::string> payments{};
  // What a cashier's line asks a manager's password for, and the users whose passwords are checked.
  config::approval approval{};
  std::vector<config::user> users{};
  // Whether an invoice asks for its buyer after its total.
  bool ask_buyer = false;
  // The most `disc N` takes off a bill, in percent; 0: the code prompt knows no discount.
  int max_discount = 0;
  // With table service, how many tables there are: a bill first asks for its table.
  std::optional<int> tables{};
  // The stations' commands for the tabs' order slips (in the receipt's format, by the receipt's zone and calendar).
  std::vector<config::station> stations{};
};

// "Calculate Bill": item codes and quantities until "end", each line lowering
// the stock and kept in the journal, then the total and the receipt.
void bill(const counter& at);
// The payment step under a bill's total at total_row: methods by number,
// amounts (cash with what was tendered and the change) until total is paid in
// full, which they then add up to; nothing when Escape at the first method
// goes back to the bill's lines, its rows blanked. next_row is the row under the last payment.
std::optional<std::vector<journal::payment>> take_payment(const std::vector<std::string>& methods, std::int64_t total,
                                                          int total_row, int& next_row);
// The bill's header: the ZEM rule, "CAFE", "CUSTOMER'S BILL" and the column titles.
void dbill();
// "Add Orders": new items, one after another, while the operator answers Y.
void add(const counter& at);
// Asks on its own screen for a code that no record carries yet; nothing once
// it has said that the data file cannot be read.
std::optional<std::string> c_code(const store::site& s);
// Shown by every screen that needed the data file and could not read it.
inline constexpr std::string_view unreadable_message = "Data File Unreadable";
// "Edit Orders": one item found by its code, one of its fields changed in place.
void edit(const counter& at);
// "Display Orders": every item, page by page.
void d_all(const counter& at);
// The listing's header: clears the screen, the ZEM rule, the title and the column titles.
void dis_con();
// One listing line for r at row: serial, name, code, rate and quantity.
void display(const store::record& r, int row, int serial);
// Lists the records that match below the listing header, pausing with the
// prompt more after the 19th, 39th, 59th line...; then a key, the message none
// at (none_x, none_y) when nothing was listed, and one more key.
void list_pages(const store::site& s, const store::match& which, std::string_view more, int none_x, int none_y,
                std::string_view none);
// A name that fits its field and is shown as it is typed, asked again (with a
// note at (note_x, note_y) when too long) until it is.
std::string read_name(int note_x, int note_y);
// A code as every code prompt takes it: one word that fits the code field.
std::string read_code();
// Shown in place of a stored rate that is no rate (a damaged or hostile file).
inline constexpr std::string_view no_rate_text = "invalid";
// The answer to a (Y/N) question.
inline bool yes(int key) { return std::toupper(key) == 'Y'; }
// Search "By Code": the item with exactly that code.
void d_code(const counter& at);
// Search "By Rate": the items whose rate lies between two bounds, both included.
void d_rate(const counter& at);
// Search "By Quantity": the items whose quantity lies between two bounds, both included.
void d_quan(const counter& at);
// "Delete Orders": every record with the code typed goes, the rest stay in their order.
void del(const counter& at);

}  // namespace screens
