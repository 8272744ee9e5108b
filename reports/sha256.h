#pragma once
// SHA-256 (FIPS 180-4), for the sums of a backup's manifest.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace reports {

class sha256 {
 public:
  sha256();
  // Takes the next bytes; any number, in pieces of any size.
  void add(std::string_view bytes);
  // The sum of everything added, as 64 lower-case hex digits; the object is spent.
  std::string hex();

 private:
  void block(const unsigned char* p);
  std::array<std::uint32_t, 8> h_;
  std::array<unsigned char, 64> pending_{};
  std::size_t have_ = 0;
  std::uint64_t length_ = 0;  // bytes added
};

}  // namespace reports
