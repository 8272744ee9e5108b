// Sets the logins of the cafe program in the working directory's cafe.conf:
// adds a user or changes their password, takes one off, lists them.
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "config/password.h"
#include "config/private_file.h"
#include "config/settings.h"
#include "config/staff.h"
#include "config/write.h"
#include "journal/journal.h"
#include "store/file.h"
#include "text/cells.h"
#include "tools/command_line.h"
#include "tools/secret.h"

namespace {

constexpr int exit_failed = 1;
constexpr int exit_usage = tools::exit_usage;

void say(const std::string& message) { std::fprintf(stderr, "cafe-passwd: %s\n", message.c_str()); }

// The new password, asked twice; empty once said why, with the status to end with.
std::string new_password(int& status) {
  std::string password, again;
  status = exit_failed;
  if (!tools::read_secret("New password: ", password) || !tools::read_secret("Retype new password: ", again)) {
    say("no password given");
    return {};
  }
  bool same = password == again;
  tools::wipe(again);
  if (!same) {
    tools::wipe(password);
    say("the passwords differ; nothing changed");
    return {};
  }
  // The login reads at most this many keys and keeps one byte of each, so a
  // longer password, or one with other characters, could never be typed.
  bool typable = std::all_of(password.begin(), password.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
  if (password.empty() || password.size() > static_cast<size_t>(config::max_password) || !typable) {
    tools::wipe(password);
    say("the password must be 1 to " + std::to_string(config::max_password) + " printable ASCII characters");
    status = exit_usage;
    return {};
  }
  std::string hash = config::hash_password(password);
  tools::wipe(password);
  if (hash.empty()) say("cannot make a hash of the password: " + std::string(strerror(errno)));
  return hash;
}

// Writes text as the new cafe.conf when the program would take it, then logs
// the change where there is a journal (a new cafe's starts with its first
// login): one that cannot be logged is said and fails.
int write_checked(const store::site& site, const std::string& text, const std::string& done,
                  const journal::activity& change) {
  // The other lines kept may be wrong; writing them would leave a file the program refuses.
  store::result<config::settings> parsed = config::parse_settings(text);
  if (!parsed) {
    say(config::settings_name + ": " + parsed.message + "; nothing changed");
    return exit_failed;
  }
  if (!config::write_settings_file(site, text)) {
    say("cannot write " + config::settings_name + ": " + strerror(errno));
    return exit_failed;
  }
  say(done);
  if (!store::file_exists(site.path(journal::journal_name))) return 0;
  if (store::result<> logged = journal::record_activity(site, change); !logged) {
    say("the activity log cannot be written: " + logged.message);
    return exit_failed;
  }
  return 0;
}

// A change of a user, as the activity log keeps it: no cafe user makes it at the shell.
journal::activity user_change(std::string_view what, const std::string& name, std::string_view role) {
  return {0, {}, {}, std::string(what), name + (role.empty() ? "" : " (" + std::string(role) + ")")};
}

bool other_manager(const std::vector<config::listed_user>& listed, const std::string& name) {
  return std::any_of(listed.begin(), listed.end(),
                     [&](const config::listed_user& u) { return u.name != name && u.role == config::role::manager; });
}

const config::listed_user* listed_as(const std::vector<config::listed_user>& listed, const std::string& name) {
  auto at = std::find_if(listed.begin(), listed.end(), [&](const config::listed_user& u) { return u.name == name; });
  return at == listed.end() ? nullptr : &*at;
}

// The pair's lines, taken out.
const std::vector<config::setting_line> no_pair = {{"user", std::nullopt}, {"password_hash", std::nullopt}};

int set_user(const store::site& site, const std::string& existing, const std::string& name,
             std::optional<config::role> asked) {
  std::vector<config::listed_user> listed = config::listed_users(existing);
  const config::listed_user* now = listed_as(listed, name);
  // A name already in the file keeps working whatever the rule was when it was made.
  if (!now && !config::sound_staff_name(name)) {
    say("a user name is 1 to " + std::to_string(config::max_staff_name) + " of a-z, 0-9, _ and -");
    return exit_usage;
  }
  // The first user closes the day, so is a manager; later ones bill unless told.
  config::role role = asked.value_or(now ? now->role : listed.empty() ? config::role::manager : config::role::cashier);
  if (listed.empty() && role != config::role::manager) {
    say("the first user is a manager: someone must be able to close the day; nothing changed");
    return exit_usage;
  }
  if (now && now->role == config::role::manager && role != config::role::manager && !other_manager(listed, name)) {
    say(name + " is the last manager and stays one; nothing changed");
    return exit_failed;
  }
  int status = 0;
  std::string hash = new_password(status);
  if (hash.empty()) return status;
  const std::string role_said = " (" + std::string(config::role_text(role)) + ")";
  // One manager's pair stays the pair, so that a one-login cafe.conf keeps its lines as they were.
  if (listed.empty() || (now && now->paired && role == config::role::manager))
    return write_checked(site, config::with_login(existing, {name, hash}),
                         "login set for user " + name + " in " + config::settings_name,
                         user_change(now ? journal::kinds::user_changed : journal::kinds::user_added, name,
                                     config::role_text(role)));
  std::vector<config::setting_line> lines;
  if (now && now->paired) lines = no_pair;
  lines.push_back(config::staff_line({name, role, hash}));
  std::string done = (now ? "login set for user " : "user added: ") + name + role_said + " in " + config::settings_name;
  return write_checked(site, config::with_lines(existing, lines), done,
                       user_change(now ? journal::kinds::user_changed : journal::kinds::user_added, name,
                                   config::role_text(role)));
}

int remove_user(const store::site& site, const std::string& existing, const std::string& name) {
  std::vector<config::listed_user> listed = config::listed_users(existing);
  const config::listed_user* now = listed_as(listed, name);
  if (!now) {
    say("no user " + text::quoted(name) + " in " + config::settings_name + "; nothing changed");
    return exit_failed;
  }
  if (now->role == config::role::manager && !other_manager(listed, name)) {
    say(name + " is the last manager: someone must be able to close the day; nothing changed");
    return exit_failed;
  }
  std::vector<config::setting_line> lines = now->paired ? no_pair
                                                        : std::vector<config::setting_line>{{std::string(config::staff_prefix) + name, std::nullopt}};
  // Their bills keep their name: the journal holds it, not cafe.conf.
  return write_checked(site, config::with_lines(existing, lines), "user removed: " + name + " from " + config::settings_name,
                       user_change(journal::kinds::user_removed, name, {}));
}

int list_users(const std::string& existing) {
  store::result<config::settings> parsed = config::parse_settings(existing);
  if (!parsed) {
    say(config::settings_name + ": " + parsed.message);
    return exit_failed;
  }
  for (const config::user& u : config::users(*parsed))
    std::printf("%s %s\n", u.name.c_str(), std::string(config::role_text(u.role)).c_str());
  return 0;
}

int run(const store::site& site, int argc, char** argv) {
  CLI::App app{"Sets the users and passwords the cafe program accepts, in ./cafe.conf: adds a user or changes their "
               "password, takes one off, lists them."};
  tools::set_up(app, "cafe-passwd");
  std::string user;
  std::string role_word;
  std::string removed;
  bool list = false;
  auto* named = app.add_option("USER", user, "the user to add or whose password to change (asked for when not given)");
  auto* role = app.add_option("--role", role_word, "with USER: manager or cashier (a new user: cashier, the first: manager)")
                   ->check(CLI::IsMember({"manager", "cashier"}))
                   ->type_name("ROLE");
  auto* remove = app.add_option("--remove", removed, "takes the user NAME off (never the last manager)")->type_name("NAME");
  auto* listing = app.add_flag("--list", list, "lists the users and their roles");
  remove->excludes(named)->excludes(role)->excludes(listing);
  listing->excludes(named)->excludes(role);
  if (std::optional<int> status = tools::parse(app, argc, argv)) return *status;
  // Read first, so that a file that would not be taken stops before any prompt,
  // and so that its other lines (comments, the shop's settings) are kept.
  store::result<std::string> existing = config::read_settings_file(site);
  if (!existing && existing.what != store::cause::not_found) {
    say(existing.message + "; nothing changed");
    return exit_failed;
  }
  const std::string text = existing ? *existing : std::string();
  if (list) return list_users(text);
  if (!removed.empty()) return remove_user(site, text, removed);
  if (app.count("USER") == 0) {
    if (isatty(STDIN_FILENO)) std::fprintf(stderr, "User name: ");
    if (!std::getline(std::cin, user)) return exit_failed;
  }
  std::optional<config::role> asked;
  if (!role_word.empty()) asked = config::role_named(role_word);
  return set_user(site, text, user, asked);
}

}  // namespace

int main(int argc, char** argv) {
  try {
    // The logins are the working directory's.
    return run(store::site{}, argc, argv);
  } catch (const std::exception& e) {
    // Out of memory, most likely; cafe.conf is written in one step, so it is as it was.
    std::fprintf(stderr, "cafe-passwd: %s\n", e.what());
    return exit_failed;
  }
}
