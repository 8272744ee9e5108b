#pragma once
#include "config/settings.h"

namespace menus {

inline constexpr int max_attempts = 3;
using config::max_password;

// The login dialogue; true once the operator has logged in, false after three
// failed attempts.
bool login(const config::settings& expected);

}  // namespace menus
