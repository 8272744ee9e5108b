// The zone file reader over arbitrary bytes: a file it takes gives, at any
// instant, a wall-clock time that is that instant at an offset in bounds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "text/zone.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  text::result<text::zone> z = text::parse_tzif("Fuzz/Zone", bytes);
  // The same bytes as a closing rule, as a file's footer may hold anything.
  text::parse_zone_rule(bytes);
  if (!z) return 0;
  for (std::int64_t t : {std::int64_t{-4'000'000'000}, std::int64_t{0}, std::int64_t{1'798'174'968},
                         std::int64_t{4'102'444'800}, std::int64_t{32'503'680'000}}) {
    text::civil_time c = text::civil(*z, t);
    if (c.offset < -89999 || c.offset > 93599) std::abort();
    std::int64_t back = text::days_of(c.day) * 86400 + c.hour * 3600 + c.minute * 60 + c.second - c.offset;
    if (back != t || !text::is_ad_date(c.day)) std::abort();
    text::day_start(*z, c.day);
  }
  return 0;
}
