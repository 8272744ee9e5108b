/*
 * Works out the figures and texts of a tax invoice in whole paisa, without floating point. The
 * arithmetic rounds halves up through integer division, and takes a product apart or widens it
 * where it could outgrow 64 bits. Amounts in words are built from two tables, unit by unit.
 * Invoice and credit note numbers are written by two functions, and the reader accepts a text only
 * if the matching one would write it again.
 */
#include "text/tax.h"

#include <algorithm>
#include <limits>

#include "text/calendar.h"
#include "text/numbers.h"

namespace text {

bool is_pan(std::string_view text) {
  return text.size() == pan_digits && text.find_first_not_of("0123456789") == std::string_view::npos;
}
namespace {

constexpr const char* ones[] = {"Zero",    "One",     "Two",       "Three",    "Four",    "Five",    "Six",
                                "Seven",   "Eight",   "Nine",      "Ten",      "Eleven",  "Twelve",  "Thirteen",
                                "Fourteen", "Fifteen", "Sixteen",  "Seventeen", "Eighteen", "Nineteen"};
constexpr const char* tens[] = {"", "", "Twenty", "Thirty", "Forty", "Fifty", "Sixty", "Seventy", "Eighty", "Ninety"};

// Negated as unsigned, because the most negative int64 has no positive counterpart and negating it
// as signed would overflow.
std::uint64_t magnitude(std::int64_t n) {
  return n < 0 ? 0 - static_cast<std::uint64_t>(n) : static_cast<std::uint64_t>(n);
}

// 1 to 99.
std::string below_hundred(std::uint64_t n) {
  if (n < 20) return ones[n];
  std::string out = tens[n / 10];
  if (n % 10 != 0) out += std::string(" ") + ones[n % 10];
  return out;
}

// n > 0 in the South Asian grouping: crores of any size, then lakhs, thousands, hundreds.
std::string words(std::uint64_t n) {
  std::string out;
  auto part = [&](std::uint64_t count, std::string_view name) {
    if (count == 0) return;
    if (!out.empty()) out += " ";
    // Only the crores can reach a hundred, and are then counted in words themselves.
    out += count < 100 ? below_hundred(count) : words(count);
    if (!name.empty()) out += " " + std::string(name);
  };
  // Each step takes its unit off the front and leaves the rest: 123456789 gives Twelve Crore
  // Thirty Four Lakh Fifty Six Thousand Seven Hundred Eighty Nine.
  part(n / 10'000'000, "Crore");
  n %= 10'000'000;
  part(n / 100'000, "Lakh");
  n %= 100'000;
  part(n / 1000, "Thousand");
  n %= 1000;
  part(n / 100, "Hundred");
  part(n % 100, "");
  return out;
}

}  // namespace

vat_split split_vat(std::int64_t total, int rate) {
  const std::uint64_t whole = 10000;
  const std::uint64_t divisor = whole + static_cast<std::uint64_t>(rate);
  // total x whole / divisor, taken apart so that no product overflows for any total.
  std::uint64_t t = magnitude(total);
  std::uint64_t q = t / divisor;
  // The remainder is below divisor, so this product stays small. With a rate of 1300, a total of
  // 100 gives r = 1000000, which is 88 times 11300 with 5600 left; twice that is under 11300, so
  // taxable stays 88 and the VAT is 12.
  std::uint64_t r = t % divisor * whole;
  std::uint64_t taxable = q * whole + r / divisor + (2 * (r % divisor) >= divisor ? 1 : 0);
  auto signed_taxable = total < 0 ? -static_cast<std::int64_t>(taxable) : static_cast<std::int64_t>(taxable);
  return {signed_taxable, total - signed_taxable};
}

bool electronic(std::string_view method) { return method != "cash" && method != "credit"; }

std::int64_t vat_refund(std::int64_t vat, std::int64_t electronic, std::int64_t total, int percent) {
  if (total <= 0 || vat <= 0 || percent <= 0 || electronic <= 0) return 0;
  // Products of two amounts outgrow 64 bits for the largest bills; the quotients never do.
  __extension__ using wide = unsigned __int128;
  auto half_up = [](wide n, wide d) { return static_cast<std::int64_t>((2 * n + d) / (2 * d)); };
  // With vat 1300, 5000 of 11300 paid electronically and 10 percent, the part is 575.2, kept as
  // 575, and the refund 57.5, given as 58.
  std::int64_t part = half_up(wide(vat) * wide(std::min(electronic, total)), wide(total));
  return half_up(wide(part) * wide(percent), 100);
}

std::int64_t discount_of(std::int64_t sum, int percent) {
  if (sum <= 0 || percent <= 0) return 0;
  __extension__ using wide = unsigned __int128;
  return static_cast<std::int64_t>((2 * wide(sum) * wide(percent) + 100) / 200);
}

std::string amount_in_words(std::int64_t paisa) {
  std::uint64_t n = magnitude(paisa);
  std::uint64_t rupees = n / 100;
  std::uint64_t cents = n % 100;
  // Below one rupee the rupees are left out: 50 gives "Fifty Paisa Only", while 0 gives "Rupees
  // Zero Only".
  if (rupees == 0 && cents != 0) return below_hundred(cents) + " Paisa Only";
  std::string out = "Rupees " + (rupees == 0 ? std::string("Zero") : words(rupees));
  if (cents != 0) out += " and " + below_hundred(cents) + " Paisa";
  return out + " Only";
}

std::string invoice_number(std::string_view outlet, int fiscal_year, std::int64_t n) {
  return std::string(outlet) + "-" + fiscal_year_text(fiscal_year) + "-" + std::to_string(n);
}

std::string credit_note_number(std::string_view outlet, int fiscal_year, std::int64_t n) {
  return std::string(outlet) + "-" + fiscal_year_text(fiscal_year) + "-CN-" + std::to_string(n);
}

std::optional<series_number> read_series_number(std::string_view text, bool credit_note) {
  // The outlet may hold dashes itself: the year and the number are read from the end.
  std::size_t last = text.rfind('-');
  if (last == std::string_view::npos) return std::nullopt;
  std::string_view head = text.substr(0, last);
  if (credit_note) {
    if (head.size() < 3 || head.substr(head.size() - 3) != "-CN") return std::nullopt;
    head.remove_suffix(3);
  }
  std::size_t year_at = head.rfind('-');
  // The year takes seven characters, as in 2083/84, and the outlet may not be empty. A credit
  // note's number read as an invoice's fails here, since CN stands where the year should.
  if (year_at == std::string_view::npos || year_at == 0 || head.size() - year_at - 1 != 7) return std::nullopt;
  number serial = whole_number(text.substr(last + 1), 1, std::numeric_limits<std::int64_t>::max());
  number year = whole_number(head.substr(year_at + 1, 4), 1, 9999);
  if (!serial.value || !year.value) return std::nullopt;
  series_number out{std::string(head.substr(0, year_at)), static_cast<int>(*year.value), *serial.value};
  // Only a text written exactly as the number is written names it.
  std::string again = credit_note ? credit_note_number(out.outlet, out.fiscal_year, out.n)
                                  : invoice_number(out.outlet, out.fiscal_year, out.n);
  // Only four digits of the year were read above, so a wrong second half such as 2083/99 is caught
  // here.
  if (again != text) return std::nullopt;
  return out;
}

}  // namespace text
