// The activity log: who did what and when, oldest first.
#include "tools/report/subcommands.h"

#include <memory>

namespace tools::report {

// The option values sit in shared_ptrs because the returned callback runs after this function has
// ended: CLI11 fills them while parsing, and the callback's copies of the pointers read them
// afterwards.
subcommand activity_command(CLI::App& app) {
  auto* sub = app.add_subcommand("activity", "The activity log: logins, bills, returns, prints, closes and more, oldest first");
  auto from = std::make_shared<std::string>();
  auto to = std::make_shared<std::string>();
  auto user = std::make_shared<std::string>();
  auto csv = std::make_shared<bool>(false);
  sub->add_option("--from", *from, "First day: YYYY-MM-DD (in BS with calendar = bs), today or yesterday");
  sub->add_option("--to", *to, "Last day, as --from");
  sub->add_option("--user", *user, "Only what this user did")->type_name("NAME");
  sub->add_flag("--csv", *csv, "CSV with a header row");
  return {sub, [=](const context& c) {
            std::optional<std::int64_t> first, end;
            // The days come before the journal, so a bad date ends with nothing on standard
            // output. An option left empty leaves its bound unset.
            if (!day_bounds(c, *from, *to, first, end)) return exit_usage;
            auto d = open_journal(c.site);
            if (!d) return exit_usage;
            reports::table_form form = *csv ? reports::table_form::csv : reports::table_form::text;
            const reports::table_view view = table_view_of(c);
            // The head is written before the listing, so a listing that fails has already printed
            // it.
            out(reports::activity_head(form, view));
            auto row = [&](const journal::activity& a) { out(reports::activity_row(form, a, view)); };
            // An empty name becomes nullopt, so that the log is not narrowed to a user called "".
            std::optional<std::string> whose;
            if (!user->empty()) whose = *user;
            if (store::result<> listed = journal::list_activity(*d, first, end, whose, row); !listed)
              return failed(listed.fault());
            return exit_done;
          }};
}

}  // namespace tools::report
