#pragma once
// What a tax invoice prints beyond the bill: the VAT inside a total, the
// amount in words, and the numbers of invoices and credit notes.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace text {

// A total that includes VAT, split into its taxable amount and the VAT, in paisa.
struct vat_split {
  std::int64_t taxable = 0;
  std::int64_t vat = 0;
};
// taxable = total x 100 / (100 + rate), rounded half up to the paisa (half away
// from zero for a credit note's negative total, so it mirrors its invoice);
// vat = total - taxable, so the two always add up to the total. rate is in
// hundredths of a percent.
vat_split split_vat(std::int64_t total, int rate);

// Whether a payment by method is electronic, and so earns the buyer a VAT
// refund: every method but cash and credit to an account (the journal's reads
// say the same in SQL: journal::detail::electronic_paid_sql).
bool electronic(std::string_view method);
// The VAT refund of a bill of total with vat of which electronic was paid
// electronically: the part's VAT, vat x electronic / total rounded half up to
// the paisa, then percent of it rounded half up. 0 for a bill of no total;
// electronic is taken within 0 and total.
std::int64_t vat_refund(std::int64_t vat, std::int64_t electronic, std::int64_t total, int percent);

// What percent off a bill of sum takes, in paisa: sum x percent / 100, a half
// paisa going up (away from zero), so 10% of 0.05 is 0.01. The VAT is split
// from the total after it, so the two agree with the discounted total.
std::int64_t discount_of(std::int64_t sum, int percent);

// A permanent account number, the seller's or a buyer's: exactly 9 digits.
inline constexpr std::size_t pan_digits = 9;
bool is_pan(std::string_view text);

// "Rupees Four Hundred Twelve and Fifty Paisa Only" for 41250, in the lakhs
// and crores of Nepali invoices; of the amount's size, whatever its sign.
std::string amount_in_words(std::int64_t paisa);

// "MAIN-2083/84-1" and "MAIN-2083/84-CN-1": the outlet, the fiscal year and
// the number in that year's series.
std::string invoice_number(std::string_view outlet, int fiscal_year, std::int64_t n);
std::string credit_note_number(std::string_view outlet, int fiscal_year, std::int64_t n);

// An invoice's or credit note's number read back: its outlet, fiscal year and
// number in the series; nothing for a text those two would not write.
struct series_number {
  std::string outlet;
  int fiscal_year = 0;
  std::int64_t n = 0;
};
std::optional<series_number> read_series_number(std::string_view text, bool credit_note);

}  // namespace text
