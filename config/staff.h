#pragma once
// The cafe's users: a name, a role and a crypt(3) hash each. The one
// `user`/`password_hash` pair of a cafe with a single login is its manager;
// more users are lines `user.NAME = ROLE HASH`.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace config {

// A manager closes the day, takes goods back and imports items; a cashier bills.
enum class role { manager, cashier };

struct user {
  std::string name;
  config::role role = role::manager;
  std::string hash;  // a crypt(3) string
};

// The longest name a user added by cafe-passwd may have.
inline constexpr std::size_t max_staff_name = 16;
// What comes before NAME in the setting of a user other than the pair's.
inline constexpr std::string_view staff_prefix = "user.";

std::string_view role_text(role r);
std::optional<role> role_named(std::string_view word);
// Whether name can be a user added to the cafe: 1 to 16 of a-z, 0-9, _ and -.
bool sound_staff_name(std::string_view name);

// The user of that name when password is theirs. A name nobody has is checked
// against the first user's hash, so that it takes as long to refuse as a wrong password.
std::optional<user> user_matching(const std::vector<user>& users, std::string_view name, const char* password);

// The manager whose password this is, each manager's hash checked so that the
// time taken tells nothing; nothing when it is none of theirs.
std::optional<user> manager_matching(const std::vector<user>& users, const char* password);

// What a cashier's line needs a manager's password for (`approval = ...`).
struct approval {
  bool corrections = false;  // a negative line taking back what the bill sold of the item
  bool returns = false;      // any other negative line
  bool discounts = false;
};

// Who a cafe.conf lists, read from its user lines alone so that a file whose
// other lines (a hash included) are wrong can still be mended.
struct listed_user {
  std::string name;
  config::role role = role::manager;
  bool paired = false;  // the `user`/`password_hash` pair's
};
std::vector<listed_user> listed_users(std::string_view text);

}  // namespace config
