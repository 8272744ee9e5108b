// cafe-report: the sales journal's reports, read from sales.db in the working directory.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "config/settings.h"
#include "journal/journal.h"
#include "backup/backup.h"
#include "printer/escpos.h"
#include "receipt/invoice_print.h"
#include "reports/low_stock.h"
#include "receipt/receipt.h"
#include "printer/receipt_image.h"
#include "tax/register.h"
#include "web/serve.h"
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
// Also the status of a close whose backup failed and of an image that could not be written: the
// request was understood, but not all of it was done.
constexpr int exit_refused = 1;  // no such bill, nothing to close
constexpr int exit_usage = tools::exit_usage;  // and a journal that cannot be read

// Messages go to standard error, so that a report or CSV sent to a file or a pipe holds nothing
// but its own rows.
void say(const std::string& message) { std::fprintf(stderr, "cafe-report: %s\n", message.c_str()); }

// A journal that could not be read or written: said, with the status of a damaged file.
int failed(const store::failure& why) {
  // Says the message and gives the status in one step, so that a caller can end with return
  // failed(...). It is for failures not yet said; those of open_journal have been, and get a bare
  // exit_usage.
  say(why.message);
  return exit_usage;
}

// Writes by length rather than up to a zero byte: ESC/POS output may hold zero bytes, and a call
// that stops at the first would cut the receipt short.
void out(const std::string& text) { std::fwrite(text.data(), 1, text.size(), stdout); }

// What every subcommand may use.
struct context {
  // report() fills the context once, after parsing and before a subcommand runs; the subcommands
  // then get it const. A till made from it keeps a reference to this site, so the context must
  // outlive that till.
  store::site site;  // the working directory
  receipt::receipt_style style;
  printer::printer printer;
  int low_stock = config::default_low_stock;
  std::string backup_dir;  // where each close leaves its backup, when set
  text::zone zone;          // the shop's, for every day named
  text::calendar calendar = text::calendar::ad;
  std::string central;     // the head office's PostgreSQL, when cafe.conf names it
  bool from_central = false;
  std::optional<std::string> outlet;  // the one outlet the central reports are narrowed to
  // Set together with style.tax, from the same tax_invoice setting. Code that dereferences either
  // one relies on an earlier check that both are there.
  std::optional<journal::invoicing> invoicing;  // with tax_invoice: the invoices' and credit notes' series
  // Kept for run_full, which hands them on unchanged to the other program.
  char** arguments = nullptr;  // as given on the command line
};

// The central database and the outlets a report covers there; nullopt once said why.
std::optional<chain::link> central_outlets(const context& c, std::vector<std::string>& outlets) {
  // The steps go from the setting to the connection, the schema and the list of outlets, each
  // needing the one before. Whatever fails is said here, so callers end with exit_usage and add no
  // message of their own.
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
  // An unknown outlet shows up as an empty list, not as a failed read, so it is told apart here.
  // Without --outlet an empty list passes, and central_table then prints nothing and ends with
  // exit_done.
  if (c.outlet && outlets.empty()) {
    say("the central database holds no outlet " + *c.outlet);
    return std::nullopt;
  }
  return l;
}

int central_failed(const chain::link& l) {
  // The link keeps its last error, so this must be called before the link is used for anything
  // else.
  say("the central database cannot be read: " + l.error());
  return exit_usage;
}

// Hands one row of an outlet's table to its place in the central table.
using row_out = std::function<void(const std::string& text)>;
// A central table of every chosen outlet: in text each outlet's rows under its
// code, in CSV with the outlet as the first column. rows reads one outlet's
// rows; false when the central database could not be read.
int central_table(const context& c, reports::table_form form, const std::string& head,
                  const std::function<bool(chain::link& l, const std::string& outlet, const row_out& row)>& rows) {
  // Rows are written as they are read, so a failure at a later outlet leaves the earlier ones
  // already printed; the exit status tells the caller that the table is incomplete.
  std::vector<std::string> outlets;
  std::optional<chain::link> l = central_outlets(c, outlets);
  if (!l) return exit_usage;
  const bool csv = form == reports::table_form::csv;
  // In text each outlet gets its own title and head, with a blank line before all but the first.
  // In CSV the head is written once, with the outlet column put in front: a head "bill,total"
  // becomes "outlet,bill,total".
  auto start = [&](const std::string& o, bool first) {
    if (!csv) out((first ? "" : "\n") + std::string("Outlet ") + o + "\n" + head);
    else if (first) out("outlet," + head);
  };
  // Each call must carry one whole row, because the outlet is put in front once per call: for
  // outlet A the CSV row "12,450" becomes "A,12,450".
  auto row_of = [&](const std::string& o, const std::string& text) { out(csv ? o + "," + text : text); };
  for (const std::string& o : outlets) {
    // The first outlet is recognised by its code, which relies on the list naming no outlet twice.
    start(o, o == outlets.front());
    if (!rows(*l, o, [&](const std::string& text) { row_of(o, text); })) return central_failed(*l);
  }
  return exit_done;
}

// In cells, as a receipt line holds them after its label.
constexpr int max_buyer_name = 60;
// Counted in cells and not bytes, since a character may take several bytes or two columns on
// paper.
constexpr int max_reason = 60;

// A buyer's PAN: nine digits, as the seller's.
bool sound_pan(const std::string& pan) {
  // Both tests are needed: the length alone would let letters through, and the digits alone a
  // number of another length. "12345678" fails the first, "12345678A" the second.
  return pan.size() == config::pan_digits && pan.find_first_not_of("0123456789") == std::string::npos;
}

// A backup of the working directory's files into dir; false once said why.
bool backed_up(const store::site& site, const std::string& dir) {
  // Stays empty when there is no cafe.conf, which is no error: the backup is then made without it.
  // A cafe.conf that is there but cannot be read stops the backup before anything is copied.
  std::optional<backup::kept_file> settings;
  if (store::file_exists(site.path(config::settings_name))) {
    store::result<std::string> conf = config::read_settings_file(site);
    if (!conf) {
      say(conf.message);
      return false;
    }
    settings = backup::kept_file{config::settings_name, std::move(*conf)};
  }
  store::result<> made = backup::backup(site, dir, settings);
  if (!made) say(made.message);
  return made.done();
}

// The journal for reading; a missing sales.db is an empty one. What is
// pending is not in the reports, so how much of it there is is said.
store::result<journal::db> open_journal(const store::site& site) {
  // A failure comes back already said, so callers return exit_usage without passing it to
  // failed(), which would print it twice.
  store::result<journal::db> d = journal::open_for_read(site);
  if (!d) {
    say(d.message);
    return d;
  }
  // If the count itself cannot be read, the note is left out and the report goes on; the note is a
  // help to the reader and not a condition for the report.
  if (store::result<std::int64_t> pending = journal::pending_moves(*d); pending && *pending > 0) {
    say(std::to_string(*pending) + (*pending == 1 ? " stock movement is" : " stock movements are") +
        " pending; the next change at a counter settles them");
  }
  if (store::result<std::int64_t> imports = journal::pending_imports(*d); imports && *imports > 0)
    say("an import's stock movements are pending; the next change at a counter settles them");
  return d;
}

// A tax-invoice shop shows its corrections apart; every shop its times by its own clock.
reports::period_view period_view_of(const context& c) { return {c.style.tax.has_value(), c.zone}; }

// A tax-invoice shop's Z names who closed it, as every record of such a shop names its user.
std::string z_text(const context& c, const journal::close_record& z) {
  // This is the text close_command has close_period store with the close, so a change here alters
  // later closes, while z goes on reprinting the text kept with the old ones.
  reports::period_view view = period_view_of(c);
  if (c.style.tax) view.closed_by = z.operator_name;
  return reports::period_text(c.style.shop_name, "Z " + std::to_string(z.number), z.totals, view);
}

// Every table's times by the shop's clock, its dates in the shop's calendar.
reports::table_view table_view_of(const context& c) { return {c.calendar, c.zone}; }

// A bill or close number.
const CLI::Validator numbered = tools::whole_number(1);

#ifndef CAFE_REPORT_FULL
// The owner's pages and the receipt as the printer draws it come from
// cafe-report-full, this program built with the web server and the drawing
// (and the TLS, font and image libraries they bring), run from beside this
// one with the arguments as they came: every other report starts without them.
int run_full(const context& c) {
  // Takes the error code form of read_symlink, which reports a failure here instead of throwing.
  std::error_code unread;
  // The link names the running executable itself, so the other program is found beside it whatever
  // the working directory, the PATH or the name this one was started by.
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", unread);
  const std::string full = (self.parent_path() / "cafe-report-full").string();
  // On success execv replaces this process and does not return, so the lines after it run on
  // failure alone. If the link could not be read, the path has no directory and would be looked up
  // in the working directory, so nothing is run.
  if (!unread) ::execv(full.c_str(), c.arguments);
  say("this is done by " + full + ", which cannot be run: " + std::strerror(unread ? unread.value() : errno));
  return exit_usage;
}
#endif

// One subcommand: how it is declared, and what it does once parsed.
struct subcommand {
  // Owned by the CLI app it was declared on, which must outlive this pointer. report() asks it
  // whether it was the subcommand given, then calls run.
  CLI::App* app = nullptr;
  std::function<int(const context&)> run;
};

// The day a --from or --to names: today or yesterday in the shop's time zone,
// or a date in the shop's calendar; nothing once said why.
std::optional<text::date> day_named(const context& c, const std::string& option, const std::string& word) {
  // The day is the one on the shop's clock, not the machine's: shortly after midnight in the shop
  // the two may differ.
  text::date today = text::civil(c.zone, c.site.now()).day;
  if (word == "today") return today;
  // Goes through a day count, so that the step back crosses months and years: the day before 1
  // March is 28 or 29 February.
  if (word == "yesterday") return text::ad_of_days(text::days_of(today) - 1);
  if (c.calendar == text::calendar::bs) {
    // The word is read in the shop's calendar, but the date returned is in AD either way, so
    // callers need not know which calendar it was typed in. On a fault ad is empty and fault says
    // why.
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
  // The options live on the heap because parsing fills them in after this function has returned.
  // The lambda below copies the pointers, which keeps the values alive until the command runs.
  auto from = std::make_shared<std::string>();
  auto to = std::make_shared<std::string>();
  auto csv = std::make_shared<bool>(false);
  sub->add_option("--from", *from, "First day opened: YYYY-MM-DD (in BS with calendar = bs), today or yesterday");
  sub->add_option("--to", *to, "Last day opened, as --from");
  sub->add_flag("--csv", *csv, "CSV with a header row");
  return {sub, [=](const context& c) {
            // The days are the shop's: from the first instant of the first to the first of the day after the last.
            std::optional<std::int64_t> first, end;
            // An empty string means the option was not given, which leaves that side of the range
            // open.
            if (!from->empty()) {
              std::optional<text::date> day = day_named(c, "--from", *from);
              if (!day) return exit_usage;
              first = text::day_start(c.zone, *day);
            }
            if (!to->empty()) {
              std::optional<text::date> day = day_named(c, "--to", *to);
              if (!day) return exit_usage;
              // The end is the start of the following day, so the last day is covered whole: --to
              // 2024-03-31 ends at the first instant of 1 April. Asking the zone for that day's
              // start also holds where a clock change makes a day shorter or longer than 24 hours.
              end = text::day_start(c.zone, text::ad_of_days(text::days_of(*day) + 1));
            }
            reports::table_form form = *csv ? reports::table_form::csv : reports::table_form::text;
            if (c.from_central) {
              const reports::table_view view = table_view_of(c);
              // The central rows go through the same bill_row as the local ones, so the two tables
              // differ only in the outlet that central_table adds.
              auto rows = [&](chain::link& l, const std::string& o, const row_out& row) {
                return chain::list_bills(l, o, first, end, [&](const journal::bill_record& b) {
                  row(reports::bill_row(form, b, view));
                });
              };
              return central_table(c, form, reports::bills_head(form, view), rows);
            }
            // Opened before the head is printed, so that a journal that cannot be read leaves
            // standard output empty.
            auto d = open_journal(c.site);
            if (!d) return exit_usage;
            const reports::table_view view = table_view_of(c);
            out(reports::bills_head(form, view));
            auto row = [&](const journal::bill_record& b) { out(reports::bill_row(form, b, view)); };
            if (store::result<> listed = journal::list_bills(*d, first, end, row); !listed) return failed(listed.fault());
            return exit_done;
          }};
}

subcommand receipt_command(CLI::App& app) {
  auto* sub = app.add_subcommand("receipt", "The receipt of bill N, as plain text, ESC/POS or an image");
  auto number = std::make_shared<std::int64_t>(0);
  auto escpos = std::make_shared<bool>(false);
  auto png = std::make_shared<std::string>();
  auto buyer = std::make_shared<std::string>();
  auto buyer_pan = std::make_shared<std::string>();
  sub->add_option("N", *number, "Bill number")->required()->transform(numbered);
  auto* as_escpos = sub->add_flag("--escpos", *escpos, "ESC/POS for the printer of cafe.conf (printer_width, printer_font)");
  sub->add_option("--png", *png, "Writes the receipt as that printer prints it to FILE, as a PNG image")
      ->type_name("FILE")
      ->excludes(as_escpos);
  auto* named = sub->add_option("--buyer", *buyer, "Records the invoice's buyer, once (with --buyer-pan)")->type_name("NAME");
  auto* pan = sub->add_option("--buyer-pan", *buyer_pan, "The buyer's PAN: 9 digits")->type_name("PAN");
  // Each option needs the other, since the buyer is recorded as one pair of name and PAN.
  named->needs(pan);
  pan->needs(named);
  return {sub, [=](const context& c) {
#ifndef CAFE_REPORT_FULL
            // Handed over before the buyer is recorded or the journal opened, because the other
            // program does the whole command again from its arguments. Recording the buyer here
            // first would make it find one already there and refuse.
            if (*escpos || !png->empty()) return run_full(c);
#endif
            // Tests either one, not both, so that an empty name given with a PAN reaches the
            // checks below and is refused instead of being ignored.
            if (!buyer->empty() || !buyer_pan->empty()) {
              if (!c.style.tax) {
                say("--buyer: the receipts are no tax invoices (tax_invoice in cafe.conf)");
                return exit_usage;
              }
              if (!sound_pan(*buyer_pan)) {
                say("--buyer-pan: not 9 digits: " + text::quoted(*buyer_pan));
                return exit_usage;
              }
              // Width is measured in cells, as the receipt's columns are; text that would not be
              // shown as it is, such as control characters, is refused before it gets into the
              // journal and onto paper.
              if (buyer->empty() || !text::shown_as_is(*buyer) || text::cells(*buyer) > max_buyer_name) {
                say("--buyer: 1 to " + std::to_string(max_buyer_name) + " cells of printable text: " +
                    text::quoted(*buyer));
                return exit_usage;
              }
            }
            // An invoice's print is recorded; a plain receipt only reads the journal.
            bool records = c.style.tax && store::file_exists(c.site.path(journal::journal_name));
            // Writing is asked for only when an invoice is printed from an existing journal. A
            // missing sales.db goes to open_journal, which treats it as empty, so the bill is then
            // simply not found and no file is made.
            store::result<journal::db> d = records ? journal::open_for_write(c.site) : open_journal(c.site);
            // The two ways of opening differ in who speaks: open_journal has already said its
            // failure, open_for_write has not.
            if (!d) return records ? failed(d.fault()) : exit_usage;
            if (!buyer->empty()) {
              // Recorded before print_bill reads the bill, so that this very print can carry the
              // buyer.
              store::result<> recorded = journal::record_buyer(*d, *number, *buyer, *buyer_pan);
              // An unknown bill or a buyer already recorded is a refusal and not damage, and
              // nothing is printed after it.
              if (recorded == store::cause::not_found || recorded == store::cause::exists) {
                say(recorded.message);
                return exit_refused;
              }
              if (!recorded) return failed(recorded.fault());
            }
            // A receipt printed again is no sale: the drawer stays shut.
            printer::printer p = c.printer;
            // Changed on a copy, since the context is const and its printer settings are those of
            // cafe.conf.
            p.cash_drawer = false;
            // Holds why the drawing failed: give can answer print_bill with no more than true or
            // false, so the message is carried past it here.
            std::string problem;
            // print_bill calls this with the bill and the style to use for this print. The style
            // handed in is the one to draw with, not c.style, as it may say more about the print.
            // False means that the receipt did not come out.
            auto give = [&](const journal::bill_record& b, const receipt::receipt_style& style) {
              if (!*escpos && png->empty()) {
                out(receipt::receipt(b, style));
                return true;
              }
#ifdef CAFE_REPORT_FULL
              receipt::receipt_layout lines = printer::printer_lines(b, style, p);
              store::result<> made;
              if (*escpos) {
                store::result<std::string> bytes = printer::escpos(lines, p);
                if (bytes) out(*bytes);
                made = bytes.fault();
              } else {
                // Two steps that can fail, drawing the dots and writing the file; the second is
                // tried only when the first gave an image, and made keeps the outcome of the one
                // that ended it.
                store::result<printer::dots> image = printer::printed(lines, p);
                made = image ? printer::write_png(*image, *png) : image.fault();
              }
              problem = made.message;
              return made.done();
#else
              return false;  // never here: cafe-report-full draws it
#endif
            };
            store::result<> printed = receipt::print_bill(*d, *number, c.style, config::running_user(), give);
            if (printed) return exit_done;
            if (printed == store::cause::not_found) {
              say(printed.message);
              return exit_refused;
            }
            if (printed == store::cause::not_saved) {
              // A message from give is nearer to the cause than the one from print_bill, so it
              // goes first. It is empty when the failure did not come from drawing.
              say(problem.empty() ? printed.message : problem);
              return exit_refused;
            }
            return failed(printed.fault());
          }};
}

subcommand credit_note_command(CLI::App& app) {
  auto* sub = app.add_subcommand("credit-note", "Takes items of invoice N back: a credit note, the stock raised again");
  auto number = std::make_shared<std::int64_t>(0);
  auto lines = std::make_shared<std::vector<std::string>>();
  auto why = std::make_shared<std::string>();
  sub->add_option("N", *number, "Bill number of the invoice")->required()->transform(numbered);
  sub->add_option("--line", *lines, "An item taken back, as CODE=QTY; once for each item")->required()->type_name("CODE=QTY");
  sub->add_option("--reason", *why, "Why the items come back, printed on the credit note")->required()->type_name("TEXT");
  return {sub, [=](const context& c) {
            // Checked first, because both are dereferenced further down without another test.
            if (!c.invoicing || !c.style.tax) {
              say("credit-note: the receipts are no tax invoices (tax_invoice in cafe.conf)");
              return exit_usage;
            }
            if (why->empty() || !text::shown_as_is(*why) || text::cells(*why) > max_reason) {
              say("--reason: 1 to " + std::to_string(max_reason) + " cells of printable text: " +
                  text::quoted(*why));
              return exit_usage;
            }
            // Every line is parsed before the till is made, so one mistyped line stops the command
            // with no stock moved for the others.
            std::vector<till::taken_back> items;
            for (const std::string& line : *lines) {
              // The last equals sign divides the line, so a code may hold one itself: "A=B=2" is 2
              // of the code "A=B". A sign at the very start would leave an empty code and is
              // turned down.
              std::size_t eq = line.rfind('=');
              std::int64_t quantity = 0;
              if (eq != std::string::npos && eq > 0) {
                text::number n = text::whole_number(std::string_view(line).substr(eq + 1), 1, store::max_quantity);
                // Zero stands for a quantity that could not be read. It cannot be mistaken for a
                // real one, as the range starts at 1, so the single test below covers a missing
                // sign, an empty code and a bad number.
                quantity = n.value.value_or(0);
              }
              if (quantity == 0) {
                say("--line: not CODE=QTY with QTY from 1 to " + std::to_string(store::max_quantity) + ": " +
                    text::quoted(line));
                return exit_usage;
              }
              items.push_back({line.substr(0, eq), quantity});
            }
            // Asked before the till is used, since its first change would open a new sales.db just
            // to find that the bill is not in it.
            if (!store::file_exists(c.site.path(journal::journal_name))) {
              say("no such bill: " + std::to_string(*number));
              return exit_refused;
            }
            // Made without invoicing, as credit_note is given the series directly. The till must
            // stay alive until the note is printed, because the connection used below belongs to
            // it.
            till::till at(c.site, config::running_user());
            store::result<std::int64_t> note = till::credit_note(at, *c.invoicing, *number, items, *why);
            // A journal or data file that cannot be used gets the status of damage; the other
            // causes, such as an unknown bill or more taken back than was sold, are refusals.
            // After a failure part way the lines recorded before it stand, so the message should
            // be read before the command is run again.
            if (note == store::cause::journal_refused || note == store::cause::unreadable) return failed(note.fault());
            if (!note) {
              say(note.message);
              return exit_refused;
            }
            // The note is read back from the journal and printed from there, so the paper shows
            // what was recorded and not what was typed.
            store::result<journal::db*> d = at.journal();
            if (!d) return failed(d.fault());
            store::result<journal::credit_record> made = journal::find_credit_note(**d, *note);
            if (!made) return failed(made.fault());
            out(receipt::plain_text(receipt::credit_note_lines(*made, c.style, *c.style.tax)));
            return exit_done;
          }};
}

// The fiscal year --fy names ("2083/84"), or the current one in the shop's zone; nothing once said why.
std::optional<int> fiscal_year_named(const context& c, const std::string& fy) {
  if (fy.empty()) {
    // The fiscal year follows the BS calendar, so today is converted first; a day outside the
    // conversion table has no answer and is said.
    std::optional<text::date> bs = text::bs_of(text::civil(c.zone, c.site.now()).day);
    if (!bs) say("today: " + text::outside_bs_table());
    if (!bs) return std::nullopt;
    return text::fiscal_year(*bs);
  }
  // Compares the word with the text of each year in the table rather than taking it apart, so the
  // one spelling accepted is the one the program itself prints. With "2083/84" the loop ends at
  // the year whose text is just that.
  for (int year = text::first_bs_year; year <= text::last_bs_year; ++year)
    if (text::fiscal_year_text(year) == fy) return year;
  say("--fy: not a fiscal year such as 2083/84 within the BS table: " + text::quoted(fy));
  return std::nullopt;
}

// The register's entries of a fiscal year at this outlet; nothing once said why.
std::optional<std::vector<journal::register_entry>> register_of(const context& c, int fy) {
  // Dereferences c.invoicing below without a test, so it must be called after a check such as the
  // one in invoices_of_year.
  auto d = open_journal(c.site);
  if (!d) return std::nullopt;
  // Collected whole instead of printed row by row, because the register and the CBMS lines are
  // each made from the full list.
  std::vector<journal::register_entry> entries;
  store::result<> listed = journal::list_register(*d, c.invoicing->outlet, fy,
                                                  [&](const journal::register_entry& e) { entries.push_back(e); });
  if (!listed) {
    say(listed.message);
    return std::nullopt;
  }
  return entries;
}

// A fiscal year's invoices and credit notes, for a shop whose receipts are tax invoices.
struct year_of_invoices {
  // The first BS year of the pair: the year that fiscal_year_text turns into the text --fy is
  // matched against.
  int year = 0;
  std::vector<journal::register_entry> entries;
};
std::optional<year_of_invoices> invoices_of_year(const context& c, const std::string& fy, const std::string& command) {
  // The shop is checked before the year and the year before the journal, so that a shop without
  // tax invoices hears that and not a complaint about its --fy. The command's name is passed in
  // just for this message.
  if (!c.invoicing || !c.style.tax) {
    say(command + ": the receipts are no tax invoices (tax_invoice in cafe.conf)");
    return std::nullopt;
  }
  std::optional<int> year = fiscal_year_named(c, fy);
  if (!year) return std::nullopt;
  std::optional<std::vector<journal::register_entry>> entries = register_of(c, *year);
  if (!entries) return std::nullopt;
  return year_of_invoices{*year, std::move(*entries)};
}

subcommand register_command(CLI::App& app) {
  auto* sub = app.add_subcommand("register", "The sales register: every invoice and credit note of a fiscal year");
  auto fy = std::make_shared<std::string>();
  auto month = std::make_shared<std::int64_t>(0);
  auto csv = std::make_shared<bool>(false);
  sub->add_option("--fy", *fy, "The fiscal year, such as 2083/84 (default: the current one)");
  // The range starts at 1, which leaves 0 free to mean that no month was given.
  sub->add_option("--month", *month, "One month of it: 1 (Shrawan) to 12 (Ashadh)")->transform(tools::whole_number(1, 12));
  sub->add_flag("--csv", *csv, "CSV with a header row");
  return {sub, [=](const context& c) {
            std::optional<year_of_invoices> year = invoices_of_year(c, *fy, "register");
            if (!year) return exit_usage;
            std::optional<int> only;
            if (*month > 0) only = static_cast<int>(*month);
            // Gets the whole year's entries together with the chosen month, so picking the month
            // out is left to sales_register.
            out(tax::sales_register(year->entries, *c.style.tax, year->year, only,
                                        *csv ? reports::table_form::csv : reports::table_form::text));
            return exit_done;
          }};
}

subcommand cbms_command(CLI::App& app) {
  auto* sub = app.add_subcommand("cbms", "Every invoice and credit note of a fiscal year for the department's CBMS");
  auto fy = std::make_shared<std::string>();
  auto json = std::make_shared<bool>(false);
  sub->add_option("--fy", *fy, "The fiscal year, such as 2083/84 (default: the current one)");
  sub->add_flag("--json", *json, "One JSON object a line (the one form there is)");
  return {sub, [=](const context& c) {
            // The same selection as the register command makes, so for one fiscal year both start
            // from the same entries.
            std::optional<year_of_invoices> year = invoices_of_year(c, *fy, "cbms");
            if (!year) return exit_usage;
            out(tax::cbms_lines(year->entries, *c.style.tax));
            return exit_done;
          }};
}

subcommand prints_command(CLI::App& app) {
  auto* sub = app.add_subcommand("prints", "Every print of an invoice (or of invoice N): its time, user and copy number");
  auto number = std::make_shared<std::int64_t>(0);
  auto csv = std::make_shared<bool>(false);
  sub->add_option("N", *number, "Bill number")->transform(numbered);
  sub->add_flag("--csv", *csv, "CSV with a header row");
  return {sub, [=](const context& c) {
            auto d = open_journal(c.site);
            if (!d) return exit_usage;
            // Empty lists the prints of all invoices. A typed number is at least 1, so the 0 it
            // starts from can only mean that N was left out.
            std::optional<std::int64_t> which;
            if (*number > 0) which = *number;
            reports::table_form form = *csv ? reports::table_form::csv : reports::table_form::text;
            const reports::table_view view = table_view_of(c);
            out(reports::prints_head(form, view));
            auto row = [&](const journal::print_record& p) { out(reports::print_row(form, p, view)); };
            if (store::result<> listed = journal::list_prints(*d, which, row); !listed) return failed(listed.fault());
            return exit_done;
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
                // As text, the outlets before a failed one are already printed; as CSV nothing is,
                // since its rows are made from the total after the loop.
                if (!chain::open_period(*l, o, f)) return central_failed(*l);
                // Added up for both forms: CSV prints the sum alone, and text prints it last when
                // there is more than one outlet, as for a single one it would repeat the same
                // figures.
                chain::add_figures(chain_total, f);
                if (!*csv)
                  out((o == outlets.front() ? "" : "\n") +
                      reports::period_text(c.style.shop_name, "X " + o + " (not closed)", f, {false, c.zone}));
              }
              if (*csv) out(reports::period_csv(chain_total));
              else if (outlets.size() > 1)
                out("\n" + reports::period_text(c.style.shop_name, "X all outlets (not closed)", chain_total, {false, c.zone}));
              return exit_done;
            }
            auto d = open_journal(c.site);
            if (!d) return exit_usage;
            store::result<journal::figures> f = journal::open_period(*d);
            if (!f) return failed(f.fault());
            // The local X takes its view from the shop's own settings, with corrections apart in a
            // tax-invoice shop; the central one above keeps them together whatever this shop's
            // settings are.
            out(*csv ? reports::period_csv(*f) : reports::period_text(c.style.shop_name, "X (not closed)", *f, period_view_of(c)));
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
            // A close writes, so this does not go through open_journal, and its note about pending
            // movements is not needed: they are settled next.
            store::result<journal::db> d = journal::open_for_write(c.site);
            if (!d) return failed(d.fault());
            // What a crash left pending counts in the figures only once settled.
            if (till::result settled = till::settle(*d); !settled) return failed(settled.fault());
            // close_period calls this with the close as it is about to be stored, number and
            // totals filled in, and the text becomes part of the record.
            auto render = [&](const journal::close_record& r) { return z_text(c, r); };
            store::result<journal::close_record> z = journal::close_period(*d, config::running_user(), render);
            // Here not_found means there was nothing in the period to close, which is a refusal
            // and not a damaged journal.
            if (z == store::cause::not_found) {
              say(z.message);
              return exit_refused;
            }
            if (!z) return failed(z.fault());
            // Printed from the record and before the backup is tried, so the Z comes out even when
            // the backup fails.
            out(z->text);
            if (c.backup_dir.empty()) return exit_done;
            // The close stands whatever becomes of its backup; a failed one is said.
            bool made = ::mkdir(c.backup_dir.c_str(), 0700) == 0 || errno == EEXIST;
            if (!made) say(c.backup_dir + ": cannot be made: " + std::strerror(errno));
            // Tried only when the directory is there. The folder is named from the close, so each
            // close leaves its backup in a place of its own.
            made = made && backed_up(c.site, c.backup_dir + "/" + backup::close_folder(*z));
            // Comes after the message naming the cause and says what stands, so that nobody closes
            // again for the sake of the backup.
            if (!made) say("Z " + std::to_string(z->number) + " is closed, but its backup was not made");
            // The refusal status here speaks of the backup alone; the period is closed all the
            // same. A script that repeats the command on failure would be asking to close the next
            // period.
            return made ? exit_done : exit_refused;
          }};
}

subcommand backup_command(CLI::App& app) {
  auto* sub = app.add_subcommand("backup", "A copy of record.txt, sales.db and cafe.conf, with a manifest, into DIR");
  auto dir = std::make_shared<std::string>();
  sub->add_option("DIR", *dir, "A new or empty directory")->required();
  // backed_up has said any failure, so what is left is to turn its answer into a status.
  return {sub, [=](const context& c) { return backed_up(c.site, *dir) ? exit_done : exit_refused; }};
}

subcommand z_command(CLI::App& app) {
  auto* sub = app.add_subcommand("z", "Reprints close N (default: the last) as it was printed");
  auto number = std::make_shared<std::int64_t>(0);
  auto csv = std::make_shared<bool>(false);
  sub->add_option("N", *number, "Close number")->transform(numbered);
  sub->add_flag("--csv", *csv, "The items sold, as CSV with a header row");
  return {sub, [=](const context& c) {
            // Left empty it asks for the last close, and with --central for the last one of each
            // outlet.
            std::optional<std::int64_t> which;
            if (*number > 0) which = *number;
            if (c.from_central) {
              // Refused before connecting, since no answer from the central database could change
              // it.
              if (*csv) {
                say("the central database keeps a close's text, not its items: z --csv reads sales.db only");
                return exit_usage;
              }
              std::vector<std::string> outlets;
              std::optional<chain::link> l = central_outlets(c, outlets);
              if (!l) return exit_usage;
              // Close numbers run separately at each outlet, so one number may be found at several
              // of them or at a few only. An outlet without it is passed over, and the command
              // refuses only when none has it.
              bool any = false;
              for (const std::string& o : outlets) {
                journal::close_record z;
                bool found = false;
                if (!chain::find_close(*l, o, which, z, found)) return central_failed(*l);
                // The blank line depends on something having been printed, not on the outlet's
                // place in the list: when A and C have the close and B does not, a single blank
                // line stands between A and C.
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
            // The reprint goes by the stored close, while the CSV is made anew from its stored
            // totals.
            out(*csv ? reports::period_csv(z->totals) : reports::reprint(*z));
            return exit_done;
          }};
}

subcommand closes_command(CLI::App& app) {
  auto* sub = app.add_subcommand("closes", "Every close (Z) with its time, operator, bills and total");
  auto csv = std::make_shared<bool>(false);
  sub->add_flag("--csv", *csv, "CSV with a header row");
  return {sub, [=](const context& c) {
            reports::table_form form = *csv ? reports::table_form::csv : reports::table_form::text;
            if (c.from_central) {
              const reports::table_view view = table_view_of(c);
              auto rows = [&](chain::link& l, const std::string& o, const row_out& row) {
                // The row callback turns each close into text while the central database is being
                // read, so the list is never held whole.
                return chain::list_closes(l, o, [&](const journal::close_record& z) {
                  row(reports::close_row(form, z, view));
                });
              };
              return central_table(c, form, reports::closes_head(form, view), rows);
            }
            auto d = open_journal(c.site);
            if (!d) return exit_usage;
            const reports::table_view view = table_view_of(c);
            out(reports::closes_head(form, view));
            auto row = [&](const journal::close_record& z) { out(reports::close_row(form, z, view)); };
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
  // The check runs while parsing, so an empty code ends the command there, and the empty string
  // left in the variable can only mean that no code was given.
  sub->add_option("CODE", *code, "Only this item code")->check(code_given);
  sub->add_flag("--csv", *csv, "CSV with a header row");
  return {sub, [=](const context& c) {
            std::optional<std::string> only;
            if (!code->empty()) only = *code;
            reports::table_form form = *csv ? reports::table_form::csv : reports::table_form::text;
            if (c.from_central) {
              const reports::table_view view = table_view_of(c);
              auto rows = [&](chain::link& l, const std::string& o, const row_out& row) {
                // The code narrows the rows within each outlet; an outlet with no movement of it
                // still gets its title and head in text.
                return chain::list_moves(l, o, only, [&](const journal::move_record& m) {
                  row(reports::move_row(form, m, view));
                });
              };
              return central_table(c, form, reports::moves_head(form, view), rows);
            }
            auto d = open_journal(c.site);
            if (!d) return exit_usage;
            const reports::table_view view = table_view_of(c);
            out(reports::moves_head(form, view));
            auto row = [&](const journal::move_record& m) { out(reports::move_row(form, m, view)); };
            if (store::result<> listed = journal::list_moves(*d, only, row); !listed) return failed(listed.fault());
            return exit_done;
          }};
}

subcommand low_command(CLI::App& app) {
  auto* sub = app.add_subcommand("low", "The items at or below the low-stock level, lowest first");
  // Optional rather than a number with a special value, because the range may hold zero and less,
  // and no number could then stand for "not given".
  auto below = std::make_shared<std::optional<std::int64_t>>();
  auto csv = std::make_shared<bool>(false);
  sub->add_option("--below", *below, "The level (default: low_stock in cafe.conf, else 5)")
      ->transform(tools::whole_number(store::min_quantity, store::max_quantity));
  sub->add_flag("--csv", *csv, "CSV with a header row");
  return {sub, [=](const context& c) {
            // The option wins over the level from cafe.conf, which in turn replaced the built-in
            // default if the file was there.
            std::int64_t level = below->value_or(c.low_stock);
            if (c.from_central) {
              reports::table_form form = *csv ? reports::table_form::csv : reports::table_form::text;
              auto rows = [&](chain::link& l, const std::string& o, const row_out& row) {
                std::vector<store::record> low;
                // The items are read into a list first and handed on after, so a failed read adds
                // no rows of this outlet. False makes central_table say why, from the link's
                // error.
                if (!chain::low_items(l, o, level, low)) return false;
                for (const store::record& r : low) row(reports::low_stock_row(form, r));
                return true;
              };
              return central_table(c, form, reports::low_stock_head(form), rows);
            }
            // Reads the data file and not the journal, so this works without a sales.db.
            store::result<std::vector<store::record>> low = reports::read_low_stock(c.site, level);
            if (!low) {
              say(store::data_name + " cannot be read");
              return exit_usage;
            }
            out(*csv ? reports::low_stock_csv(*low) : reports::low_stock_text(*low));
            return exit_done;
          }};
}

#ifdef CAFE_REPORT_FULL
// The owner's pages' source in the central database, for the outlet the shop
// names (all of them when none); fills in the outlets there are.
store::result<web::owner::source> central_source(const context& c, web::owner::shop& shop) {
  // Makes the same checks as central_outlets, but returns each failure instead of printing it,
  // because the one asking is a page in a browser and not the shell.
  auto unread = [](const std::string& why) { return store::failure{store::cause::unreadable, why}; };
  if (c.central.empty()) return unread(config::settings_name + ": central is not set");
  std::string error;
  std::optional<chain::link> opened = chain::link::open(c.central, error);
  if (!opened) return unread(error);
  if (chain::result r = chain::check_schema(*opened); !r.done()) return unread(r.message);
  // Shared by the functions below, each of which holds a copy of the pointer. The connection stays
  // open as long as any of them is kept, and they all use the same one.
  auto l = std::make_shared<chain::link>(std::move(*opened));
  // Asks for all outlets even when the shop names one, since the pages offer them as choices; the
  // named one is then looked for in that list.
  if (!chain::outlets(*l, std::nullopt, shop.outlets)) return unread("the central database cannot be read: " + l->error());
  std::optional<std::string> only;
  if (!shop.outlet.empty()) {
    if (std::find(shop.outlets.begin(), shop.outlets.end(), shop.outlet) == shop.outlets.end())
      return store::failure{store::cause::not_found, "no such outlet"};
    only = shop.outlet;
  }
  // Each read's failure is the central database's, said the same way.
  auto read = [l](bool ok) -> store::result<> {
    // Gets the outcome of a call already made, so the error it reads from the link must be that
    // call's. No other use of the link may come between the two.
    if (ok) return {};
    return store::failure{store::cause::unreadable, "the central database cannot be read: " + l->error()};
  };
  // What the sums below loop over: the one chosen outlet or all of them. The functions capture it
  // by value, as they run after this one has returned.
  const std::vector<std::string> outlets = only ? std::vector<std::string>{*only} : shop.outlets;
  web::owner::source s;
  s.bill_totals = [=](std::int64_t from, std::int64_t to, const auto& each) {
    return read(chain::bill_totals(*l, only, from, to, each));
  };
  // The rows are gathered in a local list, and a failed read returns its cause instead of the part
  // read so far.
  s.items_sold = [=](std::int64_t from, std::int64_t to) -> store::result<std::vector<journal::item_total>> {
    std::vector<journal::item_total> out;
    if (store::result<> r = read(chain::items_sold(*l, only, from, to, out)); !r) return r.fault();
    return out;
  };
  s.item_sales = [=](const std::string& code, std::int64_t from, std::int64_t to, const auto& each) {
    return read(chain::item_sales(*l, only, code, from, to, each));
  };
  // An item's stock is one outlet's: the chain's pages show none.
  s.item_moves = [=](const std::string& code, const auto& each, std::int64_t from, std::int64_t to) {
    // Without an outlet it succeeds and gives no rows, so the page shows an empty list and not an
    // error.
    return only ? read(chain::item_moves(*l, *only, code, from, to, each)) : store::result<>();
  };
  s.level_before = [=](const std::string& code, std::int64_t from) -> store::result<std::optional<std::int64_t>> {
    // Stays empty when no outlet is chosen or when the read finds no level; both are successes,
    // told apart from a failed read by the result around the optional.
    std::optional<std::int64_t> level;
    if (only) {
      if (store::result<> r = read(chain::level_before(*l, *only, code, from, level)); !r) return r.fault();
    }
    return level;
  };
  s.closes = [=](const auto& each) { return read(chain::recent_closes(*l, only, each)); };
  s.close = [=](std::optional<std::int64_t> n) -> store::result<journal::close_record> {
    journal::close_record z;
    bool found = false;
    // Numbers repeat from outlet to outlet, so without one a close number does not say which close
    // is meant.
    if (!only) return store::failure{store::cause::not_found, "no outlet named"};
    if (store::result<> r = read(chain::find_close(*l, *only, n, z, found)); !r) return r.fault();
    // A read that worked but found nothing: found has to be looked at after the read's own
    // outcome, as z holds nothing useful in either case.
    if (!found) return store::failure{store::cause::not_found, "no such close"};
    return z;
  };
  // The chain's open period is every outlet's added up, as cafe-report --central x gives it.
  s.open_period = [=]() -> store::result<journal::figures> {
    journal::figures total;
    for (const std::string& o : outlets) {
      journal::figures f;
      // One outlet that cannot be read fails the whole sum, since a total with an outlet left out
      // would look like a true one.
      if (store::result<> r = read(chain::open_period(*l, o, f)); !r) return r.fault();
      chain::add_figures(total, f);
    }
    return total;
  };
  s.low_stock = [=](std::int64_t level) -> store::result<std::vector<web::owner::low_item>> {
    std::vector<web::owner::low_item> out;
    for (const std::string& o : outlets) {
      std::vector<store::record> low;
      if (store::result<> r = read(chain::low_items(*l, o, level, low)); !r) return r.fault();
      // Each item carries its outlet, because the same code may be low in several shops. The list
      // runs outlet by outlet and is not sorted again across them.
      for (const store::record& item : low) out.push_back({o, item});
    }
    return out;
  };
  return s;
}

#endif

subcommand serve_command(CLI::App& app) {
  auto* sub = app.add_subcommand("serve", "The owner's pages in a browser, read-only, at the address printed first");
  auto port = std::make_shared<std::int64_t>(8080);
  auto listen = std::make_shared<std::string>("127.0.0.1");
  sub->add_option("--port", *port, "The port (default 8080; 0 takes a free one)")->transform(tools::whole_number(0, 65535));
  sub->add_option("--listen", *listen, "The address to listen on (default 127.0.0.1, this machine alone)");
#ifdef CAFE_REPORT_FULL
  return {sub, [=](const context& c) {
            web::serve_options options;
            options.address = *listen;
            // The cast loses nothing, as parsing held the port to 0 through 65535.
            options.port = static_cast<int>(*port);
            options.shop.site = c.site;
            options.shop.name = c.style.shop_name;
            options.shop.low_stock = c.low_stock;
            options.shop.calendar = c.calendar;
            options.shop.zone = c.zone;
            // Taken from the view the X and Z use, so the pages and the printed reports treat
            // corrections alike.
            options.shop.corrections_apart = period_view_of(c).corrections_apart;
            if (c.from_central) {
              // Said now rather than on every page: the pages would only repeat it.
              std::vector<std::string> outlets;
              // Called for its checks and messages; the list is dropped, because central_source
              // reads the outlets again each time it is called.
              if (!central_outlets(c, outlets)) return exit_usage;
              // Holds its own copy of the context, so it does not depend on the caller's. Each
              // call opens a connection of its own, with the outlet then named in shop.
              options.open = [c](web::owner::shop& shop) { return central_source(c, shop); };
            }
            return web::serve(options);
          }};
#else
  return {sub, run_full};
#endif
}

int report(int argc, char** argv) {
  CLI::App app{"The cafe's sales journal: bills, receipts, the X and Z reports, the stock movements, low stock and backups."};
  tools::set_up(app, "cafe-report");
  app.require_subcommand(1);
  // The order matters here: the subcommands are declared, the command line is parsed, and
  // cafe.conf is read last. Options that parse() answers itself, and mistakes in the command line,
  // are thus dealt with before a faulty cafe.conf can get in the way.
  context c;
  c.arguments = argv;
  app.add_flag("--central", c.from_central,
               "journal, x, z, closes, moves, low and serve read the head office's PostgreSQL (central in cafe.conf) for every "
               "outlet");
  app.add_option("--outlet", c.outlet, "With --central: this outlet only");
  // Given after the subcommand too: each subcommand passes them up.
  app.fallthrough();
  // A new subcommand is one more entry here.
  const std::vector<subcommand> subcommands = {journal_command(app), receipt_command(app), x_command(app),
                                               close_command(app),   z_command(app),       closes_command(app),
                                               moves_command(app),   low_command(app),     backup_command(app),
                                               serve_command(app),   prints_command(app),
                                               credit_note_command(app), register_command(app),
                                               cbms_command(app)};
  // A status here means that parsing has ended the program; without one, a subcommand was given
  // and its options are filled in.
  if (std::optional<int> status = tools::parse(app, argc, argv)) return *status;
  // The shop's name and the receipt's width; a missing cafe.conf leaves the defaults.
  if (store::file_exists(c.site.path(config::settings_name))) {
    store::result<config::settings> loaded = config::load_settings(c.site);
    // A cafe.conf that is there but wrong stops the command, because going on with defaults would
    // print figures under the wrong name, time zone or calendar.
    if (!loaded) {
      say(loaded.message);
      return exit_usage;
    }
    const config::settings& s = *loaded;
    // Replaces the whole style and so leaves its tax part unset; it has to come before the block
    // below that fills that part in.
    c.style = {s.shop_name, s.receipt_width};
    c.printer = {s.printer_width, s.printer_font, s.cash_drawer};
    c.low_stock = s.low_stock_level();
    c.backup_dir = s.backup_dir;
    c.zone = s.time_zone;
    c.calendar = s.calendar;
    // Both halves are set here and nowhere else, which is what lets other code treat either as the
    // sign of a tax-invoice shop.
    if (s.tax_invoice) {
      c.style.tax = tax::tax_head{s.seller_pan, s.shop_address, s.calendar, s.time_zone};
      c.invoicing = journal::invoicing{s.outlet, s.time_zone, s.vat};
    }
    c.central = s.central;
  }
  for (const subcommand& s : subcommands) {
    // Parsing demands one subcommand, so the loop runs the one that was given and returns its
    // status.
    if (!s.app->parsed()) continue;
    const std::string& name = s.app->get_name();
    // A subcommand that learns to read the central database has to be added to this list as well,
    // or its --central is refused before it runs.
    bool reads_central = name == "journal" || name == "x" || name == "z" || name == "closes" || name == "moves" ||
                         name == "low" || name == "serve";
    // Refused and not ignored: otherwise the figures of this one outlet could be taken for those
    // of the whole chain.
    if ((c.from_central || c.outlet) && !reads_central) {
      say(name + " reads this outlet's own files only; --central and --outlet are for journal, x, z, closes, "
          "moves, low and serve");
      return exit_usage;
    }
    // Comes before the next check, so that serve with --outlet alone is told that the option is
    // not for it, and not to add --central.
    if (name == "serve" && c.outlet) {
      say("serve --central shows every outlet, each chosen on the pages; --outlet is for the other reports");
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
    // Ends with a message and a status instead of an abort, for example when memory runs out. Rows
    // written before the exception may already be out.
    say(e.what());
    return exit_usage;
  }
}
