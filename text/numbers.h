#pragma once
// Numbers as the prompts and the import read them, and money as it is shown.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace text {

// A number read from text, or why it is not one.
struct number {
  std::optional<std::int64_t> value;
  std::string fault;  // "not a number", "not from 0 to 99999.99" ...
};

// A plain decimal whole number with an optional sign, from min to max;
// nothing else, not even a blank, is part of it.
number whole_number(std::string_view text, std::int64_t min, std::int64_t max);
// An amount in whole cents from 0 to max_cents, typed as a plain decimal
// with an optional sign and at most two decimals; minus zero is zero.
number cents_amount(std::string_view text, std::int64_t max_cents);

// Cents as the screens and reports show money: "12.50", "-3.05".
std::string cents_text(std::int64_t cents);
// A payment method as the bill, the receipt and the reports name it: "cash" as "Cash".
std::string method_label(std::string_view method);

}  // namespace text
