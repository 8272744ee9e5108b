// The cafe counter program: log in, then work from the menus until "Exit".
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "console/console.h"
#include "config/settings.h"
#include "console/terminfo.h"
#include "console/tty.h"
#include "journal/journal.h"
#include "text/cells.h"
#include "menus/login.h"
#include "menus/menus.h"
#include "posix/progress.h"
#include "printer/escpos.h"

namespace {
constexpr int exit_ok = 0;
constexpr int exit_login_refused = 1;
constexpr int exit_cannot_start = 2;

constexpr const char* usage =
    "Usage: cafe [--help | --version]\n"
    "The counter program of a small cafe: log in, then bill customers and keep the items,\n"
    "all in the current directory (cafe.conf, record.txt, sales.db). See cafe(1).\n";

// The status to end with at once when arguments were given: the program itself takes none.
std::optional<int> answer_arguments(int argc, char** argv) {
  if (argc <= 1) return std::nullopt;
  std::string_view first = argv[1];
  bool help = first == "--help" || first == "-h";
  bool version = first == "--version";
  if (argc == 2 && help) std::fputs(usage, stdout);
  if (argc == 2 && version) std::puts("cafe " CAFE_VERSION);
  if (argc == 2 && (help || version)) return exit_ok;
  std::fprintf(stderr, "cafe: unexpected argument %s; it takes none (see cafe --help)\n",
               argv[help || version ? 2 : 1]);
  return exit_cannot_start;
}
}  // namespace

int main(int argc, char** argv) {
  // Answered before cafe.conf is read or the terminal touched.
  if (std::optional<int> status = answer_arguments(argc, argv)) return *status;
  // Frames and text in the locale's character set: UTF-8, or plain ASCII.
  std::setlocale(LC_CTYPE, "");
  if (std::string why = console::unusable_terminal(std::getenv("TERM")); !why.empty()) {
    std::fprintf(stderr, "cafe: %s\n", why.c_str());
    return exit_cannot_start;
  }
  // Every file of the cafe is in the working directory; an older journal's
  // upgrade, before the screen starts, says how far it is where the operator looks.
  store::site site;
  site.progress = [](const std::string& what, int percent) { posix::progress_on_stderr("cafe", what, percent); };
  store::result<config::settings> loaded = config::load_settings(site);
  if (!loaded) {
    // A new cafe's directory has no login yet: say how to make one.
    bool missing = loaded.what == store::cause::not_found;
    std::fprintf(stderr, "cafe: %s%s\n", loaded.message.c_str(), missing ? "; run cafe-passwd here to set the login" : "");
    return exit_cannot_start;
  }
  const config::settings& settings = *loaded;
  // A journal this program must not write would refuse every change: say so before the login.
  if (store::result<> usable = journal::usable(site); !usable) {
    std::fprintf(stderr, "cafe: %s\n", usable.message.c_str());
    return exit_cannot_start;
  }
  // Bills left open by counters that are gone are marked once here; a journal
  // that cannot be written now says so at the first sale.
  (void)journal::sweep_dead_bills(site);
  text::result<std::unique_ptr<console::tty>> opened = console::tty::open();
  if (!opened) {
    std::fprintf(stderr, "cafe: %s\n", opened.message.c_str());
    return exit_cannot_start;
  }
  std::unique_ptr<console::tty> terminal = std::move(*opened);
  console::attach(*terminal);
  // Every attempt is in the activity log, a failed one under the name typed.
  store::result<> logged;
  auto log_attempt = [&](const std::string& typed, const config::user* who) {
    journal::activity a{0, {}, who ? who->name : std::string(),
                        std::string(who ? journal::kinds::login : journal::kinds::login_failed),
                        who ? std::string() : "as " + text::quoted(typed)};
    logged = journal::record_activity(site, a);
    return logged.done();
  };
  std::optional<config::user> logged_in = menus::login(settings, log_attempt);
  std::optional<printer::printer> escpos;
  if (settings.receipt_as == config::receipt_format::escpos)
    escpos = printer::printer{settings.printer_width, settings.printer_font, settings.cash_drawer};
  receipt::receipt_style receipt{settings.shop_name, settings.receipt_width};
  receipt.calendar = settings.calendar;
  receipt.zone = settings.time_zone;
  std::optional<journal::invoicing> invoicing;
  if (settings.tax_invoice) {
    receipt.tax = tax::tax_head{settings.seller_pan, settings.shop_address, settings.calendar, settings.time_zone,
                                 settings.vat_refund};
    invoicing = journal::invoicing{settings.outlet, settings.time_zone, settings.vat, settings.calendar,
                                   settings.vat_refund};
  }
  // Every change of the session goes through the one till, with its one journal connection.
  // Every bill of the session is the logged-in user's.
  journal::kot_series slips{settings.outlet, settings.time_zone, settings.calendar, settings.tax_invoice};
  till::till counter_till(site, logged_in ? logged_in->name : std::string(), invoicing, slips);
  if (logged_in)
    menus::run_menus({counter_till, receipt, settings.receipt_command, settings.low_stock, escpos, logged_in->role,
                      settings.payments, settings.approval, config::users(settings), settings.ask_buyer,
                      settings.max_discount, settings.tables, settings.stations});
  if (logged_in) logged = journal::record_activity(site, {0, {}, logged_in->name, std::string(journal::kinds::exit), {}});
  console::detach();
  terminal->restore();
  if (!logged) {
    std::fprintf(stderr, "cafe: the activity log cannot be written: %s\n", logged.message.c_str());
    return exit_cannot_start;
  }
  return logged_in ? exit_ok : exit_login_refused;
}
