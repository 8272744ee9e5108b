/*
 * Decides which names and roles are valid and whose password was typed. user_matching checks one
 * named user, manager_matching every manager, both over a list such as users() builds.
 * listed_users reads the user lines alone and skips what it cannot read, where parse_settings
 * would refuse the file.
 */
#include "config/staff.h"

#include <algorithm>

#include "config/lines.h"
#include "config/password.h"

namespace config {

std::string_view role_text(role r) { return r == role::manager ? "manager" : "cashier"; }

std::optional<role> role_named(std::string_view word) {
  if (word == "manager") return role::manager;
  if (word == "cashier") return role::cashier;
  return std::nullopt;
}

bool sound_staff_name(std::string_view name) {
  auto allowed = [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-'; };
  return !name.empty() && name.size() <= max_staff_name && std::all_of(name.begin(), name.end(), allowed);
}

std::optional<user> user_matching(const std::vector<user>& users, std::string_view name, const char* password) {
  if (users.empty()) return std::nullopt;
  auto found = std::find_if(users.begin(), users.end(), [&](const user& u) { return u.name == name; });
  // Must stay ahead of the return below, or an unknown name would be refused without the cost of a
  // hash. A match with the borrowed hash still logs nobody in.
  bool matches = password_matches(password, found == users.end() ? users.front().hash : found->hash);
  if (found == users.end() || !matches) return std::nullopt;
  return *found;
}

std::optional<user> manager_matching(const std::vector<user>& users, const char* password) {
  std::optional<user> found;
  // password_matches stands before !found, so a match does not skip the later hashes; the first
  // match is kept.
  for (const user& u : users)
    if (u.role == role::manager && password_matches(password, u.hash) && !found) found = u;
  return found;
}

std::vector<listed_user> listed_users(std::string_view text) {
  std::vector<listed_user> out;
  bool paired = false;
  text = without_bom(text);
  while (!text.empty()) {
    std::string_view line = trim(next_line(text));
    auto name = comment_or_blank(line) ? std::nullopt : name_of(line);
    if (!name) continue;
    std::string_view value = trim(line.substr(line.find('=') + 1));
    // A second pair is dropped when the file is written, as it would be refused.
    if (*name == "user" && !paired) {
      out.insert(out.begin(), {std::string(value), role::manager, true});
      paired = true;
    } else if (name->substr(0, staff_prefix.size()) == staff_prefix) {
      // An unreadable role is listed as cashier, the lesser one.
      std::optional<role> r = role_named(value.substr(0, value.find_first_of(" \t")));
      out.push_back({std::string(name->substr(staff_prefix.size())), r.value_or(role::cashier), false});
    }
  }
  return out;
}

}  // namespace config
