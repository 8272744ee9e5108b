#pragma once
#include <functional>
#include <optional>
#include <string>

#include "config/settings.h"

namespace menus {

inline constexpr int max_attempts = 3;
using config::max_password;

// Told of every attempt: the name typed and the user it logged in (none for a
// failed one); false when it cannot be recorded, which ends the login refused.
using attempt_log = std::function<bool(const std::string& typed, const config::user* who)>;

// The login dialogue: the user who logged in, or nothing after three failed
// attempts. Exit is the log-out: the next user starts the program again.
std::optional<config::user> login(const config::settings& expected, const attempt_log& log = {});

}  // namespace menus
