// The bill's payment step: a method by its number, then its amount, for cash
// what was tendered and the change, for credit whose account it goes on,
// until the bill is paid in full.
#include <cstdint>
#include <numeric>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "journal/journal.h"
#include "screens/screens.h"
#include "text/cells.h"
#include "text/numbers.h"

namespace screens {
namespace {

// Under the total, as "TOTAL AMOUNT" stands: the methods on the two rows
// below its blank one (a long list wraps onto the second), then two rows for
// each payment, its method and amount on the first, cash's tendered and change
// or credit's customer on the second.
constexpr int prompt_x = 30;
constexpr int amount_x = 52;
constexpr int change_x = 58;
constexpr int list_x = 10;
constexpr int rows_per_payment = 2;
// Nothing a counter takes comes near this; it keeps every sum far inside 64 bits.
constexpr std::int64_t max_amount = 99'999'999'999;
// A customer's name as the receipt's payment line and the accounts' table hold it.
constexpr int max_customer_cells = 30;

void blank_row(int y, int from = 0) { console::put(from, y, std::string(static_cast<size_t>(console::columns - from), ' ')); }

// A note under the prompt until a key is pressed, then gone.
void note(int y, std::string_view why) {
  console::put(prompt_x, y, why);
  console::wait_key();
  blank_row(y);
}

// An amount typed as the prompts take it, above zero; nothing on Escape. A
// line that is no such amount is asked again in place.
std::optional<std::int64_t> read_amount(int x, int y, std::string_view prompt, std::int64_t shown) {
  for (;;) {
    blank_row(y, x);
    console::put(x, y, prompt);
    std::optional<std::string> line = console::edit_line(text::cents_text(shown));
    if (!line) return std::nullopt;
    std::optional<std::int64_t> amount = console::parse_cents(*line, max_amount);
    if (amount && *amount > 0) return amount;
  }
}

// The customer a credit payment goes on, as typed before when come back to;
// nothing on Escape. A name the receipt could not show as typed is refused.
std::optional<std::string> read_customer(int y, const std::string& shown) {
  for (;;) {
    blank_row(y);
    console::put(prompt_x, y, "Customer: ");
    std::optional<std::string> name = console::edit_line(shown);
    if (!name) return std::nullopt;
    if (name->empty()) continue;
    if (text::shown_as_is(*name) && text::cells(*name) <= max_customer_cells) return name;
    note(y + 1, text::shown_as_is(*name) ? "Name Is Too Long" : "Name Not Printable");
  }
}

}  // namespace

std::optional<std::vector<journal::payment>> take_payment(const std::vector<std::string>& methods, std::int64_t total,
                                                          int total_row, int& next_row) {
  const int list_row = total_row + 2;
  const int first_row = list_row + 2;
  std::string list;
  for (size_t i = 0; i < methods.size(); ++i)
    list += (i ? "  " : "") + std::to_string(i + 1) + " " + text::method_label(methods[i]);
  console::put(static_cast<int>(list.size()) <= console::columns - list_x ? list_x : 0, list_row, list);

  enum class step { method, amount, tendered, customer };
  std::vector<journal::payment> paid;
  journal::payment now;
  step at = step::method;
  for (;;) {
    const std::int64_t rest = total - std::accumulate(paid.begin(), paid.end(), std::int64_t{0},
                                                      [](std::int64_t sum, const journal::payment& p) { return sum + p.amount; });
    const int row = first_row + rows_per_payment * static_cast<int>(paid.size());
    if (at == step::method) {
      blank_row(row);
      blank_row(row + 1);
      console::put(prompt_x, row, "Paid By:");
      int key = console::wait_key();
      if (key == console::key_escape) {
        if (paid.empty()) {
          // Back to the bill's lines: nothing of the step stays on the screen.
          for (int y = list_row; y <= row + 1; ++y) blank_row(y);
          return std::nullopt;
        }
        blank_row(row);
        now = paid.back();
        paid.pop_back();
        at = now.tendered ? step::tendered : !now.customer.empty() ? step::customer : step::amount;
        continue;
      }
      if (key < '1' || key >= '1' + static_cast<int>(methods.size())) continue;
      now = {methods[static_cast<size_t>(key - '1')]};
      at = step::amount;
    } else if (at == step::amount) {
      blank_row(row + 1);
      console::put(prompt_x, row, "Paid By: " + text::method_label(now.method));
      // The rest due, or what was typed before when come back to.
      std::optional<std::int64_t> amount = read_amount(amount_x, row, "Amount NRs.: ", now.amount ? now.amount : rest);
      if (!amount) {
        at = step::method;
        continue;
      }
      // Only cash is ever given back, and that through what was tendered.
      if (*amount > rest) {
        note(row + 1, "More Than Due");
        continue;
      }
      now.amount = *amount;
      now.tendered.reset();
      now.change.reset();
      if (now.method == "cash") {
        at = step::tendered;
        continue;
      }
      if (now.method == journal::credit_method) {
        at = step::customer;
        continue;
      }
      paid.push_back(now);
      at = step::method;
    } else if (at == step::customer) {
      std::optional<std::string> customer = read_customer(row + 1, now.customer);
      if (!customer) {
        blank_row(row + 1);
        at = step::amount;
        continue;
      }
      now.customer = *customer;
      paid.push_back(now);
      at = step::method;
    } else {
      std::optional<std::int64_t> tendered = read_amount(prompt_x, row + 1, "Tendered NRs.: ", now.amount);
      if (!tendered) {
        blank_row(row + 1);
        at = step::amount;
        continue;
      }
      if (*tendered < now.amount) {
        note(row + 2, "Less Than Amount");
        continue;
      }
      now.tendered = *tendered;
      now.change = *tendered - now.amount;
      console::put(change_x, row + 1, "Change NRs. " + text::cents_text(*now.change));
      paid.push_back(now);
      at = step::method;
    }
    if (at == step::method && now.amount == rest) {
      next_row = row + rows_per_payment;
      return paid;
    }
  }
}

}  // namespace screens
