#pragma once
// A bill's receipt, as plain text for a printer.
#include <string>

#include "journal/journal.h"

namespace reports {

struct receipt_style {
  std::string shop_name = "ZEM CAFE";
  int width = 42;  // cells, 32 to 80
};

// The receipt in the bill's own figures: every line is at most style.width cells.
std::string receipt(const journal::bill_record& b, const receipt_style& style);

}  // namespace reports
