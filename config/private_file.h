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

// The CBMS password, alone on cbms.secret's one line (not_found when there is
// no such file), taken only from a regular file of mode 0600 that belongs to
// this user: the password is never shown nor kept anywhere else.
store::result<std::string> read_cbms_secret(const store::site& s);

}  // namespace config
