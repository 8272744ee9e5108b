/*
 * Hands a bill's receipt to a callback and, for a tax invoice that is not just viewed, puts that
 * call between begin_print and end_print, so the copy number is set before the callback sees the
 * style.
 */
#include "receipt/invoice_print.h"

#include <string>

namespace receipt {

store::result<> print_bill(journal::db& d, std::int64_t number, receipt_style style,
                           std::string_view operator_name, const hand_over& give) {
  store::result<journal::bill_record> b = journal::find_bill(d, number);
  if (!b) return b.fault();
  const store::failure not_given{store::cause::not_saved, "the receipt of bill " + std::to_string(number) + " was not printed"};
  if (!style.tax || !b->invoice || style.view) return give(*b, style) ? store::result<>{} : not_given;
  store::result<journal::print_record> p = journal::begin_print(d, number, operator_name);
  if (!p) return p.fault();
  style.copy = p->copy;
  bool given = give(*b, style);
  // end_print is told of a failed hand-over too, and its own failure is returned ahead of
  // not_given.
  if (store::result<> marked = journal::end_print(d, *p, given); !marked) return marked;
  return given ? store::result<>{} : not_given;
}

}  // namespace receipt
