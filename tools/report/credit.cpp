// Credit customers: what each owes, and a payment on account.
#include "tools/report/subcommands.h"

#include <algorithm>
#include <memory>

#include "store/file.h"
#include "text/cells.h"
#include "text/numbers.h"

namespace tools::report {
namespace {

// As the counter takes an amount: far inside 64 bits for every sum.
constexpr std::int64_t max_amount = 99'999'999'999;

// The accounts are read before the head is written, so a failed read leaves no table begun on
// standard output.
int list_accounts(const context& c, reports::table_form form) {
  auto d = open_journal(c.site);
  if (!d) return exit_usage;
  store::result<std::vector<journal::account>> accounts = journal::owing(*d);
  if (!accounts) return failed(accounts.fault());
  out(reports::accounts_head(form));
  const reports::table_view view = table_view_of(c);
  for (const journal::account& a : *accounts) out(reports::account_row(form, a, view));
  return exit_done;
}

// The method paid by, one of the counter's other than credit; empty once said why.
std::string method_of(const context& c, const std::string& method) {
  // Tested before the list is searched, because payments may well name credit, and paying that way
  // would only settle one debt with another.
  if (method == journal::credit_method) {
    say("--method: a payment on account is not paid by credit");
    return {};
  }
  if (std::find(c.payments.begin(), c.payments.end(), method) == c.payments.end()) {
    say("--method " + text::quoted(method) + " is not one of payments in cafe.conf");
    return {};
  }
  return method;
}

}  // namespace

// One callback serves both forms, since pay is nested under credit: the callback asks
// pay->parsed() to tell a payment from the listing. The --csv flag belongs to the listing and is
// not looked at for a payment.
subcommand credit_command(CLI::App& app) {
  auto* sub = app.add_subcommand("credit", "What each credit customer owes, and since when");
  auto csv = std::make_shared<bool>(false);
  sub->add_flag("--csv", *csv, "CSV with a header row");
  auto* pay = sub->add_subcommand("pay", "Records what a credit customer paid on their account (not a sale)");
  auto name = std::make_shared<std::string>();
  auto amount = std::make_shared<std::string>();
  auto method = std::make_shared<std::string>("cash");
  pay->add_option("NAME", *name, "The customer, as the bill's Customer: took it")->required();
  pay->add_option("AMOUNT", *amount, "Rupees, with at most two decimals, up to what they owe")->required();
  pay->add_option("--method", *method, "How it was paid: one of payments in cafe.conf other than credit (default cash)")
      ->type_name("M");
  auto user = std::make_shared<std::optional<std::string>>();
  add_user_option(pay, *user);
  return {sub, [=](const context& c) {
            if (!pay->parsed()) return list_accounts(c, *csv ? reports::table_form::csv : reports::table_form::text);
            // A sign is turned away before the parser sees the text, so "+5" and "-5" both end as
            // nullopt and get the message below. The result is in hundredths of a rupee: "12.50"
            // is 1250.
            const std::optional<std::int64_t> cents =
                amount->find_first_of("+-") == std::string::npos ? text::cents_amount(*amount, max_amount).value
                                                                 : std::nullopt;
            // Zero needs its own test, since "0" has no sign to stop it above.
            if (!cents || *cents <= 0) {
              say("AMOUNT " + text::quoted(*amount) + " is not an amount in rupees above 0 with at most two decimals");
              return exit_usage;
            }
            // Amount and method are checked before acting_as, which may ask for a password, so a
            // mistyped argument is reported without that question.
            const std::string paid_by = method_of(c, *method);
            if (paid_by.empty()) return exit_usage;
            int status = exit_done;
            std::optional<std::string> who = acting_as(c, *user, tools::needs::any_user, "a payment on account", status);
            if (!who) return status;
            // No journal, no credit given: nothing is created to say so.
            if (!store::file_exists(c.site.path(journal::journal_name))) {
              say("no credit customer " + text::quoted(*name));
              return exit_refused;
            }
            // Opened for writing only after every check on the arguments and the user has passed.
            store::result<journal::db> d = journal::open_for_write(c.site);
            if (!d) return failed(d.fault());
            store::result<> done = journal::pay_on_account(*d, {*name, paid_by, *cents, *who});
            // These two causes turn down this payment, for its customer or its amount, and end
            // with exit_refused. Any other failure is taken as the journal's own and ends through
            // failed with exit_usage.
            if (done == store::cause::not_found || done == store::cause::out_of_range) {
              say(done.message);
              return exit_refused;
            }
            if (!done) return failed(done.fault());
            return exit_done;
          }};
}

}  // namespace tools::report
