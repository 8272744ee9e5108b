#include "exchange/items_csv.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <memory>
#include <system_error>

#include "text/code_table.h"
#include "text/cells.h"
#include "text/csv.h"
#include "text/fields.h"

namespace exchange {

namespace {

bool blank(char c) { return c == ' ' || c == '\t'; }

std::string_view trim_blanks(std::string_view text) {
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

// Longest value a message shows; the rest is cut.

}  // namespace

std::string rate_text(float rate) {
  std::array<char, 64> text{};
  auto [end, error] = std::to_chars(text.data(), text.data() + text.size(), rate);
  return error == std::errc() ? std::string(text.data(), end) : std::string();
}

std::string items_csv(const std::vector<store::record>& records, csv_bytes bytes, const std::vector<item_paper>& paper) {
  auto cell = [bytes](std::string_view field) {
    return text::csv_cell(bytes == csv_bytes::escaped ? text::escaped(field) : std::string(field));
  };
  const bool with_paper = !paper.empty();
  std::string out(items_header);
  if (with_paper) out += paper_header;
  out += '\n';
  for (std::size_t i = 0; i < records.size(); ++i) {
    const store::record& r = records[i];
    out += cell(store::code_of(r));
    out += ',';
    out += cell(store::name_of(r));
    out += ',';
    out += rate_text(r.rate);
    out += ',';
    out += std::to_string(r.quantity);
    if (with_paper) {
      out += ',';
      out += cell(paper[i].station);
      out += ',';
      out += cell(paper[i].full_name);
    }
    out += '\n';
  }
  return out;
}

struct csv_reader::state {
  std::function<bool(csv_record&)> row_done;
  std::function<bool(csv_fault)> fault_found;
  std::size_t bom_seen = 0;   // bytes of a byte order mark matched so far at the start
  bool past_start = false;    // the start is decided: a BOM was skipped, or there was none
  csv_record row{1, {}};
  std::string field;
  bool started = false;       // the row has a byte other than its line end
  bool quoted = false;        // the field began with a quote
  bool in_quotes = false;     // inside it, before its closing quote
  bool quote_seen = false;    // a quote inside quotes: an escaped one, or the closing one
  bool after_cr = false;      // the last byte was a CR, whose LF is part of the same line end
  bool faulty = false;
  bool stopped = false;       // a callback asked for no more
  std::int64_t line = 1;

  void fault(const char* what) {
    if (!faulty && !fault_found({row.line, what})) stopped = true;
    faulty = true;
  }
  void add(char c) {
    if (field.size() < longest_field) field += c;
    else fault("a field longer than 1024 bytes");
  }
  void end_field() {
    if (row.fields.size() < most_fields) row.fields.push_back(std::move(field));
    else fault("more than 64 fields");
    field.clear();
    quoted = false;
  }
  void end_row() {
    end_field();
    if (!faulty && !row_done(row)) stopped = true;
    // The fields' room is kept for the next row.
    row.line = line;
    row.fields.clear();
    started = faulty = false;
  }
  // How many bytes from the start of text only join the field being read, as
  // take() would add them one at a time: inside quotes all but a quote or a
  // line end, outside all but those and a comma.
  std::size_t plain_run(std::string_view text) const {
    if (quote_seen || (quoted && !in_quotes)) return 0;
    std::size_t n = 0;
    if (in_quotes) {
      while (n < text.size() && text[n] != '"' && text[n] != '\n' && text[n] != '\r') ++n;
    } else {
      while (n < text.size() && text[n] != '"' && text[n] != ',' && text[n] != '\n' && text[n] != '\r') ++n;
    }
    return n;
  }
  void add_run(std::string_view run) {
    after_cr = false;
    started = true;
    std::size_t room = longest_field - std::min(field.size(), longest_field);
    field.append(run.substr(0, room));
    if (run.size() > room) fault("a field longer than 1024 bytes");
  }
  void take(char c) {
    bool cr_lf = after_cr && c == '\n';
    after_cr = c == '\r';
    if (in_quotes) {
      if (quote_seen) {
        quote_seen = false;
        if (c == '"') {
          add('"');
          return;
        }
        in_quotes = false;  // that quote closed the field; this byte is outside it
      } else {
        if (c == '"') {
          quote_seen = true;
        } else {
          add(c);
          if ((c == '\n' && !cr_lf) || c == '\r') ++line;
        }
        return;
      }
    }
    if (cr_lf) return;
    if (c == '\n' || c == '\r') {
      ++line;
      if (started) end_row();
      row.line = line;
      return;
    }
    started = true;
    if (c == ',') {
      end_field();
    } else if (c == '"' && field.empty() && !quoted) {
      quoted = in_quotes = true;
    } else {
      if (quoted) fault("text after a closing quote");
      else if (c == '"') fault("a quote inside a field that is not quoted");
      add(c);
    }
  }
};

csv_reader::csv_reader(std::function<bool(csv_record&)> row, std::function<bool(csv_fault)> fault)
    : s_(std::make_unique<state>()) {
  s_->row_done = std::move(row);
  s_->fault_found = std::move(fault);
}

csv_reader::~csv_reader() = default;

bool csv_reader::feed(std::string_view piece) {
  constexpr std::string_view bom = "\xEF\xBB\xBF";
  state& s = *s_;
  while (!s.past_start && !piece.empty()) {
    if (piece.front() != bom[s.bom_seen]) {
      // Not a BOM after all: what matched of it is text.
      s.past_start = true;
      for (std::size_t i = 0; i < s.bom_seen; ++i) s.take(bom[i]);
      break;
    }
    piece.remove_prefix(1);
    s.past_start = ++s.bom_seen == bom.size();
  }
  // Runs of plain bytes a field at a time, the rest byte by byte.
  while (!piece.empty() && !s.stopped) {
    std::size_t run = s.plain_run(piece);
    if (run == 0) {
      s.take(piece.front());
      run = 1;
    } else {
      s.add_run(piece.substr(0, run));
    }
    piece.remove_prefix(run);
  }
  return !s.stopped;
}

void csv_reader::finish() {
  state& s = *s_;
  if (s.stopped) return;
  if (!s.past_start) {
    s.past_start = true;
    for (std::size_t i = 0; i < s.bom_seen; ++i) s.take("\xEF\xBB\xBF"[i]);
  }
  if (s.quote_seen) s.in_quotes = s.quote_seen = false;
  if (s.in_quotes) s.fault("a quoted field never ends");
  else if (s.started) s.end_row();
}

csv_table read_csv(std::string_view text) {
  csv_table table;
  csv_reader reader(
      [&](csv_record& row) {
        table.rows.push_back(std::move(row));
        return true;
      },
      [&](csv_fault f) {
        table.faults.push_back(std::move(f));
        return true;
      });
  reader.feed(text);
  reader.finish();
  return table;
}

text::number rate_cents(std::string_view field) { return text::cents_amount(trim_blanks(field), store::max_rate_cents); }

text::number quantity(std::string_view field) {
  return text::whole_number(trim_blanks(field), store::min_quantity, store::max_quantity);
}

namespace {

// The columns of an import file, found by their names in the header.
enum column { code_column, name_column, rate_column, quantity_column, station_column, full_name_column, column_count };
constexpr std::array<std::string_view, column_count> column_names = {"code",     "name",    "rate",
                                                                     "quantity", "station", "full_name"};
// The columns every file has; the others are optional.
constexpr std::size_t required_columns = station_column;

// Where each column is in a row, and how many fields a row has.
struct header_places {
  std::array<std::size_t, column_count> at{};
  std::array<bool, column_count> seen{};
  std::size_t fields = 0;
};

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Where each column is in a row, or the header's faults.
std::optional<header_places> read_header(const csv_record& header, std::vector<csv_fault>& faults) {
  header_places places;
  places.fields = header.fields.size();
  auto& at = places.at;
  auto& seen = places.seen;
  bool sound = true;
  auto fault = [&](std::string what) {
    faults.push_back({header.line, std::move(what)});
    sound = false;
  };
  for (std::size_t i = 0; i < header.fields.size(); ++i) {
    std::string name = lower(trim_blanks(header.fields[i]));
    auto known = std::find(column_names.begin(), column_names.end(), name);
    if (known == column_names.end()) {
      fault("column " + text::quoted(header.fields[i]) + " is not one of " + std::string(items_header) +
            std::string(paper_header));
      continue;
    }
    auto c = static_cast<std::size_t>(known - column_names.begin());
    if (seen[c]) fault("column " + text::quoted(name) + " appears twice");
    seen[c] = true;
    at[c] = i;
  }
  for (std::size_t c = 0; c < required_columns; ++c)
    if (!seen[c]) fault("no column " + text::quoted(column_names[c]));
  if (!sound) return std::nullopt;
  return places;
}

bool empty_row(const csv_record& row) {
  return std::all_of(row.fields.begin(), row.fields.end(), [](const std::string& f) { return f.empty(); });
}

}  // namespace

struct items_reader::state {
  item_rows out;
  std::optional<header_places> at;
  bool first = true;           // nothing read yet: the first record is the header
  bool header_broken = false;  // a fault in the first record leaves no header to read the rows by
  // The line of each code's row, to say where a repeated one was first.
  text::code_table first_line;
  std::optional<csv_reader> csv;

  // False once there is a fault more than most_faults: the rest is not read.
  bool fault(std::int64_t line, std::string what) {
    if (out.faults.size() == most_faults) {
      out.more = true;
      return false;
    }
    out.faults.push_back({line, std::move(what)});
    return true;
  }
  bool take(const csv_record& row) {
    if (first) {
      first = false;
      std::vector<csv_fault> faults;
      at = read_header(row, faults);
      if (at) {
        out.station = at->seen[station_column];
        out.full_name = at->seen[full_name_column];
      }
      for (csv_fault& f : faults)
        if (!fault(f.line, std::move(f.what))) return false;
      return true;
    }
    if (!at || empty_row(row)) return true;
    auto bad = [&](std::string what) { return fault(row.line, std::move(what)); };
    if (row.fields.size() != at->fields)
      return bad(std::to_string(row.fields.size()) + (row.fields.size() == 1 ? " field" : " fields") + ", expected " +
                 std::to_string(at->fields));
    std::size_t faults_before = out.faults.size();
    auto field = [&](column c) -> const std::string& { return row.fields[at->at[c]]; };
    std::string code = text::unguard(field(code_column));
    std::string name = text::unguard(field(name_column));
    const std::string& rate_field = field(rate_column);
    const std::string& quantity_field = field(quantity_column);
    item_paper paper;
    if (out.station) paper.station = text::unguard(field(station_column));
    if (out.full_name) paper.full_name = text::unguard(field(full_name_column));
    bool going = true;
    if (auto why = text::code_fault(code)) {
      going = bad("code " + text::quoted(code) + ": " + *why);
    } else if (auto [seen, added] = first_line.try_emplace(code, row.line); !added) {
      going = bad("code " + text::quoted(code) + ": also on line " + std::to_string(seen));
    }
    if (auto why = text::name_fault(name); why && going) going = bad("name " + text::quoted(name) + ": " + *why);
    text::number cents = rate_cents(rate_field);
    if (!cents.value && going) going = bad("rate " + text::quoted(rate_field) + ": " + cents.fault);
    text::number count = quantity(quantity_field);
    if (!count.value && going) going = bad("quantity " + text::quoted(quantity_field) + ": " + count.fault);
    // An empty cell is none: the item's station or full name is cleared.
    if (auto why = paper.station.empty() ? std::nullopt : text::station_fault(paper.station); why && going)
      going = bad("station " + text::quoted(paper.station) + ": " + *why);
    if (auto why = paper.full_name.empty() ? std::nullopt : text::full_name_fault(paper.full_name); why && going)
      going = bad("full_name " + text::quoted(paper.full_name) + ": " + *why);
    if (out.faults.size() != faults_before || !going) return going;
    // Once a fault is found no item is needed: memory stays with the faults, whatever the file's size.
    if (!out.faults.empty()) return true;
    store::record item{};
    store::set_field(item.code, code);
    store::set_field(item.name, name);
    item.rate = store::rate_from_cents(*cents.value);
    item.quantity = static_cast<std::int32_t>(*count.value);
    out.items.push_back(item);
    out.lines.push_back(row.line);
    if (out.station || out.full_name) out.paper.push_back(std::move(paper));
    return true;
  }
};

items_reader::items_reader() : s_(std::make_unique<state>()) {
  state& s = *s_;
  s.csv.emplace(
      [&s](csv_record& row) { return s.header_broken || s.take(row); },
      [&s](csv_fault f) {
        s.header_broken = s.header_broken || s.first;
        s.first = false;
        return s.fault(f.line, std::move(f.what));
      });
}

items_reader::~items_reader() = default;

bool items_reader::feed(std::string_view piece) { return s_->csv->feed(piece); }

item_rows items_reader::finish() {
  state& s = *s_;
  s.csv->finish();
  if (s.first && !s.out.more) s.out.faults.push_back({1, "no header: the first line must be " + std::string(items_header)});
  if (!s.out.faults.empty()) {
    s.out.items.clear();
    s.out.lines.clear();
    s.out.paper.clear();
  }
  return std::move(s.out);
}

item_rows items_from_csv(std::string_view text) {
  items_reader reader;
  reader.feed(text);
  return reader.finish();
}

}  // namespace exchange
