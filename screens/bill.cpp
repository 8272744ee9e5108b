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

// Who lets a cashier's correction or return through, when cafe.conf asks for
// it: empty when no one need be asked, nothing when no manager's password came.
std::optional<std::string> approver(const counter& at, const till::bill& sales, std::string_view code, int quantity) {
  if (quantity >= 0 || at.role == config::role::manager) return std::string();
  if (!(sales.corrects(code, quantity) ? at.approval.corrections : at.approval.returns)) return std::string();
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

// Where the bill's lines have got to: the next line's row and serial, and the sum so far.
struct lines_so_far {
  int row = first_line_row;
  int serial = 1;
  std::int64_t sum = 0;
};

// Lines, each sold and shown, until "end".
void take_lines(const counter& at, till::bill& sales, lines_so_far& lines) {
  bool note_shown = false;
  for (;;) {
    // A note that needs no key stays in sight until the next code is typed.
    blank_rows(first_entry_row, note_shown ? refusal_y - 1 : last_entry_row);
    console::put(25, 18, "Enter Item Code:");
    std::string code = read_code();
    if (note_shown) blank_rows(refusal_y, refusal_y);
    note_shown = false;
    if (code == "end") return;
    console::put(25, 19, "Enter Quantity:");
    int ordered = console::read_int(store::min_quantity, store::max_quantity);
    std::optional<std::string> approved_by = approver(at, sales, code, ordered);
    if (!approved_by) {
      refuse("Line Not Approved");
      continue;
    }
    store::result<store::record> line = sales.sell(code, ordered, *approved_by);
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
      default: refuse("Stock Not Updated"); continue;
    }
    const store::record& item = *line;
    std::int64_t total = *store::rate_cents(item) * ordered;
    console::gotoxy(11, lines.row);
    console::print("%4d", lines.serial);
    console::write_data(console::right_aligned(store::name_of(item), 9));
    console::print("%13d", ordered);
    console::write(money(*store::rate_cents(item), 15) + money(total, 13));
    if (at.low_stock && item.quantity <= *at.low_stock) console::write(low_mark);
    lines.sum += total;
    lines.row += 2;
    ++lines.serial;
  }
}

// The bill's entries, lines, total and payment.
void take_orders(const counter& at) {
  console::clear_screen();
  dbill();
  console::put(26, 15, "Enter  \"end\" to finish input");
  till::bill sales(at.till);
  lines_so_far lines;
  std::vector<journal::payment> paid;
  int after_total = 0;
  for (;;) {
    take_lines(at, sales, lines);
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
  }
  std::optional<std::int64_t> number = sales.end(paid);
  if (number && !at.receipt_command.empty() && !print_receipt(at, *number))
    console::put(30, after_total, "Receipt Not Printed");
}

}  // namespace

void dbill() {
  banner(" ZEM ", "-");
  console::put(30, 11, "CAFE");
  console::put(32, 25, "CUSTOMER'S BILL");
  console::put(13, 27, "SN.   Item Name     Quantity     Rate          Total");
}

void bill(const counter& at) {
  take_orders(at);
  console::wait_key();
}

}  // namespace screens
