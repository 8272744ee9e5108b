// A backup put back with the counters stopped, the journal's series carried
// forward so that no number it issued after the backup is issued again.
#include "tools/report/subcommands.h"

#include <memory>

#include "backup/backup.h"
#include "text/tax.h"

namespace tools::report {
namespace {

// An empty text stands for an option not given; the bill number has no such spare value, so it is
// an optional.
struct told_numbers {
  std::optional<std::int64_t> bill;
  std::string invoice;
  std::string credit_note;
};

// The last numbers given on the command line, or nothing when none was; a
// failure for a number not written as this shop writes its numbers.
store::result<std::optional<journal::issued>> told_of(const told_numbers& t) {
  // Nothing told is a success holding an empty optional, so the caller can tell it from a number
  // that could not be read, which is a failure.
  if (!t.bill && t.invoice.empty() && t.credit_note.empty()) return std::optional<journal::issued>{};
  journal::issued out;
  // When only an invoice or a credit note number was told, bill stays 0, which --last-bill itself
  // does not accept, as its check starts at 1.
  out.bill = t.bill.value_or(0);
  // One pass for the invoice number and one for the credit note's: note chooses the text read, the
  // form it must have, the option named in the message and the list it goes to.
  for (bool note : {false, true}) {
    const std::string& given = note ? t.credit_note : t.invoice;
    if (given.empty()) continue;
    std::optional<text::series_number> n = text::read_series_number(given, note);
    if (!n) {
      return store::failure{store::cause::not_found,
                            std::string(note ? "--last-credit-note" : "--last-invoice") + ": not a number such as " +
                                (note ? "MAIN-2083/84-CN-4" : "MAIN-2083/84-21") + ": " + given};
    }
    (note ? out.credit_notes : out.invoices).push_back({n->outlet, n->fiscal_year, n->n});
  }
  return std::optional<journal::issued>{out};
}

std::string range_text(const journal::lost_range& r) {
  // Invoices and credit notes are numbered by outlet and fiscal year, so their text needs both;
  // other kinds show the bare number.
  auto number = [&](std::int64_t n) {
    if (r.kind == "invoice") return text::invoice_number(r.outlet, r.fiscal_year, n);
    if (r.kind == "credit_note") return text::credit_note_number(r.outlet, r.fiscal_year, n);
    return std::to_string(n);
  };
  std::string what = r.kind == "bill"      ? "bill"
                     : r.kind == "invoice" ? "invoice"
                     : r.kind == "kot"     ? "order slip"
                                           : "credit note";
  // A range of one is said in the singular: first 7 and last 7 give "bill 7", first 7 and last 9
  // give "bills 7 to 9".
  if (r.first == r.last) return what + " " + number(r.first);
  return what + "s " + number(r.first) + " to " + number(r.last);
}

int restored_from(const context& c, const std::string& dir, const told_numbers& t, const std::optional<std::string>& user) {
  // Read before anything else, so a mistyped number ends the command before a user is settled or a
  // file touched.
  store::result<std::optional<journal::issued>> told = told_of(t);
  if (!told) {
    say(told.message);
    return exit_usage;
  }
  // Putting the shop's files back is the owner's to decide, as a close is.
  int status = exit_done;
  std::optional<std::string> who = acting_as(c, user, tools::needs::manager, "a restore", status);
  if (!who) return status;
  store::result<backup::restored> done = backup::restore(c.site, dir, *told, c.zone, c.calendar, *who);
  if (!done) {
    say(done.message);
    // A cause of unreadable ends as a usage error, every other failure as a refusal.
    return done.what == store::cause::unreadable ? exit_usage : exit_refused;
  }
  // The report is gathered whole and put out once, after the restore has succeeded; a failed one
  // returned above with its message alone.
  std::string text = "Put back from " + dir + ":";
  for (const std::string& f : done->files) text += " " + f;
  text += "\nThe files it replaced are kept with " + done->kept_suffix + " after their names\n";
  for (const journal::lost_range& r : done->lost) text += "Lost with the restore: " + range_text(r) + "\n";
  out(text);
  return exit_done;
}

}  // namespace

subcommand restore_command(CLI::App& app) {
  auto* sub = app.add_subcommand("restore", "Put a backup back, with every cafe stopped; no number is issued again");
  // The options write into these values when the command line is parsed, after this function has
  // returned. The lambda below copies the shared pointers, which keeps the values alive until it
  // runs.
  auto dir = std::make_shared<std::string>();
  auto told = std::make_shared<told_numbers>();
  sub->add_option("DIR", *dir, "A backup, as backup or a close made it")->required();
  sub->add_option("--last-bill", told->bill, "The last bill number issued, when sales.db cannot be read")
      ->check(tools::whole_number(1));
  sub->add_option("--last-invoice", told->invoice, "The last invoice number issued (MAIN-2083/84-21)");
  sub->add_option("--last-credit-note", told->credit_note, "The last credit note number issued (MAIN-2083/84-CN-4)");
  auto user = std::make_shared<std::optional<std::string>>();
  add_user_option(sub, *user);
  return {sub, [=](const context& c) { return restored_from(c, *dir, *told, *user); }};
}

}  // namespace tools::report
