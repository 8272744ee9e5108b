#pragma once
// The causes a step of the store, the journal, the settings or the till is
// not done for, in the one shape of result every folder gives.
#include "text/result.h"

namespace store {

enum class cause {
  done,
  not_found,        // no record carries the code, or there is no such file, bill or close
  exists,           // the code is taken already
  no_rate,          // the item's stored rate is no rate
  out_of_range,     // the stock would leave the quantity's range
  journal_refused,  // sales.db cannot be read or written as asked; nothing was changed
  not_saved,        // a write failed; the file is as it was
  unreadable,       // the file is there but cannot be read (or is not what it should be)
  clock_behind,     // the clock is behind the last invoice issued; nothing was recorded
};

using failure = text::failure<cause>;
template <class T = void>
using result = text::result<T, cause>;

}  // namespace store
