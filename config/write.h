#pragma once
// Writing the login into cafe.conf, as cafe-passwd does.
#include <string>
#include <string_view>

#include "config/settings.h"
#include "store/site.h"

namespace config {

// The text of a cafe.conf holding the login of these settings.
std::string format_settings(const settings& s);
// existing with its user and password_hash lines set to s's login, added at
// the end when missing; every other line (comments, other settings) kept as it is.
std::string with_login(std::string_view existing, const settings& s);
// Puts text in place of the site's settings file in one atomic step, its mode kept (0600 when new).
bool write_settings_file(const store::site& s, const std::string& text);

}  // namespace config
