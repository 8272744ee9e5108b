// A held invoice or credit note put back to be posted, once the owner has seen to why.
#include <memory>
#include <string>

#include "journal/outbox.h"
#include "text/cells.h"
#include "tools/cbms/subcommands.h"

namespace tools::cbms {
namespace {

// Searches only the held entries, comparing the printed number exactly, and releases the match by
// its id. A number that is pending, done or unknown therefore ends with 1, and journal trouble
// with 2.
int retry(const context& c, const std::string& number) {
  journal::result<journal::db> d = journal::open_for_write(c.site);
  if (!d) {
    say(d.message);
    return exit_usage;
  }
  journal::result<journal::outbox_summary> s = journal::summarise_outbox(*d);
  if (!s) {
    say(s.message);
    return exit_usage;
  }
  for (const journal::outbox_entry& e : s->held_entries) {
    if (journal::entry_number(e.entry) != number) continue;
    if (journal::result<> released = journal::release_held(*d, e.id); !released) {
      say(released.message);
      return exit_usage;
    }
    say(number + " is pending again");
    return exit_done;
  }
  say("no held invoice or credit note is numbered " + text::quoted(number));
  return exit_attention;
}

}  // namespace

subcommand retry_command(CLI::App& app) {
  auto* sub = app.add_subcommand("retry", "Put a held invoice or credit note back to be posted");
  // The parser writes the number after this function has returned, so it lives on the heap; the
  // copy captured by the lambda keeps it alive until the subcommand runs.
  auto number = std::make_shared<std::string>();
  sub->add_option("N", *number, "Its number as printed, such as MAIN-2083/84-7")->required();
  return {sub, [=](const context& c) { return retry(c, *number); }};
}

}  // namespace tools::cbms
