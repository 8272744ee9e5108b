/*
 * Builds the post for a register entry, with endpoint and path both chosen by whether it is a
 * credit note.
 */
#include "ird/body.h"

#include "tax/register.h"

namespace ird {

request request_of(const journal::register_entry& e, const tax::tax_head& tax, const credentials& who, bool realtime) {
  request r;
  r.to = e.credit_note ? endpoint::bill_return : endpoint::bill;
  r.path = e.credit_note ? "/api/billreturn" : "/api/bill";
  // The braces are added here, so cbms_record must give bare members.
  r.json = "{\"username\":" + tax::json_string(who.user) + ",\"password\":" + tax::json_string(who.password) + "," +
           tax::cbms_record(e, tax, realtime) + "}";
  return r;
}

}  // namespace ird
