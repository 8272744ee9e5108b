// cafe-report: the sales journal's reports, read from sales.db in the working directory.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "config/settings.h"
#include "journal/journal.h"
#include "reports/backup.h"
#include "reports/escpos.h"
#include "reports/low_stock.h"
#include "reports/receipt.h"
#include "reports/receipt_image.h"
#include "reports/serve.h"
#include "reports/tables.h"
#include "store/file.h"
#include "sync/central_reads.h"
#include "store/items.h"
#include "store/record.h"
#include "text/calendar.h"
#include "text/cells.h"
#include "text/zone.h"
#include "till/till.h"
#include "tools/command_line.h"

namespace {

constexpr int exit_done = 0;
constexpr int exit_refused = 1;  // no such bill, nothing to close
constexpr int exit_usage = tools::exit_usage;  // and a journal that cannot be read

void say(const std::string& message) { std::fprintf(stderr, "cafe-report: %s\n", message.c_str()); }

// A journal that could not be read or written: said, with the status of a damaged file.
int failed(const store::failure& why) {
  say(why.message);
  return exit_usage;
}

void out(const std::string& text) { std::fwrite(text.data(), 1, text.size(), stdout); }

// What every subcommand may use.
struct context {
  store::site site;  // the working directory
  reports::receipt_style style;
  reports::printer printer;
  int low_stock = config::default_low_stock;
  std::string backup_dir;  // where each close leaves its backup, when set
  text::zone zone;          // the shop's, for every day named
  text::calendar calendar = text::calendar::ad;
  std::string central;     // the head office's PostgreSQL, when cafe.conf names it
  bool from_central = false;
  std::optional<std::string> outlet;  // the one outlet the central reports are narrowed to
};

// The central database and the outlets a report covers there; nullopt once said why.
std::optional<chain::link> central_outlets(const context& c, std::vector<std::string>& outlets) {
  if (c.central.empty()) {
    say(config::settings_name + ": central is not set: name the head office's PostgreSQL there");
    return std::nullopt;
  }
  std::string error;
  std::optional<chain::link> l = chain::link::open(c.central, error);
  if (!l) {
    say(error);
    return l;
  }
  if (chain::result r = chain::check_schema(*l); !r.done()) {
    say(r.message);
    return std::nullopt;
  }
  if (!chain::outlets(*l, c.outlet, outlets)) {
    say("the central database cannot be read: " + l->error());
    return std::nullopt;
  }
  if (c.outlet && outlets.empty()) {
    say("the central database holds no outlet " + *c.outlet);
    return std::nullopt;
  }
  return l;
}

int central_failed(const chain::link& l) {
  say("the central database cannot be read: " + l.error());
  return exit_usage;
}

// A central table: each outlet's rows under its code, or in CSV with the outlet as the first column.
struct outlet_table {
  reports::table_form form;
  std::string head;
  void start(const std::string& outlet, bool first) const {
    if (form == reports::table_form::csv) {
      if (first) out("outlet," + head);
    } else {
      out((first ? "" : "\n") + std::string("Outlet ") + outlet + "\n" + head);
    }
  }
  void row(const std::string& outlet, const std::string& text) const {
    out(form == reports::table_form::csv ? outlet + "," + text : text);
  }
};

// A backup of the working directory's files into dir; false once said why.
bool backed_up(const store::site& site, const std::string& dir) {
  std::optional<reports::kept_file> settings;
  if (store::file_exists(site.path(config::settings_name))) {
    store::result<std::string> conf = config::read_settings_file(site);
    if (!conf) {
      say(conf.message);
      return false;
    }
    settings = reports::kept_file{config::settings_name, std::move(*conf)};
  }
  store::result<> made = reports::backup(site, dir, settings);
  if (!made) say(made.message);
  return made.done();
}

// The journal for reading; a missing sales.db is an empty one. What is
// pending is not in the reports, so how much of it there is is said.
store::result<journal::db> open_journal(const store::site& site) {
  store::result<journal::db> d = journal::open_for_read(site);
  if (!d) {
    say(d.message);
    return d;
  }
  if (store::result<std::int64_t> pending = journal::pending_moves(*d); pending && *pending > 0) {
    say(std::to_string(*pending) + (*pending == 1 ? " stock movement is" : " stock movements are") +
        " pending; the next change at a counter settles them");
  }
  return d;
}

std::string z_text(const context& c, const journal::close_record& z) {
  return reports::period_text(c.style.shop_name, "Z " + std::to_string(z.number), z.totals);
}

// A bill or close number.
const CLI::Validator numbered = tools::whole_number(1);

// One subcommand: how it is declared, and what it does once parsed.
struct subcommand {
  CLI::App* app = nullptr;
  std::function<int(const context&)> run;
};

// The day a --from or --to names: today or yesterday in the shop's time zone,
// or a date in the shop's calendar; nothing once said why.
std::optional<text::date> day_named(const context& c, const std::string& option, const std::string& word) {
  text::date today = text::civil(c.zone, c.site.now()).day;
  if (word == "today") return today;
  if (word == "yesterday") return text::ad_of_days(text::days_of(today) - 1);
  if (c.calendar == text::calendar::bs) {
    text::bs_parse bs = text::parse_bs_date(word);
    if (!bs.ad) say(option + ": " + text::quoted(word) + " in BS: " + bs.fault);
    return bs.ad;
  }
  std::optional<text::date> ad = text::parse_ad_date(word);
  if (!ad) say(option + ": not a date (YYYY-MM-DD), today or yesterday: " + text::quoted(word));
  return ad;
}

subcommand journal_command(CLI::App& app) {
  auto* sub = app.add_subcommand("journal", "One line per bill, oldest first");
  auto from = std::make_shared<std::string>();
  auto to = std::make_shared<std::string>();
  auto csv = std::make_shared<bool>(false);
  sub->add_option("--from", *from, "First day opened: YYYY-MM-DD (in BS with calendar = bs), today or yesterday");
  sub->add_option("--to", *to, "Last day opened, as --from");
  sub->add_flag("--csv", *csv, "CSV with a header row");
  return {sub, [=](const context& c) {
            // The days are the shop's: from the first instant of the first to the first of the day after the last.
            std::optional<std::int64_t> first, end;
            if (!from->empty()) {
              std::optional<text::date> day = day_named(c, "--from", *from);
              if (!day) return exit_usage;
              first = text::day_start(c.zone, *day);
            }
            if (!to->empty()) {
              std::optional<text::date> day = day_named(c, "--to", *to);
              if (!day) return exit_usage;
              end = text::day_start(c.zone, text::ad_of_days(text::days_of(*day) + 1));
            }
            reports::table_form form = *csv ? reports::table_form::csv : reports::table_form::text;
            if (c.from_central) {
              std::vector<std::string> outlets;
              std::optional<chain::link> l = central_outlets(c, outlets);
              if (!l) return exit_usage;
              outlet_table table{form, reports::bills_head(form)};
              for (const std::string& o : outlets) {
                table.start(o, o == outlets.front());
                auto row = [&](const journal::bill_record& b) { table.row(o, reports::bill_row(form, b)); };
                if (!chain::list_bills(*l, o, first, end, row)) return central_failed(*l);
              }
              return exit_done;
            }
            auto d = open_journal(c.site);
            if (!d) return exit_usage;
            out(reports::bills_head(form));
            auto row = [&](const journal::bill_record& b) { out(reports::bill_row(form, b)); };
            if (store::result<> listed = journal::list_bills(*d, first, end, row); !listed) return failed(listed.fault());
            return exit_done;
          }};
}

subcommand receipt_command(CLI::App& app) {
  auto* sub = app.add_subcommand("receipt", "The receipt of bill N, as plain text, ESC/POS or an image");
  auto number = std::make_shared<std::int64_t>(0);
  auto escpos = std::make_shared<bool>(false);
  auto png = std::make_shared<std::string>();
  sub->add_option("N", *number, "Bill number")->required()->transform(numbered);
  auto* as_escpos = sub->add_flag("--escpos", *escpos, "ESC/POS for the printer of cafe.conf (printer_width, printer_font)");
  sub->add_option("--png", *png, "Writes the receipt as that printer prints it to FILE, as a PNG image")
      ->type_name("FILE")
      ->excludes(as_escpos);
  return {sub, [=](const context& c) {
            auto d = open_journal(c.site);
            if (!d) return exit_usage;
            store::result<journal::bill_record> b = journal::find_bill(*d, *number);
            if (b == store::cause::not_found) {
              say(b.message);
              return exit_refused;
            }
            if (!b) return failed(b.fault());
            if (!*escpos && png->empty()) {
              out(reports::receipt(*b, c.style));
              return exit_done;
            }
            // A receipt printed again is no sale: the drawer stays shut.
            reports::printer p = c.printer;
            p.cash_drawer = false;
            reports::receipt_layout lines = reports::printer_lines(*b, c.style, p);
            store::result<> made;
            if (*escpos) {
              store::result<std::string> bytes = reports::escpos(lines, p);
              if (bytes) out(*bytes);
              made = bytes.fault();
            } else {
              store::result<reports::dots> image = reports::printed(lines, p);
              made = image ? reports::write_png(*image, *png) : image.fault();
            }
            if (made) return exit_done;
            say(made.message);
            return exit_refused;
          }};
}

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
              for (const std::string& o : outlets) {
                journal::figures f;
                if (!chain::open_period(*l, o, f)) return central_failed(*l);
                chain::add_figures(chain_total, f);
                if (!*csv)
                  out((o == outlets.front() ? "" : "\n") +
                      reports::period_text(c.style.shop_name, "X " + o + " (not closed)", f));
              }
              if (*csv) out(reports::period_csv(chain_total));
              else if (outlets.size() > 1)
                out("\n" + reports::period_text(c.style.shop_name, "X all outlets (not closed)", chain_total));
              return exit_done;
            }
            auto d = open_journal(c.site);
            if (!d) return exit_usage;
            store::result<journal::figures> f = journal::open_period(*d);
            if (!f) return failed(f.fault());
            out(*csv ? reports::period_csv(*f) : reports::period_text(c.style.shop_name, "X (not closed)", *f));
            return exit_done;
          }};
}

subcommand close_command(CLI::App& app) {
  auto* sub = app.add_subcommand("close", "The day close (Z): numbers and stores the period");
  return {sub, [](const context& c) {
            // No journal, no bill: nothing is created to say so.
            if (!store::file_exists(c.site.path(journal::journal_name))) {
              say("nothing to close");
              return exit_refused;
            }
            store::result<journal::db> d = journal::open_for_write(c.site);
            if (!d) return failed(d.fault());
            // What a crash left pending counts in the figures only once settled.
            if (till::result settled = till::settle(*d); !settled) return failed(settled.fault());
            auto render = [&](const journal::close_record& r) { return z_text(c, r); };
            store::result<journal::close_record> z = journal::close_period(*d, config::running_user(), render);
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
            made = made && backed_up(c.site, c.backup_dir + "/" + reports::close_folder(*z));
            if (!made) say("Z " + std::to_string(z->number) + " is closed, but its backup was not made");
            return made ? exit_done : exit_refused;
          }};
}

subcommand backup_command(CLI::App& app) {
  auto* sub = app.add_subcommand("backup", "A copy of record.txt, sales.db and cafe.conf, with a manifest, into DIR");
  auto dir = std::make_shared<std::string>();
  sub->add_option("DIR", *dir, "A new or empty directory")->required();
  return {sub, [=](const context& c) { return backed_up(c.site, *dir) ? exit_done : exit_refused; }};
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
                if (!chain::find_close(*l, o, which, z, found)) return central_failed(*l);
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

subcommand closes_command(CLI::App& app) {
  auto* sub = app.add_subcommand("closes", "Every close (Z) with its time, operator, bills and total");
  auto csv = std::make_shared<bool>(false);
  sub->add_flag("--csv", *csv, "CSV with a header row");
  return {sub, [=](const context& c) {
            auto d = open_journal(c.site);
            if (!d) return exit_usage;
            reports::table_form form = *csv ? reports::table_form::csv : reports::table_form::text;
            out(reports::closes_head(form));
            auto row = [&](const journal::close_record& z) { out(reports::close_row(form, z)); };
            if (store::result<> listed = journal::list_closes(*d, row); !listed) return failed(listed.fault());
            return exit_done;
          }};
}

subcommand moves_command(CLI::App& app) {
  auto* sub = app.add_subcommand("moves", "The stock movements, oldest first");
  auto code = std::make_shared<std::string>();
  auto csv = std::make_shared<bool>(false);
  // An empty code would list every item's movements, as if none were given.
  auto code_given = CLI::Validator([](std::string& s) { return s.empty() ? "an empty code" : ""; }, "CODE");
  sub->add_option("CODE", *code, "Only this item code")->check(code_given);
  sub->add_flag("--csv", *csv, "CSV with a header row");
  return {sub, [=](const context& c) {
            std::optional<std::string> only;
            if (!code->empty()) only = *code;
            reports::table_form form = *csv ? reports::table_form::csv : reports::table_form::text;
            if (c.from_central) {
              std::vector<std::string> outlets;
              std::optional<chain::link> l = central_outlets(c, outlets);
              if (!l) return exit_usage;
              outlet_table table{form, reports::moves_head(form)};
              for (const std::string& o : outlets) {
                table.start(o, o == outlets.front());
                auto row = [&](const journal::move_record& m) { table.row(o, reports::move_row(form, m)); };
                if (!chain::list_moves(*l, o, only, row)) return central_failed(*l);
              }
              return exit_done;
            }
            auto d = open_journal(c.site);
            if (!d) return exit_usage;
            out(reports::moves_head(form));
            auto row = [&](const journal::move_record& m) { out(reports::move_row(form, m)); };
            if (store::result<> listed = journal::list_moves(*d, only, row); !listed) return failed(listed.fault());
            return exit_done;
          }};
}

subcommand low_command(CLI::App& app) {
  auto* sub = app.add_subcommand("low", "The items at or below the low-stock level, lowest first");
  auto below = std::make_shared<std::optional<std::int64_t>>();
  auto csv = std::make_shared<bool>(false);
  sub->add_option("--below", *below, "The level (default: low_stock in cafe.conf, else 5)")
      ->transform(tools::whole_number(store::min_quantity, store::max_quantity));
  sub->add_flag("--csv", *csv, "CSV with a header row");
  return {sub, [=](const context& c) {
            std::int64_t level = below->value_or(c.low_stock);
            store::result<std::vector<store::record>> low = reports::read_low_stock(c.site, level);
            if (!low) {
              say(store::data_name + " cannot be read");
              return exit_usage;
            }
            out(*csv ? reports::low_stock_csv(*low) : reports::low_stock_text(*low));
            return exit_done;
          }};
}

subcommand serve_command(CLI::App& app) {
  auto* sub = app.add_subcommand("serve", "The owner's pages in a browser, read-only, at the address printed first");
  auto port = std::make_shared<std::int64_t>(8080);
  auto listen = std::make_shared<std::string>("127.0.0.1");
  sub->add_option("--port", *port, "The port (default 8080; 0 takes a free one)")->transform(tools::whole_number(0, 65535));
  sub->add_option("--listen", *listen, "The address to listen on (default 127.0.0.1, this machine alone)");
  return {sub, [=](const context& c) {
            reports::serve_options options;
            options.address = *listen;
            options.port = static_cast<int>(*port);
            options.shop.site = c.site;
            options.shop.name = c.style.shop_name;
            options.shop.low_stock = c.low_stock;
            options.shop.calendar = c.calendar;
            options.shop.zone = c.zone;
            return reports::serve(options);
          }};
}

int report(int argc, char** argv) {
  CLI::App app{"The cafe's sales journal: bills, receipts, the X and Z reports, the stock movements, low stock and backups."};
  tools::set_up(app, "cafe-report");
  app.require_subcommand(1);
  context c;
  app.add_flag("--central", c.from_central,
               "journal, x, z and moves read the head office's PostgreSQL (central in cafe.conf) for every outlet");
  app.add_option("--outlet", c.outlet, "With --central: this outlet only");
  // Given after the subcommand too: each subcommand passes them up.
  app.fallthrough();
  // A new subcommand is one more entry here.
  const std::vector<subcommand> subcommands = {journal_command(app), receipt_command(app), x_command(app),
                                               close_command(app),   z_command(app),       closes_command(app),
                                               moves_command(app),   low_command(app),     backup_command(app),
                                               serve_command(app)};
  if (std::optional<int> status = tools::parse(app, argc, argv)) return *status;
  // The shop's name and the receipt's width; a missing cafe.conf leaves the defaults.
  if (store::file_exists(c.site.path(config::settings_name))) {
    store::result<config::settings> loaded = config::load_settings(c.site);
    if (!loaded) {
      say(loaded.message);
      return exit_usage;
    }
    const config::settings& s = *loaded;
    c.style = {s.shop_name, s.receipt_width};
    c.printer = {s.printer_width, s.printer_font, s.cash_drawer};
    c.low_stock = s.low_stock_level();
    c.backup_dir = s.backup_dir;
    c.zone = s.time_zone;
    c.calendar = s.calendar;
    c.central = s.central;
  }
  for (const subcommand& s : subcommands) {
    if (!s.app->parsed()) continue;
    bool reads_central = s.app->get_name() == "journal" || s.app->get_name() == "x" || s.app->get_name() == "z" ||
                         s.app->get_name() == "moves";
    if ((c.from_central || c.outlet) && !reads_central) {
      say(s.app->get_name() + " reads this outlet's own files only; --central and --outlet are for journal, x, z "
          "and moves");
      return exit_usage;
    }
    if (c.outlet && !c.from_central) {
      say("--outlet needs --central");
      return exit_usage;
    }
    return s.run(c);
  }
  return exit_usage;
}
}  // namespace

int main(int argc, char** argv) {
  // Columns are counted in cells by wcwidth, which needs a UTF-8 locale; the output is UTF-8 whatever the locale.
  text::use_utf8_locale();
  try {
    return report(argc, argv);
  } catch (const std::exception& e) {
    say(e.what());
    return exit_usage;
  }
}
