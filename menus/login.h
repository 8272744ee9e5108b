#pragma once
#include <optional>

#include "config/settings.h"

namespace menus {

inline constexpr int max_attempts = 3;
using config::max_password;

// The login dialogue: the user who logged in, or nothing after three failed
// attempts. Exit is the log-out: the next user starts the program again.
std::optional<config::user> login(const config::settings& expected);

}  // namespace menus
