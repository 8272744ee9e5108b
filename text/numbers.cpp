/*
 * Reads typed numbers into 64-bit integers and writes cents back as text. Both readers split off
 * the sign, check that the rest is digits, drop leading zeros and count what remains before
 * value_of adds it up, so no sum can overflow. Text that is no number is refused before one that
 * is out of range, and a refusal carries its reason in place of a value.
 */
#include "text/numbers.h"

#include <algorithm>
#include <cstdio>

namespace text {
namespace {

bool all_digits(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string_view without_leading_zeros(std::string_view digits) {
  while (digits.size() > 1 && digits.front() == '0') digits.remove_prefix(1);
  return digits;
}

// More digits than this would overflow the sums below; every such number is out of range.
constexpr std::size_t most_digits = 17;

// Needs digits only, at most most_digits of them; no digits give 0, which cents_amount relies on
// for "5." and ".5".
std::int64_t value_of(std::string_view digits) {
  std::int64_t value = 0;
  for (char c : digits) value = value * 10 + (c - '0');
  return value;
}

// An optional sign and what follows it.
struct signed_text {
  bool negative = false;
  std::string_view digits;
};

signed_text split_sign(std::string_view text) {
  signed_text out{false, text};
  if (!out.digits.empty() && (out.digits.front() == '+' || out.digits.front() == '-')) {
    out.negative = out.digits.front() == '-';
    out.digits.remove_prefix(1);
  }
  return out;
}

number refused(std::string why) { return {std::nullopt, std::move(why)}; }

}  // namespace

number whole_number(std::string_view text, std::int64_t min, std::int64_t max) {
  signed_text n = split_sign(text);
  if (n.digits.empty() || !all_digits(n.digits)) {
    std::size_t point = n.digits.find('.');
    // Picks the message only: "12.5", ".5" and "5." are not whole numbers, while a lone "." and
    // "1.2.3" are no numbers at all.
    bool decimal = point != std::string_view::npos && n.digits.size() > 1 && all_digits(n.digits.substr(0, point)) &&
                   all_digits(n.digits.substr(point + 1));
    return refused(decimal ? "not a whole number" : "not a number");
  }
  std::string_view digits = without_leading_zeros(n.digits);
  // Made only when refused: an import reads a million of these.
  auto range = [&] { return refused("not from " + std::to_string(min) + " to " + std::to_string(max)); };
  if (digits.size() > most_digits) return range();
  std::int64_t value = n.negative ? -value_of(digits) : value_of(digits);
  if (value < min || value > max) return range();
  return {value, {}};
}

number cents_amount(std::string_view text, std::int64_t max_cents) {
  signed_text n = split_sign(text);
  std::size_t point = n.digits.find('.');
  std::string_view whole = n.digits.substr(0, point);
  std::string_view part = point == std::string_view::npos ? std::string_view() : n.digits.substr(point + 1);
  if ((whole.empty() && part.empty()) || !all_digits(whole) || !all_digits(part)) return refused("not a number");
  if (part.size() > 2) return refused("more than two decimals");
  whole = without_leading_zeros(whole);
  auto range = [&] { return refused("not from 0 to " + cents_text(max_cents)); };
  // Two digits fewer, since the cents add two: 15 digits of whole part make at most 17 in all.
  if (whole.size() > most_digits - 2) return range();
  // A single decimal counts tens of cents: "12.5" is 1200 + 5 * 10 = 1250, but "12.05" is 1200 + 5
  // = 1205.
  std::int64_t cents = value_of(whole) * 100 + value_of(part) * (part.size() == 1 ? 10 : 1);
  if ((n.negative && cents != 0) || cents > max_cents) return range();
  return {cents, {}};
}

std::string cents_text(std::int64_t cents) {
  // Negated as unsigned, because the lowest int64 has no positive counterpart; -305 gives 305,
  // printed as "-3.05".
  std::uint64_t magnitude = cents < 0 ? 0 - static_cast<std::uint64_t>(cents) : static_cast<std::uint64_t>(cents);
  char text[32];
  std::snprintf(text, sizeof text, "%s%llu.%02llu", cents < 0 ? "-" : "", static_cast<unsigned long long>(magnitude / 100),
                static_cast<unsigned long long>(magnitude % 100));
  return text;
}

std::string method_label(std::string_view method) {
  std::string out(method);
  if (!out.empty() && out[0] >= 'a' && out[0] <= 'z') out[0] = static_cast<char>(out[0] - 'a' + 'A');
  return out;
}

}  // namespace text
