/*
 * Converts store records to CSV text and checks CSV text back into records. Reading takes two
 * stages: read_csv splits the bytes into rows and notes broken quoting, then items_from_csv finds
 * the columns by the header's names, checks the remaining rows field by field and builds a record
 * from each row that passes. Both stages add to one fault list instead of stopping at the first,
 * so a single reading shows a user as much as can be told about the file. A row with a fault gives
 * no item, and a broken header gives none at all.
 */
#include "reports/items_csv.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <map>
#include <system_error>

#include "text/cells.h"
#include "text/csv.h"
#include "text/fields.h"

namespace reports {

namespace {

bool blank(char c) { return c == ' ' || c == '\t'; }

std::string_view trim_blanks(std::string_view text) {
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

// Longest value a message shows; the rest is cut.

}  // namespace

// std::to_chars ignores the locale, so the decimal mark is a point and not a comma; that is why
// items_csv can write the rate without passing it through its cell quoting.
std::string rate_text(float rate) {
  std::array<char, 64> text{};
  auto [end, error] = std::to_chars(text.data(), text.data() + text.size(), rate);
  return error == std::errc() ? std::string(text.data(), end) : std::string();
}

std::string items_csv(const std::vector<store::record>& records, csv_bytes bytes) {
  // Escaping comes before csv_cell, so the quoting is decided on the text that is really written.
  auto cell = [bytes](std::string_view field) {
    return text::csv_cell(bytes == csv_bytes::escaped ? text::escaped(field) : std::string(field));
  };
  std::string out(items_header);
  out += '\n';
  for (const store::record& r : records) {
    out += cell(store::code_of(r));
    out += ',';
    out += cell(store::name_of(r));
    out += ',';
    out += rate_text(r.rate);
    out += ',';
    out += std::to_string(r.quantity);
    out += '\n';
  }
  return out;
}

csv_table read_csv(std::string_view text) {
  constexpr std::string_view bom = "\xEF\xBB\xBF";
  if (text.substr(0, bom.size()) == bom) text.remove_prefix(bom.size());
  csv_table table;
  csv_record row{1, {}};
  std::string field;
  bool started = false;    // the row has a byte other than its line end
  bool quoted = false;     // the field began with a quote
  bool in_quotes = false;  // inside it, before its closing quote
  bool faulty = false;
  std::int64_t line = 1;
  // Keeps only the first fault of a row, and reports it at the line the row starts on, even when a
  // quoted field has carried the row over several lines.
  auto fault = [&](const char* what) {
    if (!faulty) table.faults.push_back({row.line, what});
    faulty = true;
  };
  auto end_field = [&] {
    row.fields.push_back(std::move(field));
    field.clear();
    quoted = false;
  };
  // Hands the row over, or drops it when it is faulty, and starts the next one at line; the caller
  // must have counted the line end before calling.
  auto end_row = [&] {
    end_field();
    if (!faulty) table.rows.push_back(std::move(row));
    row = csv_record{line, {}};
    started = faulty = false;
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    // Outside quotes the CR of a CRLF is skipped and its LF ends the row, while a lone CR ends the
    // row itself. Inside quotes both bytes are kept, but only the LF counts, so a CRLF is still
    // one line.
    bool crlf = c == '\r' && i + 1 < text.size() && text[i + 1] == '\n';
    bool line_end = c == '\n' || (c == '\r' && !crlf);
    if (in_quotes) {
      if (c != '"') {
        field += c;
      } else if (i + 1 < text.size() && text[i + 1] == '"') {
        // A doubled quote stands for one: "a""b" reads as a"b. The second is skipped so that it
        // does not close the field.
        field += '"';
        ++i;
      } else {
        in_quotes = false;
      }
      if (line_end) ++line;
      continue;
    }
    if (crlf) continue;
    if (line_end) {
      ++line;
      if (started) end_row();
      // Needed for blank lines, where end_row is not called: without it a row after two blank
      // lines would be reported two lines too early.
      row.line = line;
      continue;
    }
    started = true;
    if (c == ',') {
      end_field();
    } else if (c == '"' && field.empty() && !quoted) {
      quoted = in_quotes = true;
    } else {
      // After a fault the bytes are still read as usual, so that the end of the row is found and
      // the next row starts in the right place.
      if (quoted) fault("text after a closing quote");
      else if (c == '"') fault("a quote inside a field that is not quoted");
      field += c;
    }
  }
  // An open quote swallows the rest of the text, so this one fault stands for all that follows it,
  // and the unfinished row is not kept. Otherwise a last row without a line end is handed over
  // here.
  if (in_quotes) fault("a quoted field never ends");
  else if (started) end_row();
  return table;
}

text::number rate_cents(std::string_view field) { return text::cents_amount(trim_blanks(field), store::max_rate_cents); }

text::number quantity(std::string_view field) {
  return text::whole_number(trim_blanks(field), store::min_quantity, store::max_quantity);
}

namespace {

// The columns of an import file, found by their names in the header.
enum column { code_column, name_column, rate_column, quantity_column, column_count };
// In the order of enum column: a position found in this array is used directly as a column's
// index.
constexpr std::array<std::string_view, column_count> column_names = {"code", "name", "rate", "quantity"};

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Where each column is in a row, or the header's faults.
std::optional<std::array<std::size_t, column_count>> read_header(const csv_record& header, std::vector<csv_fault>& faults) {
  // Indexed by column, holding the field's position: a header of name,code,quantity,rate gives {1,
  // 0, 3, 2}.
  std::array<std::size_t, column_count> at{};
  std::array<bool, column_count> seen{};
  bool sound = true;
  auto fault = [&](std::string what) {
    faults.push_back({header.line, std::move(what)});
    sound = false;
  };
  for (std::size_t i = 0; i < header.fields.size(); ++i) {
    std::string name = lower(trim_blanks(header.fields[i]));
    auto known = std::find(column_names.begin(), column_names.end(), name);
    if (known == column_names.end()) {
      fault("column " + text::quoted(header.fields[i]) + " is not one of " + std::string(items_header));
      continue;
    }
    auto c = static_cast<std::size_t>(known - column_names.begin());
    if (seen[c]) fault("column " + text::quoted(name) + " appears twice");
    seen[c] = true;
    at[c] = i;
  }
  for (std::size_t c = 0; c < column_count; ++c)
    if (!seen[c]) fault("no column " + text::quoted(column_names[c]));
  if (!sound) return std::nullopt;
  return at;
}

// True for a row such as ,,, with nothing between its commas; a single blank in a field makes it a
// row to check.
bool empty_row(const csv_record& row) {
  return std::all_of(row.fields.begin(), row.fields.end(), [](const std::string& f) { return f.empty(); });
}

}  // namespace

item_rows items_from_csv(std::string_view text) {
  csv_table table = read_csv(text);
  item_rows out;
  out.faults = std::move(table.faults);
  std::optional<std::array<std::size_t, column_count>> at;
  // A fault in the first record leaves no header to read the rows by; the fault says why.
  bool header_broken =
      !out.faults.empty() && (table.rows.empty() || out.faults.front().line <= table.rows.front().line);
  if (table.rows.empty() && !header_broken) {
    out.faults.push_back({1, "no header: the first line must be " + std::string(items_header)});
  } else if (!header_broken) {
    at = read_header(table.rows.front(), out.faults);
  }
  std::map<std::string, std::int64_t, std::less<>> first_line;
  for (std::size_t r = 1; at && r < table.rows.size(); ++r) {
    const csv_record& row = table.rows[r];
    if (empty_row(row)) continue;
    auto fault = [&](std::string what) { out.faults.push_back({row.line, std::move(what)}); };
    if (row.fields.size() != column_count) {
      fault(std::to_string(row.fields.size()) + (row.fields.size() == 1 ? " field" : " fields") + ", expected 4");
      continue;
    }
    // All four fields are checked before the row is given up, so one row can add several faults;
    // the count tells whether this row added any.
    std::size_t faults_before = out.faults.size();
    std::string code = text::unguard(row.fields[(*at)[code_column]]);
    std::string name = text::unguard(row.fields[(*at)[name_column]]);
    const std::string& rate_field = row.fields[(*at)[rate_column]];
    const std::string& quantity_field = row.fields[(*at)[quantity_column]];
    if (auto why = text::code_fault(code)) {
      fault("code " + text::quoted(code) + ": " + *why);
    } else if (auto [seen, added] = first_line.try_emplace(code, row.line); !added) {
      fault("code " + text::quoted(code) + ": also on line " + std::to_string(seen->second));
    }
    if (auto why = text::name_fault(name)) fault("name " + text::quoted(name) + ": " + *why);
    text::number cents = rate_cents(rate_field);
    if (!cents.value) fault("rate " + text::quoted(rate_field) + ": " + cents.fault);
    text::number count = quantity(quantity_field);
    if (!count.value) fault("quantity " + text::quoted(quantity_field) + ": " + count.fault);
    if (out.faults.size() != faults_before) continue;
    store::record item{};
    store::set_field(item.code, code);
    store::set_field(item.name, name);
    item.rate = store::rate_from_cents(*cents.value);
    item.quantity = static_cast<std::int32_t>(*count.value);
    out.items.push_back(item);
    // Kept in step with items: lines[i] is the line items[i] was read from.
    out.lines.push_back(row.line);
  }
  std::stable_sort(out.faults.begin(), out.faults.end(),
                   [](const csv_fault& a, const csv_fault& b) { return a.line < b.line; });
  return out;
}

}  // namespace reports
