/*
 * Plain arithmetic on seconds; the caller supplies the times.
 */
#include "ird/schedule.h"

#include <algorithm>

namespace ird {

std::int64_t retry_wait(std::int64_t tries) {
  std::int64_t wait = 5;
  for (std::int64_t i = 1; i < tries && wait < longest_wait; ++i) wait *= 2;
  // Eight tries double 5 to 640, cut to 600.
  return std::min(wait, longest_wait);
}

bool realtime(std::int64_t issued, std::int64_t posted) { return posted - issued <= std::int64_t{24} * 3600; }

}  // namespace ird
