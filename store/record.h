#pragma once
// The 28-byte item record: its layout is the data file's format.
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "text/fields.h"

namespace store {

struct record {
  char name[15];  // NUL-terminated when shorter than the field
  char code[5];
  float rate;
  std::int32_t quantity;
};

inline constexpr std::size_t record_size = 28;
static_assert(sizeof(record) == record_size);
static_assert(offsetof(record, name) == 0);
static_assert(offsetof(record, code) == 15);
static_assert(offsetof(record, rate) == 20);
static_assert(offsetof(record, quantity) == 24);
static_assert(sizeof(float) == 4 && std::numeric_limits<float>::is_iec559);

inline constexpr std::size_t max_name = sizeof(record::name) - 1;
inline constexpr std::size_t max_code = sizeof(record::code) - 1;
static_assert(max_name == text::max_name && max_code == text::max_code, "the fields the code and name rules know");

using record_bytes = std::array<unsigned char, record_size>;

namespace detail {
constexpr void put_le32(record_bytes& out, std::size_t at, std::uint32_t v) {
  for (std::size_t i = 0; i < 4; ++i) out[at + i] = static_cast<unsigned char>(v >> (8 * i));
}
constexpr std::uint32_t get_le32(const unsigned char* in) {
  // One load on a little-endian host: a scan tests a field of every record.
  if (!std::is_constant_evaluated() && std::endian::native == std::endian::little) {
    std::uint32_t v;
    std::memcpy(&v, in, sizeof v);
    return v;
  }
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(in[i]) << (8 * i);
  return v;
}
}  // namespace detail

// Field by field, little-endian, whatever the host's order and padding.
constexpr record_bytes encode(const record& r) {
  record_bytes out{};
  for (std::size_t i = 0; i < sizeof r.name; ++i) out[i] = static_cast<unsigned char>(r.name[i]);
  for (std::size_t i = 0; i < sizeof r.code; ++i) out[15 + i] = static_cast<unsigned char>(r.code[i]);
  detail::put_le32(out, 20, std::bit_cast<std::uint32_t>(r.rate));
  detail::put_le32(out, 24, static_cast<std::uint32_t>(r.quantity));
  return out;
}

constexpr record decode(const unsigned char* in) {
  record r{};
  for (std::size_t i = 0; i < sizeof r.name; ++i) r.name[i] = static_cast<char>(in[i]);
  for (std::size_t i = 0; i < sizeof r.code; ++i) r.code[i] = static_cast<char>(in[15 + i]);
  r.rate = std::bit_cast<float>(detail::get_le32(in + 20));
  r.quantity = static_cast<std::int32_t>(detail::get_le32(in + 24));
  return r;
}

// The text of a field: up to its NUL, or the whole field when it has none.
template <std::size_t n>
constexpr std::string_view field_text(const char (&field)[n]) {
  std::size_t length = 0;
  while (length < n && field[length] != '\0') ++length;
  return {field, length};
}

// Stores text NUL-terminated and zero-filled; refuses text that does not fit.
template <std::size_t n>
constexpr bool set_field(char (&field)[n], std::string_view text) {
  if (text.size() >= n || text.find('\0') != text.npos) return false;
  for (std::size_t i = 0; i < n; ++i) field[i] = i < text.size() ? text[i] : '\0';
  return true;
}

inline std::string_view name_of(const record& r) { return field_text(r.name); }
inline std::string_view code_of(const record& r) { return field_text(r.code); }

// Exactly this code; a code too long for the field matches nothing, even a
// field the file left without its NUL.
inline bool has_code(const record& r, std::string_view code) {
  return code.size() <= max_code && code_of(r) == code;
}

// Money is whole cents; the float in the record is only how a rate is stored.
// The highest rate: every cent up to it is exact in the float, and the
// listing's and the bill's columns hold it.
inline constexpr std::int64_t max_rate_cents = 9'999'999;

// The stored rate in cents, or nothing when it is no rate (NaN, infinite,
// negative or too high: a damaged or hostile file).
inline std::optional<std::int64_t> rate_cents(const record& r) {
  double cents = static_cast<double>(r.rate) * 100.0;
  if (!std::isfinite(cents) || cents < 0 || cents > static_cast<double>(max_rate_cents) + 0.5) return std::nullopt;
  return std::llround(cents);
}

// The quantities a prompt or an import takes and a sale leaves: every one fits
// the listing's and the bill's columns.
inline constexpr int min_quantity = -9'999'999;
inline constexpr int max_quantity = 99'999'999;

inline float rate_from_cents(std::int64_t cents) { return static_cast<float>(static_cast<double>(cents) / 100.0); }

}  // namespace store
