// A copy of the shop's files with a manifest: asked for, or left by every close when backup_dir is set.
#include "tools/report/subcommands.h"

#include <memory>

#include "backup/backup.h"
#include "config/private_file.h"
#include "config/settings.h"
#include "store/file.h"

namespace tools::report {

// True only when the backup was made. Each failure is said here, so a caller has only its exit
// status left to choose.
bool backed_up(const store::site& site, const std::string& dir, const std::string& user) {
  // Stays nullopt without a cafe.conf. One that exists but cannot be read ends the backup before
  // anything is copied, rather than leaving a copy that lacks it.
  std::optional<backup::kept_file> settings;
  if (store::file_exists(site.path(config::settings_name))) {
    store::result<std::string> conf = config::read_settings_file(site);
    if (!conf) {
      say(conf.message);
      return false;
    }
    settings = backup::kept_file{config::settings_name, std::move(*conf)};
  }
  store::result<> made = backup::backup(site, dir, settings, user);
  if (!made) say(made.message);
  return made.done();
}

subcommand backup_command(CLI::App& app) {
  auto* sub = app.add_subcommand("backup", "A copy of record.txt, sales.db and cafe.conf, with a manifest, into DIR");
  auto dir = std::make_shared<std::string>();
  sub->add_option("DIR", *dir, "A new or empty directory")->required();
  auto user = std::make_shared<std::optional<std::string>>();
  add_user_option(sub, *user);
  return {sub, [=](const context& c) {
            int status = exit_done;
            // The user is settled first: on a refusal acting_as has already said why and set
            // status, and DIR is not touched.
            std::optional<std::string> who = acting_as(c, *user, tools::needs::any_user, "a backup", status);
            if (!who) return status;
            return backed_up(c.site, *dir, *who) ? exit_done : exit_refused;
          }};
}

}  // namespace tools::report
