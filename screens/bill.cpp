#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config/settings.h"
#include "console/console.h"
#include "journal/journal.h"
#include "printer/escpos.h"
#include "receipt/invoice_print.h"
#include "receipt/print.h"
#include "receipt/receipt.h"
#include "screens/screens.h"
#include "store/items.h"
#include "tax/head.h"
#include "text/cells.h"
#include "text/numbers.h"
#include "text/tax.h"
#include "till/till.h"

namespace screens {
namespace {

constexpr int first_line_row = 29;
// Rows 18 and 19 hold the prompts, a long entry can wrap onto row 20, and a
// refused line says so on row 21.
constexpr int first_entry_row = 18;
constexpr int last_entry_row = 21;
// After a line's Total column, on a line that leaves its item's stock low.
constexpr std::string_view low_mark = " LOW";
constexpr int refusal_x = 25;
constexpr int refusal_y = 21;
// A manager's password is asked under the quantity prompt, three times at most.
constexpr int approval_y = 20;
constexpr int approval_tries = 3;
// The longest buyer's name the bill takes, in cells: it fits beside its prompt.
constexpr int max_buyer_cells = 40;
// The longest note a line takes for the kitchen, in cells.
constexpr int max_note_cells = 40;
// A table's bill names it beside the bill's title.
constexpr int table_x = 50;
constexpr int table_y = 25;
constexpr std::string_view split_word = "split";

// Clears the entry rows whole, so no part of a longer earlier entry stays.
void blank_rows(int first, int last) {
  for (int y = first; y <= last; ++y) console::put(0, y, std::string(console::columns, ' '));
}

// Money right-aligned in width columns, as "%*.2f" shows it.
std::string money(std::int64_t cents, int width) {
  std::string text = text::cents_text(cents);
  return std::string(static_cast<size_t>(std::max(0, width - static_cast<int>(text.size()))), ' ') + text;
}

void refuse(std::string_view why) {
  console::put(refusal_x, refusal_y, why);
  console::wait_key();
}

// The manager whose password is typed under the line, three tries at most; nothing when none came.
std::optional<std::string> manager_password(const counter& at) {
  for (int tries = 0; tries < approval_tries; ++tries) {
    blank_rows(approval_y, approval_y);
    console::put(25, approval_y, "Manager's Password:");
    console::secret password;
    console::read_secret(password, static_cast<size_t>(config::max_password));
    if (std::optional<config::user> manager = config::manager_matching(at.users, password.text.data()))
      return manager->name;
  }
  return std::nullopt;
}

// Who lets a cashier's correction or return through, when cafe.conf asks for
// it: empty when no one need be asked, nothing when no manager's password came.
std::optional<std::string> approver(const counter& at, const till::bill& sales, std::string_view code, int quantity) {
  if (quantity >= 0 || at.role == config::role::manager) return std::string();
  if (!(sales.corrects(code, quantity) ? at.approval.corrections : at.approval.returns)) return std::string();
  return manager_password(at);
}

// The invoice's buyer, asked after its total: Enter at the PAN for none, which
// a total the law wants a buyer on does not take.
void ask_buyer(till::bill& sales, std::int64_t total) {
  const bool needed = total > tax::buyer_needed_above;
  for (;;) {
    blank_rows(first_entry_row, last_entry_row);
    console::put(25, 18, "Buyer's PAN:");
    std::string pan = console::read_word_or_none();
    if (pan.empty() && !needed) return;
    if (pan.empty()) {
      refuse("Buyer Needed Above NRs. " + text::cents_text(tax::buyer_needed_above));
      continue;
    }
    if (!text::is_pan(pan)) {
      refuse("PAN Is 9 Digits");
      continue;
    }
    for (;;) {
      blank_rows(first_entry_row + 1, last_entry_row);
      console::put(25, 19, "Buyer's Name:");
      std::string name = console::read_shown_text(console::max_line_bytes, {});
      if (text::cells(name) <= max_buyer_cells) {
        sales.set_buyer(std::move(name), std::move(pan));
        return;
      }
      refuse("Name Is Too Long");
    }
  }
}

// The bill as the journal keeps it, piped to the receipt command; false when it was not printed.
bool print_receipt(const counter& at, std::int64_t number) {
  auto give = [&](const journal::bill_record& b, const receipt::receipt_style& style) {
    if (!at.escpos) return receipt::print_with(at.till.site(), at.receipt_command, receipt::receipt(b, style));
    store::result<std::string> bytes = printer::escpos(printer::printer_lines(b, style, *at.escpos), *at.escpos);
    return bytes && receipt::print_with(at.till.site(), at.receipt_command, *bytes);
  };
  store::result<journal::db*> d = at.till.journal();
  return d && receipt::print_bill(**d, number, at.receipt, at.till.operator_name(), give).done();
}

// "send": the tab's unsent lines on their numbered slips, then each slip
// handed to its station's command; a slip that did not print says so and
// stays in the journal for its reprint. False when the journal refused the send.
bool send_slips(const counter& at, till::bill& sales) {
  store::result<std::vector<journal::kot>> sent = sales.send();
  if (!sent) {
    refuse("Sale Not Recorded");
    return false;
  }
  for (const journal::kot& k : *sent) {
    store::result<std::string> bytes = printer::slip_bytes(k, at.receipt, at.escpos);
    // A slip that cannot be drawn is one not printed, kept for its reprint as well.
    store::result<> printed =
        bytes ? receipt::print_slip(at.till.site(), k.station, config::station_command(at.stations, k.station), *bytes)
              : store::result<>(store::failure{store::cause::not_saved, "Order Slip Not Printed: " + k.station});
    if (!printed) {
      refuse(printed.message);
      blank_rows(refusal_y, refusal_y);
    }
  }
  return true;
}

// Where the bill's lines have got to: the next line's row and serial, and the sum so far.
struct lines_so_far {
  int row = first_line_row;
  int serial = 1;
  std::int64_t sum = 0;
};

// What the code prompt takes for a discount: "disc" and its percent.
constexpr std::string_view discount_word = "disc";

// A discount's line under the others: the name from the item's column over
// the quantity's, the (negative) amount in the total's.
void show_discount(lines_so_far& lines, std::int64_t serial, std::string_view name, std::int64_t amount) {
  console::gotoxy(11, lines.row);
  console::print("%4lld", static_cast<long long>(serial));
  console::write(" " + std::string(name) + std::string(static_cast<size_t>(21 - static_cast<int>(name.size())), ' ') +
                 std::string(15, ' ') + money(amount, 13));
  lines.sum += amount;
  lines.row += 2;
  lines.serial = static_cast<int>(serial) + 1;
}

// "disc N" typed at the code prompt: N percent off the lines so far, shown as
// a line of its own; a refusal's note otherwise, left in sight as a refused
// code's is.
void take_discount(const counter& at, till::bill& sales, lines_so_far& lines, std::string_view typed) {
  std::string_view argument = typed.substr(discount_word.size());
  argument.remove_prefix(std::min(argument.size(), argument.find_first_not_of(" \t")));
  const std::string most = std::to_string(at.max_discount);
  std::optional<int> percent = console::parse_int(argument, 1, 100);
  if (sales.discounted()) {
    console::put(refusal_x, refusal_y, "Discount Already Given");
    return;
  }
  if (!percent) {
    console::put(refusal_x, refusal_y, "Discount Is 1% To " + most + "%");
    return;
  }
  if (*percent > at.max_discount) {
    console::put(refusal_x, refusal_y, "Discount Above " + most + "%");
    return;
  }
  std::string approved_by;
  if (at.role != config::role::manager && at.approval.discounts) {
    std::optional<std::string> manager = manager_password(at);
    if (!manager) {
      refuse("Discount Not Approved");
      blank_rows(refusal_y, refusal_y);
      return;
    }
    approved_by = std::move(*manager);
  }
  store::result<std::int64_t> off = sales.discount(*percent, approved_by);
  if (off.what == till::cause::out_of_range) {
    console::put(refusal_x, refusal_y, "Nothing To Discount");
    return;
  }
  if (!off) {
    refuse("Discount Not Recorded");
    blank_rows(refusal_y, refusal_y);
    return;
  }
  show_discount(lines, lines.serial, journal::discount_name(*percent), -*off);
}

// Whether what the code prompt took is "disc", alone or with its argument.
bool is_discount(const counter& at, std::string_view code) {
  return at.max_discount > 0 && code.substr(0, discount_word.size()) == discount_word &&
         (code.size() == discount_word.size() || code[discount_word.size()] == ' ' || code[discount_word.size()] == '\t');
}

// One line of the bill under the others, with its serial.
void show_line(const counter& at, lines_so_far& lines, std::int64_t serial, std::string_view name, std::int64_t ordered,
               std::int64_t rate, std::optional<int> left) {
  std::int64_t total = rate * ordered;
  console::gotoxy(11, lines.row);
  console::print("%4lld", static_cast<long long>(serial));
  console::write_data(console::right_aligned(name, 9));
  console::print("%13lld", static_cast<long long>(ordered));
  console::write(money(rate, 15) + money(total, 13));
  if (at.low_stock && left && *left <= *at.low_stock) console::write(low_mark);
  lines.sum += total;
  lines.row += 2;
  lines.serial = static_cast<int>(serial) + 1;
}

// A line of a tab taken up again, a discount's as it was drawn.
void show_held(const counter& at, lines_so_far& lines, const journal::bill_line& l) {
  if (l.code == journal::discount_code) show_discount(lines, l.serial, l.name, l.amount);
  else show_line(at, lines, l.serial, l.name, l.quantity, l.rate, std::nullopt);
}

// What the code prompt of a table's bill takes besides a code: the words of the line.
struct entry {
  std::string code;
  std::optional<int> quantity;  // given on the line, with its note
  std::string note;
  std::optional<int> table;  // "move N"
};

std::vector<std::string_view> words_of(std::string_view line) {
  std::vector<std::string_view> out;
  while (!line.empty()) {
    size_t start = line.find_first_not_of(' ');
    if (start == line.npos) break;
    line.remove_prefix(start);
    size_t end = line.find(' ');
    out.push_back(line.substr(0, end));
    line.remove_prefix(end == line.npos ? line.size() : end);
  }
  return out;
}

// A code alone (asked its quantity as at the counter), "CODE QUANTITY NOTE…",
// or "move N"; nothing for a line that is none of them.
std::optional<entry> parse_entry(std::string_view line, int tables) {
  std::vector<std::string_view> words = words_of(line);
  // "split" is longer than any code, so it is no code's.
  if (words.size() == 1 && words[0] == split_word) return entry{std::string(split_word), std::nullopt, {}, std::nullopt};
  if (words.empty() || !text::is_word(words[0]) || words[0].size() > store::max_code) return std::nullopt;
  entry out{std::string(words[0]), std::nullopt, {}, std::nullopt};
  if (words.size() == 1) return out;
  text::number n = text::whole_number(words[1], words[0] == "move" ? 1 : store::min_quantity,
                                      words[0] == "move" ? tables : store::max_quantity);
  if (!n.value) return std::nullopt;
  if (words[0] == "move") {
    if (words.size() != 2) return std::nullopt;
    out.table = static_cast<int>(*n.value);
    return out;
  }
  out.quantity = static_cast<int>(*n.value);
  if (words.size() > 2) {
    line.remove_prefix(static_cast<size_t>(words[2].data() - line.data()));
    out.note = std::string(line);
    if (!text::shown_as_is(out.note) || text::cells(out.note) > max_note_cells) return std::nullopt;
  }
  return out;
}

// The code prompt's entry: at a table the whole line, at the counter one code word as ever.
entry read_entry(const counter& at, bool at_table) {
  if (!at_table) {
    std::string code = at.max_discount > 0 ? console::read_word_or_command(store::max_code, discount_word) : read_code();
    return {code, std::nullopt, {}, std::nullopt};
  }
  std::string line = console::read_fitting([&](std::string_view text) { return parse_entry(text, *at.tables).has_value(); });
  return *parse_entry(line, *at.tables);
}

// How taking lines stopped: "end" to total, "send" to leave the tab open, "split".
enum class stop { end, send, split };

// Lines, each sold and shown, until "end" (or, at a table, "send" or "split"; "move N" moves the tab).
stop take_lines(const counter& at, till::bill& sales, lines_so_far& lines, const std::function<void()>& redraw) {
  // A split's own bill takes codes as the counter does.
  const bool at_table = sales.table() && sales.table()->tab;
  bool note_shown = false;
  for (;;) {
    // A note that needs no key stays in sight until the next code is typed.
    blank_rows(first_entry_row, note_shown ? refusal_y - 1 : last_entry_row);
    console::put(25, 18, "Enter Item Code:");
    entry typed = read_entry(at, at_table);
    if (note_shown) blank_rows(refusal_y, refusal_y);
    note_shown = false;
    const std::string& code = typed.code;
    // A tab ends with what the kitchen has not heard of sent first.
    if (code == "end" && (!at_table || send_slips(at, sales))) return stop::end;
    if (code == "end") continue;
    if (at_table && code == "send") {
      if (!send_slips(at, sales)) continue;
      return stop::send;
    }
    // At a table "disc 10" comes as a code and its quantity: the same words again.
    std::string words = code;
    if (typed.quantity) words += " " + std::to_string(*typed.quantity);
    if (!typed.note.empty()) words += " " + typed.note;
    if (is_discount(at, words)) {
      take_discount(at, sales, lines, words);
      note_shown = true;
      continue;
    }
    if (sales.discounted()) {
      // The discount was taken off the lines before it: it is the bill's last, and its tab stays where it is.
      console::put(refusal_x, refusal_y, "No Line After Discount");
      note_shown = true;
      continue;
    }
    if (at_table && code == split_word) return stop::split;
    if (at_table && typed.table) {
      if (till::result moved = sales.move_to(*typed.table); !moved) {
        refuse(moved.what == till::cause::exists ? "Table " + std::to_string(*typed.table) + " is open at another counter"
               : moved.what == till::cause::out_of_range ? std::string("No Line After Discount")
                                                          : std::string("Sale Not Recorded"));
        continue;
      }
      redraw();
      continue;
    }
    int ordered = 0;
    if (typed.quantity) {
      ordered = *typed.quantity;
    } else {
      console::put(25, 19, "Enter Quantity:");
      ordered = console::read_int(store::min_quantity, store::max_quantity);
    }
    std::optional<std::string> approved_by = approver(at, sales, code, ordered);
    if (!approved_by) {
      refuse("Line Not Approved");
      continue;
    }
    store::result<store::record> line = sales.sell(code, ordered, *approved_by, typed.note);
    switch (line.what) {
      case till::cause::done: break;
      case till::cause::not_found:
        // Blanked with the entry rows at the next entry.
        console::put(refusal_x, refusal_y, "Item Not Found");
        note_shown = true;
        continue;
      case till::cause::unreadable: refuse(unreadable_message); continue;
      case till::cause::no_rate: refuse("Item Has No Valid Rate"); continue;
      // The line is printed only once the lowered stock and its journal line are on disk.
      case till::cause::journal_refused: refuse("Sale Not Recorded"); continue;
      case till::cause::clock_behind: refuse("Clock Behind Last Invoice"); continue;
      case till::cause::exists: refuse("Table " + std::to_string(sales.table()->table) + " is open at another counter"); continue;
      default: refuse("Stock Not Updated"); continue;
    }
    const store::record& item = *line;
    show_line(at, lines, lines.serial, store::name_of(item), ordered, *store::rate_cents(item), item.quantity);
  }
}

// The bill's frame: its header, the table it is served at, and the lines it holds so far.
void draw_bill(const counter& at, till::bill& sales, lines_so_far& lines) {
  console::clear_screen();
  dbill();
  console::put(26, 15, "Enter  \"end\" to finish input");
  lines = {};
  if (!sales.table()) return;
  console::put(table_x, table_y, "TABLE " + std::to_string(sales.table()->table));
  if (store::result<std::vector<journal::bill_line>> held = sales.lines())
    for (const journal::bill_line& l : *held) show_held(at, lines, l);
}

void split(const counter& at, till::bill& tab);

// The total, the buyer and the payment, then the bill ended and its receipt
// printed; false when a tab was left open ("send") instead.
bool finish_bill(const counter& at, till::bill& sales, lines_so_far& lines, const std::function<void()>& redraw) {
  std::vector<journal::payment> paid;
  int after_total = 0;
  for (;;) {
    const int total_row = lines.row + 5;
    after_total = total_row + 2;
    if (lines.sum != 0) {
      console::gotoxy(30, total_row);
      console::write("TOTAL AMOUNT = NRs. " + money(lines.sum, 6));
    }
    // The buyer comes before the payment, so that the original invoice carries them.
    if (at.ask_buyer && sales.has_lines()) ask_buyer(sales, lines.sum);
    if (at.payments.empty() || lines.sum == 0) break;
    // Money handed back over the counter leaves the drawer.
    if (lines.sum < 0) {
      if (std::find(at.payments.begin(), at.payments.end(), "cash") != at.payments.end()) paid = {{"cash", lines.sum}};
      break;
    }
    if (std::optional<std::vector<journal::payment>> taken = take_payment(at.payments, lines.sum, total_row, after_total)) {
      paid = std::move(*taken);
      break;
    }
    // Escape at the first method: back to the lines, the total shown again at their end.
    blank_rows(total_row, total_row);
    for (stop why = take_lines(at, sales, lines, redraw); why != stop::end; why = take_lines(at, sales, lines, redraw)) {
      if (why == stop::send) return false;
      split(at, sales);
      redraw();
    }
  }
  std::optional<std::int64_t> number = sales.end(paid);
  if (number && !at.receipt_command.empty() && !print_receipt(at, *number))
    console::put(30, after_total, "Receipt Not Printed");
  return true;
}

// "split": lines taken off the tab by code and quantity onto a bill of the
// same table, ended and paid on its own; then the tab again.
void split(const counter& at, till::bill& tab) {
  till::bill part(at.till, journal::served{tab.table()->table, false});
  lines_so_far lines;
  console::clear_screen();
  dbill();
  console::put(26, 15, "Enter  \"end\" to finish input");
  console::put(table_x, table_y, "TABLE " + std::to_string(tab.table()->table));
  for (;;) {
    blank_rows(first_entry_row, last_entry_row);
    console::put(25, 18, "Enter Item Code:");
    std::string code = read_code();
    // What it took off the tab and the kitchen has not heard of goes out with it.
    if (code == "end" && send_slips(at, part)) break;
    if (code == "end") continue;
    console::put(25, 19, "Enter Quantity:");
    int moved = console::read_int(1, store::max_quantity);
    till::result taken = part.take_from(tab, code, moved);
    if (!taken) {
      refuse(taken.what == till::cause::journal_refused ? "Sale Not Recorded" : "Not On The Tab");
      continue;
    }
    lines = {};
    if (store::result<std::vector<journal::bill_line>> held = part.lines())
      for (const journal::bill_line& l : *held) show_held(at, lines, l);
  }
  if (part.has_lines() || lines.sum != 0) {
    (void)finish_bill(at, part, lines, [] {});
    console::wait_key();
  }
}

// The table a bill is served at, or nothing for a counter sale (Enter).
std::optional<int> ask_table(int tables) {
  console::put(25, 18, "Table No:");
  std::string typed = console::read_fitting(
      [&](std::string_view text) { return text.empty() || text::whole_number(text, 1, tables).value.has_value(); }, true);
  if (typed.empty()) return std::nullopt;
  return static_cast<int>(*text::whole_number(typed, 1, tables).value);
}

// The bill's entries, lines, total and payment; false when it left with no total to look at.
bool take_orders(const counter& at) {
  console::clear_screen();
  dbill();
  console::put(26, 15, "Enter  \"end\" to finish input");
  std::optional<int> table;
  if (at.tables) table = ask_table(*at.tables);
  std::optional<journal::served> served;
  if (table) served = journal::served{*table, true};
  till::bill sales(at.till, served);
  if (table) {
    if (store::result<std::vector<journal::bill_line>> taken = sales.take_tab(); !taken) {
      refuse(taken.what == till::cause::exists ? "Table " + std::to_string(*table) + " is open at another counter"
                                               : std::string("Sale Not Recorded"));
      return false;
    }
  }
  lines_so_far lines;
  auto redraw = [&] { draw_bill(at, sales, lines); };
  if (table) redraw();
  for (;;) {
    stop why = take_lines(at, sales, lines, redraw);
    if (why == stop::send) return false;
    if (why == stop::end) break;
    split(at, sales);
    redraw();
  }
  return finish_bill(at, sales, lines, redraw);
}

}  // namespace

void dbill() {
  banner(" ZEM ", "-");
  console::put(30, 11, "CAFE");
  console::put(32, 25, "CUSTOMER'S BILL");
  console::put(13, 27, "SN.   Item Name     Quantity     Rate          Total");
}

void bill(const counter& at) {
  if (take_orders(at)) console::wait_key();
}

}  // namespace screens
