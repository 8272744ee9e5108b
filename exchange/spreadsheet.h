#pragma once
// A register as a spreadsheet file (XLSX) that any spreadsheet program opens:
// a bold header row, counts and amounts as numbers, amounts with two decimals.
#include <string>

#include "store/result.h"
#include "text/sheet.h"

namespace exchange {

// Writes s to path, replacing what is there; why not, naming the file.
store::result<> write_xlsx(const std::string& path, const text::sheet& s);

}  // namespace exchange
