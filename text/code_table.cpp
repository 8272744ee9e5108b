#include "text/code_table.h"

#include <bit>

namespace text {

std::uint64_t code_key(std::string_view code) {
  std::uint64_t key = std::uint64_t{code.size()} << 56;
  for (std::size_t i = 0; i < code.size() && i < 7; ++i) key |= std::uint64_t{static_cast<unsigned char>(code[i])} << (8 * i);
  return key;
}

code_table::code_table(std::size_t expected) : slots_(std::bit_ceil(2 * expected + 16)) {}

std::size_t code_table::place(std::uint64_t key) const {
  const std::size_t mask = slots_.size() - 1;
  // Fibonacci hashing spreads codes that differ in one byte; probing goes on to the next slot.
  for (std::size_t at = (key * 0x9E3779B97F4A7C15u) >> 20 & mask;; at = (at + 1) & mask)
    if (slots_[at].value < 0 || slots_[at].key == key) return at;
}

std::pair<std::int64_t, bool> code_table::try_emplace(std::string_view code, std::int64_t value) {
  std::uint64_t key = code_key(code);
  std::size_t at = place(key);
  if (slots_[at].value >= 0) return {slots_[at].value, false};
  // Never more than half full, so that a probe ends soon.
  if (2 * (size_ + 1) > slots_.size()) {
    std::vector<slot> old(slots_.size() * 2);
    old.swap(slots_);
    for (const slot& s : old)
      if (s.value >= 0) slots_[place(s.key)] = s;
    at = place(key);
  }
  slots_[at] = {key, value};
  ++size_;
  return {value, true};
}

std::optional<std::int64_t> code_table::find(std::string_view code) const {
  const slot& s = slots_[place(code_key(code))];
  if (s.value < 0) return std::nullopt;
  return s.value;
}

}  // namespace text
