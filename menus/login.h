#pragma once
#include "menus/settings.h"

namespace menus {

// Longest password the dialogue reads; it ends there without Enter.
inline constexpr int max_password = 10;
inline constexpr int max_attempts = 3;

// The login dialogue; true once the operator has logged in, false after three
// failed attempts.
bool login(const settings& expected);

}  // namespace menus
