#pragma once
// An order slip as its station's cook reads it: the station, the slip's
// number, the table, who sent it and when, and each dish with its note.
#include "journal/journal.h"
#include "receipt/receipt.h"

namespace receipt {

// The slip in lines of at most style.width cells, headed VOID for one that
// takes dishes back; style.copy above 0 marks it COPY, a slip printed again.
// Its time by the style's zone and calendar.
receipt_layout slip_lines(const journal::kot& k, const receipt_style& style);

}  // namespace receipt
