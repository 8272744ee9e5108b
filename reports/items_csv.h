#pragma once
// The items as CSV: the text an export writes, and the rows an import reads
// back and checks before anything changes.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "reports/text.h"
#include "store/record.h"

namespace reports {

inline constexpr std::string_view items_header = "code,name,rate,quantity";


// A name or code a spreadsheet would run as a formula gets a leading
// apostrophe; so does one that starts with an apostrophe an import would take
// away, so unguard(guard(s)) == s for every byte string.
std::string guard(std::string_view text);
std::string unguard(std::string_view cell);

// The shortest decimal that reads back to exactly this float.
std::string rate_text(float rate);

// The header and one line per record, in order, each ending in LF.
std::string items_csv(const std::vector<store::record>& records);

// One record of a CSV text: its fields and the line it starts on.
struct csv_record {
  std::int64_t line = 0;
  std::vector<std::string> fields;
};
struct csv_fault {
  std::int64_t line = 0;
  std::string what;
};
struct csv_table {
  std::vector<csv_record> rows;  // the header first; a row with a fault is left out
  std::vector<csv_fault> faults;
};

// Reads RFC 4180 text as spreadsheets write it: a UTF-8 BOM, CRLF, LF or CR
// line ends, quoted fields holding anything, a last line with or without its
// line end. Blank lines are no rows.
csv_table read_csv(std::string_view text);

// The reason a field is refused, or nothing when it is sound.
std::optional<std::string> code_fault(std::string_view code);
std::optional<std::string> name_fault(std::string_view name);

// A rate or quantity as the screens take them: a plain decimal, an optional
// sign, a rate with at most two decimals from 0 to 99999.99, a quantity from
// store::min_quantity to store::max_quantity; blanks around the number are ignored.
struct rate_reading {
  std::optional<float> rate;
  std::string fault;
};
rate_reading read_rate(std::string_view text);
struct quantity_reading {
  std::optional<std::int32_t> quantity;
  std::string fault;
};
quantity_reading read_quantity(std::string_view text);

// The items of an import file, in file order, each made from its row; the
// faults of every bad row, by line. Items are usable only when there are no faults.
struct item_rows {
  std::vector<store::record> items;
  std::vector<std::int64_t> lines;
  std::vector<csv_fault> faults;
};
item_rows items_from_csv(std::string_view text);

// A value in a message: quoted, cut when long, every byte that could act on a
// terminal, hide or is not UTF-8 written as an escape.
std::string quoted(std::string_view text);

}  // namespace reports
