#include "reports/items_csv.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <map>
#include <system_error>

namespace reports {

namespace {

// The characters that start a formula in a spreadsheet.
constexpr std::string_view formula_starts = "=+-@\t\r";
constexpr char apostrophe = '\'';

bool starts_formula(std::string_view text) {
  return !text.empty() && formula_starts.find(text.front()) != std::string_view::npos;
}

bool blank(char c) { return c == ' ' || c == '\t'; }

std::string_view trim_blanks(std::string_view text) {
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

bool all_digits(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string_view without_leading_zeros(std::string_view digits) {
  while (digits.size() > 1 && digits.front() == '0') digits.remove_prefix(1);
  return digits;
}

std::int64_t value_of(std::string_view digits) {
  std::int64_t value = 0;
  for (char c : digits) value = value * 10 + (c - '0');
  return value;
}

bool control(char32_t c) { return c < 0x20 || (c >= 0x7F && c < 0xA0); }

// Spaces other than the ASCII ones, and the invisible format characters that
// would make two codes look alike.
bool unicode_blank(char32_t c) {
  return c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200F) || (c >= 0x2028 && c <= 0x202F) ||
         (c >= 0x205F && c <= 0x206F) || c == 0x3000 || c == 0xFEFF;
}

// Walks text by UTF-8 characters; a byte that starts no well-formed sequence is
// passed on alone, with ok false.
template <typename each_char>
void for_each_char(std::string_view text, each_char each) {
  while (!text.empty()) {
    char32_t point = 0;
    std::size_t length = decode_utf8(text, point);
    bool ok = length > 0;
    if (!ok) length = 1;
    each(ok ? point : static_cast<unsigned char>(text.front()), ok, text.substr(0, length));
    text.remove_prefix(length);
  }
}

// Longest value a message shows; the rest is cut.
constexpr std::size_t shown_bytes = 40;

}  // namespace

std::string guard(std::string_view text) {
  bool guarded = starts_formula(text) ||
                 (text.size() > 1 && text.front() == apostrophe && (text[1] == apostrophe || starts_formula(text.substr(1))));
  return guarded ? apostrophe + std::string(text) : std::string(text);
}

std::string unguard(std::string_view cell) {
  bool guarded =
      cell.size() > 1 && cell.front() == apostrophe && (cell[1] == apostrophe || starts_formula(cell.substr(1)));
  return std::string(guarded ? cell.substr(1) : cell);
}

std::string rate_text(float rate) {
  std::array<char, 64> text{};
  auto [end, error] = std::to_chars(text.data(), text.data() + text.size(), rate);
  return error == std::errc() ? std::string(text.data(), end) : std::string();
}

std::string items_csv(const std::vector<store::record>& records) {
  std::string out(items_header);
  out += '\n';
  for (const store::record& r : records) {
    out += csv_field(guard(store::code_of(r)));
    out += ',';
    out += csv_field(guard(store::name_of(r)));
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
  auto fault = [&](const char* what) {
    if (!faulty) table.faults.push_back({row.line, what});
    faulty = true;
  };
  auto end_field = [&] {
    row.fields.push_back(std::move(field));
    field.clear();
    quoted = false;
  };
  auto end_row = [&] {
    end_field();
    if (!faulty) table.rows.push_back(std::move(row));
    row = csv_record{line, {}};
    started = faulty = false;
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    bool crlf = c == '\r' && i + 1 < text.size() && text[i + 1] == '\n';
    bool line_end = c == '\n' || (c == '\r' && !crlf);
    if (in_quotes) {
      if (c != '"') {
        field += c;
      } else if (i + 1 < text.size() && text[i + 1] == '"') {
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
      row.line = line;
      continue;
    }
    started = true;
    if (c == ',') {
      end_field();
    } else if (c == '"' && field.empty() && !quoted) {
      quoted = in_quotes = true;
    } else {
      if (quoted) fault("text after a closing quote");
      else if (c == '"') fault("a quote inside a field that is not quoted");
      field += c;
    }
  }
  if (in_quotes) fault("a quoted field never ends");
  else if (started) end_row();
  return table;
}

std::optional<std::string> code_fault(std::string_view code) {
  if (code.empty()) return "empty";
  if (code.size() > store::max_code) return "longer than 4 bytes";
  bool sound = true;
  for_each_char(code, [&](char32_t c, bool ok, std::string_view) {
    if (ok && (c == ' ' || control(c) || unicode_blank(c))) sound = false;
  });
  if (!sound) return "not printable text without white space";
  return std::nullopt;
}

std::optional<std::string> name_fault(std::string_view name) {
  if (name.empty()) return "empty";
  if (name.size() > store::max_name) return "longer than 14 bytes";
  bool sound = true;
  for_each_char(name, [&](char32_t c, bool ok, std::string_view) {
    if (ok && control(c)) sound = false;
  });
  if (!sound) return "holds a NUL or control character";
  return std::nullopt;
}

namespace {

// An optional sign and what follows it.
struct signed_text {
  bool negative = false;
  std::string_view digits;
};

signed_text split_sign(std::string_view text) {
  signed_text out{false, trim_blanks(text)};
  if (!out.digits.empty() && (out.digits.front() == '+' || out.digits.front() == '-')) {
    out.negative = out.digits.front() == '-';
    out.digits.remove_prefix(1);
  }
  return out;
}

}  // namespace

rate_reading read_rate(std::string_view text) {
  signed_text number = split_sign(text);
  std::size_t point = number.digits.find('.');
  std::string_view whole = number.digits.substr(0, point);
  std::string_view part = point == std::string_view::npos ? std::string_view() : number.digits.substr(point + 1);
  if ((whole.empty() && part.empty()) || !all_digits(whole) || !all_digits(part)) return {std::nullopt, "not a number"};
  if (part.size() > 2) return {std::nullopt, "more than two decimals"};
  whole = without_leading_zeros(whole);
  constexpr const char* range = "not from 0 to 99999.99";
  // More digits than any rate has would overflow the sum below.
  if (whole.size() > 9) return {std::nullopt, range};
  std::int64_t cents = value_of(whole) * 100 + value_of(part) * (part.size() == 1 ? 10 : 1);
  if ((number.negative && cents != 0) || cents > store::max_rate_cents) return {std::nullopt, range};
  return {store::rate_from_cents(cents), {}};
}

quantity_reading read_quantity(std::string_view text) {
  signed_text number = split_sign(text);
  if (number.digits.empty() || !all_digits(number.digits)) {
    std::size_t point = number.digits.find('.');
    bool decimal = point != std::string_view::npos && number.digits.size() > 1 &&
                   all_digits(number.digits.substr(0, point)) && all_digits(number.digits.substr(point + 1));
    return {std::nullopt, decimal ? "not a whole number" : "not a number"};
  }
  std::string_view digits = without_leading_zeros(number.digits);
  std::int64_t value = digits.size() > 9 ? std::int64_t{store::max_quantity} + 1 : value_of(digits);
  if (number.negative) value = -value;
  if (value < store::min_quantity || value > store::max_quantity) return {std::nullopt, "not from -9999999 to 99999999"};
  return {static_cast<std::int32_t>(value), {}};
}

namespace {

void append_escaped(std::string& out, std::string_view text) {
  constexpr std::string_view hex = "0123456789abcdef";
  for_each_char(text, [&](char32_t c, bool ok, std::string_view bytes) {
    if (c == '\\' || c == '"') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (!ok || (c < 0x80 && control(c))) {
      auto byte = static_cast<unsigned char>(bytes.front());
      out += "\\x";
      out += hex[byte >> 4];
      out += hex[byte & 0xF];
    } else if (control(c) || unicode_blank(c)) {
      char code[16];
      auto [end, error] = std::to_chars(code, code + sizeof code, static_cast<std::uint32_t>(c), 16);
      out += "\\u{";
      if (error == std::errc()) out.append(code, end);
      out += '}';
    } else {
      out += bytes;
    }
  });
}

}  // namespace

std::string quoted(std::string_view text) {
  std::string out = "\"";
  std::string_view shown = text.substr(0, shown_bytes);
  append_escaped(out, shown);
  if (shown.size() < text.size()) out += "...";
  out += '"';
  return out;
}

namespace {

// The columns of an import file, found by their names in the header.
enum column { code_column, name_column, rate_column, quantity_column, column_count };
constexpr std::array<std::string_view, column_count> column_names = {"code", "name", "rate", "quantity"};

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Where each column is in a row, or the header's faults.
std::optional<std::array<std::size_t, column_count>> read_header(const csv_record& header, std::vector<csv_fault>& faults) {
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
      fault("column " + quoted(header.fields[i]) + " is not one of " + std::string(items_header));
      continue;
    }
    auto c = static_cast<std::size_t>(known - column_names.begin());
    if (seen[c]) fault("column " + quoted(name) + " appears twice");
    seen[c] = true;
    at[c] = i;
  }
  for (std::size_t c = 0; c < column_count; ++c)
    if (!seen[c]) fault("no column " + quoted(column_names[c]));
  if (!sound) return std::nullopt;
  return at;
}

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
    std::size_t faults_before = out.faults.size();
    std::string code = unguard(row.fields[(*at)[code_column]]);
    std::string name = unguard(row.fields[(*at)[name_column]]);
    const std::string& rate_field = row.fields[(*at)[rate_column]];
    const std::string& quantity_field = row.fields[(*at)[quantity_column]];
    if (auto why = code_fault(code)) {
      fault("code " + quoted(code) + ": " + *why);
    } else if (auto [seen, added] = first_line.try_emplace(code, row.line); !added) {
      fault("code " + quoted(code) + ": also on line " + std::to_string(seen->second));
    }
    if (auto why = name_fault(name)) fault("name " + quoted(name) + ": " + *why);
    rate_reading rate = read_rate(rate_field);
    if (!rate.rate) fault("rate " + quoted(rate_field) + ": " + rate.fault);
    quantity_reading quantity = read_quantity(quantity_field);
    if (!quantity.quantity) fault("quantity " + quoted(quantity_field) + ": " + quantity.fault);
    if (out.faults.size() != faults_before) continue;
    store::record item{};
    store::set_field(item.code, code);
    store::set_field(item.name, name);
    item.rate = *rate.rate;
    item.quantity = *quantity.quantity;
    out.items.push_back(item);
    out.lines.push_back(row.line);
  }
  std::stable_sort(out.faults.begin(), out.faults.end(),
                   [](const csv_fault& a, const csv_fault& b) { return a.line < b.line; });
  return out;
}

}  // namespace reports
