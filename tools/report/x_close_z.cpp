// The open period (X), its close (Z) and a close again.
#include "tools/report/subcommands.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include "backup/backup.h"
#include "config/lines.h"
#include "store/file.h"
#include "text/cells.h"
#include "text/numbers.h"
#include "till/till.h"

namespace tools::report {
namespace {

// A tax-invoice shop's Z names who closed it, as every record of such a shop names its user.
std::string z_text(const context& c, const journal::close_record& z) {
  reports::period_view view = period_view_of(c);
  if (c.style.tax) view.closed_by = z.operator_name;
  view.counted_cash = z.counted_cash;
  return reports::period_text(c.style.shop_name, "Z " + std::to_string(z.number), z.totals, view);
}

// As a cash_float: rupees with at most two decimals, far beyond any drawer refused.
constexpr std::int64_t max_counted = config::max_cash_float * 100;

std::optional<std::int64_t> counted_of(std::string_view typed) {
  if (typed.find_first_of("+-") != typed.npos) return std::nullopt;
  return text::cents_amount(typed, max_counted).value;
}

// The cash counted in the drawer, as given or asked on the terminal; false once said why there is none to take.
bool counted_cash(const context& c, const std::optional<std::string>& given, std::optional<std::int64_t>& out) {
  if (given) {
    // Without payments by method the drawer's cash cannot be expected, so nothing is there to count against.
    if (c.payments.empty()) {
      say("--counted-cash needs payments in cafe.conf: without them no cash is expected");
      return false;
    }
    out = counted_of(*given);
    if (!out) say("--counted-cash " + text::quoted(*given) + " is not an amount in rupees with at most two decimals");
    return out.has_value();
  }
  if (c.payments.empty() || ::isatty(STDIN_FILENO) != 1) return true;
  for (;;) {
    std::fprintf(stderr, "Counted cash NRs.: ");
    std::string line;
    if (!std::getline(std::cin, line)) {
      say("no counted cash: nothing is closed");
      return false;
    }
    out = counted_of(config::trim(line));
    if (out) return true;
    say(text::quoted(line) + " is not an amount in rupees with at most two decimals");
  }
}

// A central X as the outlet's own from what it sent: its users' table when
// more than one user sold, and its methods' (cafe.conf's first, in their
// order) when it sent payments; drawers, each holding cafe.conf's float.
reports::period_view central_view(const context& c, const journal::figures& f, std::int64_t drawers) {
  reports::period_view view{false, c.zone, {}, c.calendar, f.users.size() > 1};
  if (f.payments.empty()) return view;
  view.payments = c.payments;
  if (view.payments.empty())
    for (const journal::method_total& m : f.payments) view.payments.push_back(m.method);
  view.cash_float = c.cash_float * drawers;
  return view;
}

}  // namespace

subcommand x_command(CLI::App& app) {
  auto* sub = app.add_subcommand("x", "The open period's figures, without closing it");
  auto csv = std::make_shared<bool>(false);
  sub->add_flag("--csv", *csv, "The items sold, as CSV with a header row");
  return {sub, [=](const context& c) {
            if (c.from_central) {
              std::vector<std::string> outlets;
              std::optional<chain::link> l = central_outlets(c, outlets);
              if (!l) return exit_usage;
              // Each outlet's, then the chain's; as CSV the items of all of them.
              journal::figures chain_total;
              std::int64_t drawers = 0;  // the outlets that sent payments
              for (const std::string& o : outlets) {
                journal::figures f;
                if (chain::result<> r = chain::open_period(*l, o, f); !r) return central_failed(r);
                chain::add_figures(chain_total, f);
                if (!f.payments.empty()) ++drawers;
                if (!*csv)
                  out((o == outlets.front() ? "" : "\n") +
                      reports::period_text(c.style.shop_name, "X " + o + " (not closed)", f, central_view(c, f, 1)));
              }
              if (*csv) out(reports::period_csv(chain_total));
              else if (outlets.size() > 1)
                out("\n" +
                    reports::period_text(c.style.shop_name, "X all outlets (not closed)", chain_total,
                                          central_view(c, chain_total, drawers)));
              return exit_done;
            }
            auto d = open_journal(c.site);
            if (!d) return exit_usage;
            store::result<journal::figures> f = journal::open_period(*d);
            if (!f) return failed(f.fault());
            out(*csv ? reports::period_csv(*f) : reports::period_text(c.style.shop_name, "X (not closed)", *f, period_view_of(c)));
            return exit_done;
          }};
}

subcommand close_command(CLI::App& app) {
  auto* sub = app.add_subcommand("close", "The day close (Z): numbers and stores the period");
  auto user = std::make_shared<std::optional<std::string>>();
  add_user_option(sub, *user);
  auto counted = std::make_shared<std::optional<std::string>>();
  sub->add_option("--counted-cash", *counted, "The cash counted in the drawer, in rupees (asked on a terminal when not given)")
      ->type_name("AMOUNT");
  return {sub, [=](const context& c) {
            int status = exit_done;
            std::optional<std::string> who = acting_as(c, *user, tools::needs::manager, "a close", status);
            if (!who) return status;
            // No journal, no bill: nothing is created to say so.
            if (!store::file_exists(c.site.path(journal::journal_name))) {
              say("nothing to close");
              return exit_refused;
            }
            std::optional<std::int64_t> cash;
            if (!counted_cash(c, *counted, cash)) return exit_usage;
            store::result<journal::db> d = journal::open_for_write(c.site);
            if (!d) return failed(d.fault());
            // What a crash left pending counts in the figures only once settled.
            if (till::result settled = till::settle(*d); !settled) return failed(settled.fault());
            auto render = [&](const journal::close_record& r) { return z_text(c, r); };
            store::result<journal::close_record> z = journal::close_period(*d, *who, render, cash);
            if (z == store::cause::not_found) {
              say(z.message);
              return exit_refused;
            }
            if (!z) return failed(z.fault());
            out(z->text);
            if (c.backup_dir.empty()) return exit_done;
            // The close stands whatever becomes of its backup; a failed one is said.
            bool made = ::mkdir(c.backup_dir.c_str(), 0700) == 0 || errno == EEXIST;
            if (!made) say(c.backup_dir + ": cannot be made: " + std::strerror(errno));
            made = made && backed_up(c.site, c.backup_dir + "/" + backup::close_folder(*z, c.zone, c.calendar), *who);
            if (!made) say("Z " + std::to_string(z->number) + " is closed, but its backup was not made");
            return made ? exit_done : exit_refused;
          }};
}

subcommand z_command(CLI::App& app) {
  auto* sub = app.add_subcommand("z", "Reprints close N (default: the last) as it was printed");
  auto number = std::make_shared<std::int64_t>(0);
  auto csv = std::make_shared<bool>(false);
  sub->add_option("N", *number, "Close number")->transform(numbered);
  sub->add_flag("--csv", *csv, "The items sold, as CSV with a header row");
  return {sub, [=](const context& c) {
            std::optional<std::int64_t> which;
            if (*number > 0) which = *number;
            if (c.from_central) {
              if (*csv) {
                say("the central database keeps a close's text, not its items: z --csv reads sales.db only");
                return exit_usage;
              }
              std::vector<std::string> outlets;
              std::optional<chain::link> l = central_outlets(c, outlets);
              if (!l) return exit_usage;
              bool any = false;
              for (const std::string& o : outlets) {
                journal::close_record z;
                bool found = false;
                if (chain::result<> r = chain::find_close(*l, o, which, z, found); !r) return central_failed(r);
                if (found) out((any ? "\n" : "") + std::string("Outlet ") + o + "\n" + reports::reprint(z));
                any = any || found;
              }
              if (!any) {
                say(which ? "no such close: Z " + std::to_string(*which) : "no close yet");
                return exit_refused;
              }
              return exit_done;
            }
            auto d = open_journal(c.site);
            if (!d) return exit_usage;
            store::result<journal::close_record> z = journal::find_close(*d, which);
            if (z == store::cause::not_found) {
              say(z.message);
              return exit_refused;
            }
            if (!z) return failed(z.fault());
            out(*csv ? reports::period_csv(z->totals) : reports::reprint(*z));
            return exit_done;
          }};
}

}  // namespace tools::report
