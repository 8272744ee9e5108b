#pragma once
// Item codes to numbers (a record's index, a row's line) in one flat array: an
// import of a million items finds each code in one step, without a node or a
// string of its own. A code is at most 7 bytes, as every code field is.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace text {

// A code as one number, its length above its bytes, so that codes of different lengths never meet.
std::uint64_t code_key(std::string_view code);

class code_table {
 public:
  // Room for about expected codes before it grows.
  explicit code_table(std::size_t expected = 0);
  // Adds code with value (never negative) unless it is there: the value kept for it, and whether it was added.
  std::pair<std::int64_t, bool> try_emplace(std::string_view code, std::int64_t value);
  std::optional<std::int64_t> find(std::string_view code) const;

 private:
  struct slot {
    std::uint64_t key = 0;
    std::int64_t value = -1;  // -1: an empty slot
  };
  // The slot holding key, or the empty one where it would go.
  std::size_t place(std::uint64_t key) const;
  std::vector<slot> slots_;
  std::size_t size_ = 0;
};

}  // namespace text
