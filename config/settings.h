#pragma once
// The login settings of cafe.conf: `user = NAME` and `password_hash = HASH`.
#include <string>
#include <string_view>
#include <variant>

namespace config {

inline const std::string settings_file = "cafe.conf";
// The longest user name the login takes.
inline constexpr std::size_t max_user = 32;
// Longest password the login reads; it ends there without Enter.
inline constexpr int max_password = 10;

struct settings {
  std::string expected_user;
  std::string password_hash;  // a crypt(3) string
};

// The settings, or what is wrong with the text (with its line number).
std::variant<settings, std::string> parse_settings(std::string_view text);
std::variant<settings, std::string> load_settings(const std::string& path);

// Whether name can be the user: one word of printable bytes, at most max_user long.
bool sound_user(std::string_view name);
// Whether hash is a crypt(3) hash that can be trusted to verify a password.
bool sound_hash(const std::string& hash);
// Compares in constant time; the scratch space is wiped before it is freed.
bool password_matches(const char* password, const std::string& hash);

// The text of a cafe.conf holding these settings.
std::string format_settings(const settings& s);

}  // namespace config
