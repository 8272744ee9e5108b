#pragma once
// When an invoice not yet taken is tried again, and whether a post is real time.
#include <cstdint>

namespace ird {

// Seconds before the next try after tries failed ones: doubling from 5, at most 10 minutes.
std::int64_t retry_wait(std::int64_t tries);
inline constexpr std::int64_t longest_wait = 600;

// Whether a post at posted (seconds since the epoch) of what was issued then
// is real time: within 24 hours.
bool realtime(std::int64_t issued, std::int64_t posted);

}  // namespace ird
