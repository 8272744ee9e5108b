#pragma once
// The items as CSV: the text an export writes, and the rows an import reads
// back and checks before anything changes.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/record.h"
#include "text/numbers.h"

namespace exchange {

inline constexpr std::string_view items_header = "code,name,rate,quantity";
// The columns for paper, written only when some item has one and read when a file has them.
inline constexpr std::string_view paper_header = ",station,full_name";

// What an item's row says beyond its record: empty for none.
struct item_paper {
  std::string station;    // 1 to 12 of a-z
  std::string full_name;  // 1 to 40 cells of UTF-8, every character shown as it is
};


// The shortest decimal that reads back to exactly this float.
std::string rate_text(float rate);

// The header and one line per record, in order, each ending in LF: codes and
// names as their exact bytes, guarded (text::csv_cell), or with what would act
// on a terminal escaped (text::escaped) for a terminal to show. Given paper,
// one for each record, the station and full_name columns follow.
enum class csv_bytes { exact, escaped };
std::string items_csv(const std::vector<store::record>& records, csv_bytes bytes = csv_bytes::exact,
                      const std::vector<item_paper>& paper = {});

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
// line end. Blank lines are no rows. The text comes in pieces of any size;
// each row is handed over once whole, each fault as it is found, and either
// may ask for no more by returning false.
class csv_reader {
 public:
  // Longer fields and more fields make a fault: a bad file cannot fill the memory.
  static constexpr std::size_t longest_field = 1024;
  static constexpr std::size_t most_fields = 64;
  csv_reader(std::function<bool(csv_record&)> row, std::function<bool(csv_fault)> fault);
  csv_reader(const csv_reader&) = delete;
  csv_reader& operator=(const csv_reader&) = delete;
  ~csv_reader();
  // False once a callback asked for no more.
  bool feed(std::string_view piece);
  // The end of the text.
  void finish();

 private:
  struct state;
  std::unique_ptr<state> s_;
};

// A whole text at once.
csv_table read_csv(std::string_view text);

// A rate (in cents) or a quantity field of an import file: the prompts' numbers
// (text::cents_amount, text::whole_number), blanks around them ignored.
text::number rate_cents(std::string_view field);
text::number quantity(std::string_view field);

// The items of an import file, in file order, each made from its row by the
// rules of text/ (a code, a name, the prompts' numbers); the faults of every
// bad row, by line, up to most_faults. Items are there only when there are no faults.
struct item_rows {
  std::vector<store::record> items;
  std::vector<std::int64_t> lines;
  // Which paper columns the file has, and each item's cells of them (empty for a column it lacks).
  bool station = false;
  bool full_name = false;
  std::vector<item_paper> paper;
  std::vector<csv_fault> faults;
  bool more = false;  // reading stopped at most_faults faults: there are more
};
inline constexpr std::size_t most_faults = 100;

// An import file read piece by piece, so that memory grows with its items,
// never with its size.
class items_reader {
 public:
  items_reader();
  items_reader(const items_reader&) = delete;
  items_reader& operator=(const items_reader&) = delete;
  ~items_reader();
  // False once most_faults faults are found: the rest need not be read.
  bool feed(std::string_view piece);
  item_rows finish();

 private:
  struct state;
  std::unique_ptr<state> s_;
};

// A whole text at once.
item_rows items_from_csv(std::string_view text);

}  // namespace exchange
