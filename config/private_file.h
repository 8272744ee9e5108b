#pragma once
// cafe.conf chooses the login and the command a receipt runs: it is taken
// only from a file nobody else could have changed.
#include <string>

#include "store/result.h"
#include "store/site.h"

namespace config {

// The bytes of the site's settings file (not_found when there is none), taken only from a regular file of at most
// max_settings_size bytes that belongs to this user or root and that neither
// group nor others may write; a FIFO or device is refused without waiting on it.
store::result<std::string> read_settings_file(const store::site& s);

}  // namespace config
