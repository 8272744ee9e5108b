#pragma once
// Writing the logins into cafe.conf, as cafe-passwd does.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config/settings.h"
#include "store/site.h"

namespace config {

// A setting's name and the value to give it; no value takes its line out.
using setting_line = std::pair<std::string, std::optional<std::string>>;

// The text of a cafe.conf holding the login of these settings.
std::string format_settings(const settings& s);
// existing with its user and password_hash lines set to s's login, added at
// the end when missing; every other line (comments, other settings) kept as it is.
std::string with_login(std::string_view existing, const settings& s);
// existing with each setting named in lines set in place of its first line,
// later lines of that name dropped (the file would be refused with them),
// added at the end when missing; every other line kept as it is.
std::string with_lines(std::string_view existing, const std::vector<setting_line>& lines);
// The `user.NAME = ROLE HASH` line of a user besides the pair's.
setting_line staff_line(const user& u);
// Puts text in place of the site's settings file in one atomic step, its mode kept (0600 when new).
bool write_settings_file(const store::site& s, const std::string& text);

}  // namespace config
