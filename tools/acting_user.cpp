/*
 * Settles who a shell command acts as by how many users there are. With none it is the running
 * account as a manager, one user is taken without a password, and several need a name, its
 * password and, for some tasks, the manager's role. A refusal is not printed here: it goes back to
 * the caller as a message and an exit status, with who left empty.
 */
#include "tools/acting_user.h"

#include "config/settings.h"
#include "tools/command_line.h"
#include "tools/secret.h"

namespace tools {
namespace {

constexpr int exit_refused = 1;

}  // namespace

acting act_as(const std::vector<config::user>& users, const std::optional<std::string>& name, needs need,
              std::string_view task) {
  if (users.empty()) return {config::user{config::running_user(), config::role::manager, {}}, 0, {}};
  acting refused{std::nullopt, exit_refused, {}};
  if (users.size() == 1) {
    if (name && *name != users.front().name) {
      refused.why = "--user: no user " + *name + " in " + config::settings_name;
      return refused;
    }
    return {users.front(), 0, {}};
  }
  if (!name) return {std::nullopt, exit_usage, config::settings_name + " has more than one user: say who you are with --user NAME"};
  std::string password;
  bool given = read_secret(("Password for " + *name + ": ").c_str(), password);
  std::optional<config::user> found = given ? config::user_matching(users, *name, password.c_str()) : std::nullopt;
  // Wiped ahead of the returns below, as the match is made and the password is needed no more.
  wipe(password);
  // Never said which of the two was wrong, as at the counter's login.
  if (!found) {
    refused.why = given ? "wrong user name or password; nothing done" : "no password given; nothing done";
    return refused;
  }
  if (need == needs::manager && found->role != config::role::manager) {
    refused.why = *name + " is a cashier: " + std::string(task) + " needs a manager; nothing done";
    return refused;
  }
  return {*found, 0, {}};
}

}  // namespace tools
