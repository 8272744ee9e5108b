// A bill's receipt again: as text, as the printer's bytes or as an image of its print.
#include "tools/report/subcommands.h"

#include <unistd.h>

#include <memory>

#include "config/settings.h"
#include "printer/escpos.h"
#include "printer/receipt_image.h"
#include "receipt/invoice_print.h"
#include "receipt/receipt.h"
#include "store/file.h"
#include "text/cells.h"
#include "text/tax.h"

namespace tools::report {
namespace {

// In cells, as a receipt line holds them after its label.
constexpr int max_buyer_name = 60;

}  // namespace

// Checks the buyer, decides whether this run is recorded, opens the journal to match, records the
// buyer and then prints. The order matters: a bad name or PAN must be refused before the journal
// is opened for writing, and the buyer must be stored before print_bill reads the bill.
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
  // Needed in both directions, so that neither a name without a PAN nor a PAN without a name gets
  // past parsing.
  named->needs(pan);
  pan->needs(named);
  auto user = std::make_shared<std::optional<std::string>>();
  add_user_option(sub, *user);
  return {sub, [=](const context& c) {
            // Either text being non-empty starts the checks. Parsing sees only that both options
            // are present, so --buyer "" with a 9-digit PAN gets this far and is refused by the
            // empty-name test below.
            if (!buyer->empty() || !buyer_pan->empty()) {
              if (!c.style.tax) {
                say("--buyer: the receipts are no tax invoices (tax_invoice in cafe.conf)");
                return exit_usage;
              }
              if (!text::is_pan(*buyer_pan)) {
                say("--buyer-pan: not 9 digits: " + text::quoted(*buyer_pan));
                return exit_usage;
              }
              // The length is counted in cells, not bytes, because the limit is about room on the
              // receipt's line: a name in a multi-byte script may take far more than 60 bytes and
              // still fit.
              if (buyer->empty() || !text::shown_as_is(*buyer) || text::cells(*buyer) > max_buyer_name) {
                say("--buyer: 1 to " + std::to_string(max_buyer_name) + " cells of printable text: " +
                    text::quoted(*buyer));
                return exit_usage;
              }
            }
            // What reaches a terminal or a preview image never reaches paper: it is a view, not a print.
            receipt::receipt_style style = c.style;
            // For a tax invoice this decides whether the run counts as a print. "receipt 12" at a
            // terminal is a view; the same command sent into a pipe or a file is not, and is
            // recorded.
            style.view = !png->empty() || ::isatty(STDOUT_FILENO) == 1;
            // An invoice's print or buyer is recorded; a plain receipt or a view alone only reads the journal.
            bool records = style.tax && (!style.view || !buyer->empty()) &&
                           store::file_exists(c.site.path(journal::journal_name));
            // Only what is recorded names who did it: a view alone asks nobody.
            int status = exit_done;
            std::optional<std::string> who;
            // On refusal acting_as has put the exit status in status. When nothing is recorded the
            // condition stops at its first term, and who stays empty.
            if (records && !(who = acting_as(c, *user, tools::needs::any_user, "a reprint", status))) return status;
            // Writing is asked for only when something will be recorded, so a view does not open
            // the journal for writing. The two ways of opening also report differently:
            // open_for_write leaves the fault to failed, while a failed open_journal ends with
            // exit_usage.
            store::result<journal::db> d = records ? journal::open_for_write(c.site) : open_journal(c.site);
            if (!d) return records ? failed(d.fault()) : exit_usage;
            if (!buyer->empty()) {
              store::result<> recorded = journal::record_buyer(*d, *number, *buyer, *buyer_pan);
              // An unknown bill or a buyer already recorded is a refusal, and it ends the command
              // before anything is printed.
              if (recorded == store::cause::not_found || recorded == store::cause::exists) {
                say(recorded.message);
                return exit_refused;
              }
              if (!recorded) return failed(recorded.fault());
            }
            // A receipt printed again is no sale: the drawer stays shut.
            printer::printer p = c.printer;
            p.cash_drawer = false;
            std::string problem;
            // Handed to print_bill, which supplies the bill and the style to print it in; use that
            // style here and not the outer one. True means the receipt was given out. On false the
            // reason is kept in problem, since a bool cannot carry it.
            auto give = [&](const journal::bill_record& b, const receipt::receipt_style& as) {
              if (!*escpos && png->empty()) {
                out(receipt::receipt(b, as));
                return true;
              }
              // Both printer forms start from the same laid-out lines, so the PNG shows what the
              // ESC/POS bytes would print.
              receipt::receipt_layout lines = printer::printer_lines(b, as, p);
              store::result<> made;
              if (*escpos) {
                store::result<std::string> bytes = printer::escpos(lines, p);
                if (bytes) out(*bytes);
                made = bytes.fault();
              } else {
                store::result<printer::dots> image = printer::printed(lines, p);
                made = image ? printer::write_png(*image, *png) : image.fault();
              }
              problem = made.message;
              return made.done();
            };
            // The name is empty only when nothing is recorded, as who was settled above for the
            // other case.
            store::result<> printed = receipt::print_bill(*d, *number, style, who.value_or(std::string()), give);
            if (printed) return exit_done;
            if (printed == store::cause::not_found) {
              say(printed.message);
              return exit_refused;
            }
            if (printed == store::cause::not_saved) {
              // A message left by give says what went wrong with the bytes or the image, so it is
              // preferred to print_bill's own.
              say(problem.empty() ? printed.message : problem);
              return exit_refused;
            }
            return failed(printed.fault());
          }};
}

}  // namespace tools::report
