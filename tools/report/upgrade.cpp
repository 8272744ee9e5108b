// An older sales.db brought up to date as a counter's start would, with the
// same write lock, telling how far it is: the reports read it only then.
#include "tools/report/subcommands.h"

#include "journal/journal.h"
#include "store/file.h"

namespace tools::report {

subcommand upgrade_command(CLI::App& app) {
  auto* sub = app.add_subcommand("upgrade", "Bring an older sales.db up to this version, keeping a copy of it");
  return {sub, [](const context& c) {
            if (!store::file_exists(c.site.path(journal::journal_name))) {
              say(journal::journal_name + ": there is none to upgrade");
              return exit_refused;
            }
            store::result<journal::db> d = journal::open_for_write(c.site);
            if (!d) return failed(d.fault());
            out(journal::journal_name + " is up to date (version " + std::to_string(journal::schema_version) + ")\n");
            return exit_done;
          }};
}

}  // namespace tools::report
