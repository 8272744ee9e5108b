// The CSV reader over arbitrary bytes: rows written back by the writer read
// back the same, an import file without faults round-trips byte for byte, the
// formula guard always comes off, and messages never carry a control byte.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "exchange/items_csv.h"
#include "text/cells.h"
#include "text/csv.h"

namespace {

void check(bool holds) {
  if (!holds) std::abort();
}

std::string written(const exchange::csv_table& table) {
  // A blank first line, so that a first field starting with a BOM is not taken for the file's.
  std::string out = "\n";
  for (const exchange::csv_record& row : table.rows) {
    // A row of one empty field is a blank line unless it is quoted.
    if (row.fields.size() == 1 && row.fields[0].empty()) out += "\"\"";
    for (std::size_t i = 0; i < row.fields.size(); ++i) out += (i ? "," : "") + text::csv_cell(row.fields[i]);
    out += '\n';
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // As cafe-items runs: wcwidth in a UTF-8 locale.
  static const bool utf8 = (text::use_utf8_locale(), true);
  (void)utf8;
  std::string_view text(reinterpret_cast<const char*>(data), size);

  exchange::csv_table table = exchange::read_csv(text);
  std::int64_t line_ends = 1;
  for (std::size_t i = 0; i < text.size(); ++i)
    line_ends += text[i] == '\n' || (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n'));
  std::int64_t last_line = 0;
  for (const exchange::csv_record& row : table.rows) {
    check(row.line > last_line && row.line <= line_ends && !row.fields.empty());
    last_line = row.line;
  }
  for (const exchange::csv_fault& f : table.faults) check(f.line >= 1 && f.line <= line_ends);

  // Fed a byte at a time, the reader finds the same rows and faults as in one piece.
  exchange::csv_table bytewise;
  exchange::csv_reader reader(
      [&](exchange::csv_record& row) {
        bytewise.rows.push_back(row);
        return true;
      },
      [&](exchange::csv_fault f) {
        bytewise.faults.push_back(std::move(f));
        return true;
      });
  for (char c : text) reader.feed(std::string_view(&c, 1));
  reader.finish();
  check(bytewise.rows.size() == table.rows.size() && bytewise.faults.size() == table.faults.size());
  for (std::size_t i = 0; i < table.rows.size(); ++i)
    check(bytewise.rows[i].line == table.rows[i].line && bytewise.rows[i].fields == table.rows[i].fields);
  for (std::size_t i = 0; i < table.faults.size(); ++i)
    check(bytewise.faults[i].line == table.faults[i].line && bytewise.faults[i].what == table.faults[i].what);

  exchange::csv_table back = exchange::read_csv(written(table));
  check(back.faults.empty() && back.rows.size() == table.rows.size());
  for (std::size_t i = 0; i < back.rows.size(); ++i) {
    check(back.rows[i].fields.size() == table.rows[i].fields.size());
    for (std::size_t f = 0; f < back.rows[i].fields.size(); ++f)
      check(text::unguard(back.rows[i].fields[f]) == table.rows[i].fields[f]);
  }

  exchange::item_rows rows = exchange::items_from_csv(text);
  if (rows.faults.empty()) {
    std::string csv = exchange::items_csv(rows.items, exchange::csv_bytes::exact, rows.paper);
    exchange::item_rows again = exchange::items_from_csv(csv);
    check(again.faults.empty() && again.items.size() == rows.items.size() && again.paper.size() == rows.paper.size());
    for (std::size_t i = 0; i < rows.items.size(); ++i) check(store::encode(again.items[i]) == store::encode(rows.items[i]));
    for (std::size_t i = 0; i < rows.paper.size(); ++i)
      check(again.paper[i].station == rows.paper[i].station && again.paper[i].full_name == rows.paper[i].full_name);
    check(exchange::items_csv(again.items, exchange::csv_bytes::exact, again.paper) == csv);
  }

  check(text::unguard(text::guard(text)) == text);
  text::number rate = exchange::rate_cents(text);
  if (rate.value) {
    float stored = store::rate_from_cents(*rate.value);
    text::number exported = exchange::rate_cents(exchange::rate_text(stored));
    check(exported.value && std::bit_cast<std::uint32_t>(store::rate_from_cents(*exported.value)) ==
                                std::bit_cast<std::uint32_t>(stored));
  }
  // A message shows every byte as it is: nothing in it acts on the terminal.
  check(text::shown_as_is(text::quoted(text)));
  return 0;
}
