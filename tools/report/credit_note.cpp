// Items of an invoice taken back, printed as its credit note.
#include "tools/report/subcommands.h"

#include <memory>

#include "receipt/receipt.h"
#include "store/file.h"
#include "store/record.h"
#include "text/cells.h"
#include "text/numbers.h"
#include "till/till.h"

namespace tools::report {
namespace {

// In cells, as a receipt line holds them after its label.
constexpr int max_reason = 60;

}  // namespace

// Everything typed is checked first, then the user, then the bill, so that a mistake in an option
// is reported before a password is asked for or the journal is touched.
subcommand credit_note_command(CLI::App& app) {
  auto* sub = app.add_subcommand("credit-note", "Takes items of invoice N back: a credit note, the stock raised again");
  auto number = std::make_shared<std::int64_t>(0);
  auto lines = std::make_shared<std::vector<std::string>>();
  auto why = std::make_shared<std::string>();
  sub->add_option("N", *number, "Bill number of the invoice")->required()->transform(numbered);
  sub->add_option("--line", *lines, "An item taken back, as CODE=QTY; once for each item")->required()->type_name("CODE=QTY");
  sub->add_option("--reason", *why, "Why the items come back, printed on the credit note")->required()->type_name("TEXT");
  auto user = std::make_shared<std::optional<std::string>>();
  add_user_option(sub, *user);
  return {sub, [=](const context& c) {
            // Both are needed further down, where they are dereferenced without another test:
            // invoicing to make the note, style.tax to print it.
            if (!c.invoicing || !c.style.tax) {
              say("credit-note: the receipts are no tax invoices (tax_invoice in cafe.conf)");
              return exit_usage;
            }
            // Measured in cells, not bytes, because the limit is the width on paper: a UTF-8
            // character may be several bytes long and one or two cells wide.
            if (why->empty() || !text::shown_as_is(*why) || text::cells(*why) > max_reason) {
              say("--reason: 1 to " + std::to_string(max_reason) + " cells of printable text: " +
                  text::quoted(*why));
              return exit_usage;
            }
            std::vector<till::taken_back> items;
            for (const std::string& line : *lines) {
              // Split at the last '=', so that a code may hold one itself: "A=B=2" is 2 of "A=B".
              std::size_t eq = line.rfind('=');
              // Zero stands for every way a line can be wrong: no '=', no code before it, or a
              // number that is unreadable or out of range. It cannot be mistaken for a quantity,
              // as those start at 1.
              std::int64_t quantity = 0;
              if (eq != std::string::npos && eq > 0) {
                text::number n = text::whole_number(std::string_view(line).substr(eq + 1), 1, store::max_quantity);
                quantity = n.value.value_or(0);
              }
              if (quantity == 0) {
                say("--line: not CODE=QTY with QTY from 1 to " + std::to_string(store::max_quantity) + ": " +
                    text::quoted(line));
                return exit_usage;
              }
              // The code is not looked up here, and one named in two --line options stays two
              // entries.
              items.push_back({line.substr(0, eq), quantity});
            }
            int status = exit_done;
            std::optional<std::string> who = acting_as(c, *user, tools::needs::manager, "a credit note", status);
            if (!who) return status;
            if (!store::file_exists(c.site.path(journal::journal_name))) {
              say("no such bill: " + std::to_string(*number));
              return exit_refused;
            }
            till::till at(c.site, *who);
            store::result<std::int64_t> note = till::credit_note(at, *c.invoicing, *number, items, *why);
            // Trouble with the journal or a damaged file ends with exit_usage through failed.
            // Every other cause is a refusal of this credit note and ends with exit_refused.
            if (note == store::cause::journal_refused || note == store::cause::unreadable) return failed(note.fault());
            if (!note) {
              say(note.message);
              return exit_refused;
            }
            // The note has been made by now, so a failure from here on means only that it could
            // not be read back and printed. It is printed from the stored record, not from the
            // arguments.
            store::result<journal::db*> d = at.journal();
            if (!d) return failed(d.fault());
            store::result<journal::credit_record> made = journal::find_credit_note(**d, *note);
            if (!made) return failed(made.fault());
            out(receipt::plain_text(receipt::credit_note_lines(*made, c.style, *c.style.tax)));
            return exit_done;
          }};
}

}  // namespace tools::report
