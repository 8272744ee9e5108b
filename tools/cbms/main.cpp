// cafe-cbms: every invoice and credit note posted once to the tax
// department's CBMS from the journal's outbox; the counters never wait for it.
#include <exception>
#include <optional>
#include <string>

#include "config/settings.h"
#include "tools/cbms/subcommands.h"

namespace tools::cbms {
namespace {

// Every subcommand, in the order --help lists them. A new subcommand is one more row.
subcommand (*const subcommand_table[])(CLI::App& app) = {run_command, status_command, retry_command};

int cbms_main(int argc, char** argv) {
  CLI::App app{"cafe-cbms: every invoice and credit note posted once to the tax department's CBMS"};
  tools::set_up(app, command);
  app.require_subcommand(1);
  std::vector<subcommand> subcommands;
  for (auto add : subcommand_table) subcommands.push_back(add(app));
  if (std::optional<int> status = tools::parse(app, argc, argv)) return *status;

  store::site site = tools::working_site(command);
  store::result<config::settings> loaded = config::load_settings(site);
  if (!loaded) {
    say(loaded.message);
    return exit_usage;
  }
  const config::settings& s = *loaded;
  if (!s.tax_invoice) {
    say("the shop issues no tax invoices (tax_invoice is not set in " + config::settings_name + "): nothing to post");
    return exit_usage;
  }
  context c{site, {s.cbms_url, {s.cbms_user, {}}, {s.seller_pan, s.shop_address, s.calendar, s.time_zone, s.vat_refund}}};
  for (const subcommand& sub : subcommands)
    if (sub.app->parsed()) return sub.run(c);
  return exit_usage;
}

}  // namespace
}  // namespace tools::cbms

int main(int argc, char** argv) {
  try {
    return tools::cbms::cbms_main(argc, argv);
  } catch (const std::exception& e) {
    tools::cbms::say(e.what());
    return tools::cbms::exit_usage;
  }
}
