// cafe-items: the items of the working directory's record.txt as CSV, out and back in.
#include <exception>
#include <optional>
#include <vector>

#include "text/cells.h"
#include "tools/items/subcommands.h"

namespace tools::items {
namespace {

// Every subcommand, in the order --help lists them. A new subcommand is one more row.
subcommand (*const subcommand_table[])(CLI::App& app) = {export_command, import_command};

int run(const store::site& site, int argc, char** argv) {
  CLI::App app{"The items of record.txt in the working directory as CSV: export them, import them back."};
  tools::set_up(app, command);
  app.require_subcommand(1);
  std::vector<subcommand> subcommands;
  for (auto add : subcommand_table) subcommands.push_back(add(app));
  if (std::optional<int> status = tools::parse(app, argc, argv)) return *status;
  for (const subcommand& s : subcommands)
    if (s.app->parsed()) return s.run(site);
  return tools::exit_usage;
}

}  // namespace
}  // namespace tools::items

int main(int argc, char** argv) {
  // The code rule and the escapes of messages ask wcwidth, which needs a UTF-8 locale.
  text::use_utf8_locale();
  try {
    // The items are the working directory's; an older journal's upgrade says how far it is.
    return tools::items::run(tools::working_site(tools::items::command), argc, argv);
  } catch (const std::exception& e) {
    // Out of memory, most likely, for a huge file; nothing was changed by then.
    tools::items::say(e.what());
    return tools::items::exit_refused;
  }
}
