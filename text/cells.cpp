#include "text/cells.h"

#include <langinfo.h>

#include <algorithm>
#include <charconv>
#include <clocale>
#include <cstdint>
#include <cwchar>

#include "text/fields.h"
#include "text/utf8.h"

namespace text {
namespace {

struct range {
  char32_t first;
  char32_t last;
};

// Every format character (category Cf): the bidi controls, joiners and the
// like, which a terminal would act on or draw as nothing.
constexpr range format_characters[] = {
    {0x00AD, 0x00AD},   {0x0600, 0x0605},   {0x061C, 0x061C},   {0x06DD, 0x06DD},   {0x070F, 0x070F},
    {0x0890, 0x0891},   {0x08E2, 0x08E2},   {0x180E, 0x180E},   {0x200B, 0x200F},   {0x202A, 0x202E},
    {0x2060, 0x2064},   {0x2066, 0x206F},   {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD},
    {0x110CD, 0x110CD}, {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0001, 0xE0001},
    {0xE0020, 0xE007F},
};

// The line and paragraph separators, and private use: what they look like is anybody's guess.
constexpr range never_drawn[] = {{0x2028, 0x2029}, {0xE000, 0xF8FF}, {0xF0000, 0xFFFFD}, {0x100000, 0x10FFFD}};

template <std::size_t n>
bool in(const range (&ranges)[n], char32_t c) {
  for (const range& r : ranges)
    if (c >= r.first && c <= r.last) return true;
  return false;
}

bool never_shown(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c < 0xA0) || in(format_characters, c) || in(never_drawn, c);
}

// Text every character of which is shown as it is, in one cell: the rule's answer without asking it.
bool printable_ascii(std::string_view bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
}

// One character of text as the rule takes it: its bytes, what it shows as and
// in how many cells, a mark with nothing before it being shown as replacement.
struct shown_char {
  std::string_view bytes;
  char32_t c = 0;
  bool well_formed = false;
  glyph g;
  bool as_is() const { return well_formed && g.c == c; }
};

template <typename each_char>
void for_each_char(std::string_view bytes, each_char each) {
  bool after_base = false;
  while (!bytes.empty()) {
    shown_char ch;
    std::size_t length = decode(bytes, ch.c);
    ch.bytes = bytes.substr(0, length);
    ch.well_formed = well_formed(length, ch.c);
    ch.g = ch.well_formed ? glyph_of(ch.c) : glyph{replacement, 1};
    if (ch.g.width == 0 && !after_base) ch.g = {replacement, 1};
    after_base = true;
    each(ch);
    bytes.remove_prefix(length);
  }
}

}  // namespace

glyph glyph_of(char32_t c) {
  // Printable ASCII is one cell in every locale: a report of a million rows need not ask wcwidth for each.
  if (c >= 0x20 && c < 0x7F) return {c, 1};
  if (never_shown(c)) return {replacement, 1};
  // Unassigned code points have no width.
  int width = wcwidth(static_cast<wchar_t>(c));
  if (width < 0 || width > 2) return {replacement, 1};
  return {c, width};
}

void use_utf8_locale() {
  if (std::setlocale(LC_CTYPE, "") == nullptr || std::string_view(nl_langinfo(CODESET)) != "UTF-8")
    std::setlocale(LC_CTYPE, "C.UTF-8");
}

std::string shown(std::string_view bytes) {
  if (printable_ascii(bytes)) return std::string(bytes);
  std::string out;
  for_each_char(bytes, [&](const shown_char& ch) {
    if (ch.as_is()) out += ch.bytes;
    else out += replacement_bytes;
  });
  return out;
}

bool shown_as_is(std::string_view bytes) {
  bool as_is = true;
  for_each_char(bytes, [&](const shown_char& ch) { as_is = as_is && ch.as_is(); });
  return as_is;
}

int cells(std::string_view text) {
  if (printable_ascii(text)) return static_cast<int>(text.size());
  int n = 0;
  for_each_char(text, [&](const shown_char& ch) { n += ch.g.width; });
  return n;
}

std::string cut(std::string_view text, int width) {
  std::size_t end = 0;
  int n = 0;
  bool full = false;
  for_each_char(text, [&](const shown_char& ch) {
    full = full || n + ch.g.width > width;
    if (full) return;
    n += ch.g.width;
    end += ch.bytes.size();
  });
  return std::string(text.substr(0, end));
}

std::string left(std::string_view text, int width) {
  int n = cells(text);
  return std::string(text) + std::string(static_cast<std::size_t>(n < width ? width - n : 0), ' ');
}

std::string right(std::string_view text, int width) {
  int n = cells(text);
  return std::string(static_cast<std::size_t>(n < width ? width - n : 0), ' ') + std::string(text);
}

std::string left_column(std::string_view text, int width) { return left(text, std::max(width, cells(text) + 1)); }

std::string right_column(std::string_view text, int width) { return right(text, std::max(width, cells(text) + 1)); }

std::string escaped(std::string_view bytes) {
  constexpr std::string_view hex = "0123456789abcdef";
  std::string out;
  for_each_char(bytes, [&](const shown_char& ch) {
    if (ch.c == '\\') {
      out += "\\\\";
    } else if (ch.c == '\n') {
      out += "\\n";
    } else if (ch.c == '\r') {
      out += "\\r";
    } else if (ch.c == '\t') {
      out += "\\t";
    } else if (!ch.well_formed || ch.c < 0x20 || ch.c == 0x7F) {
      auto byte = static_cast<unsigned char>(ch.bytes.front());
      out += "\\x";
      out += hex[byte >> 4];
      out += hex[byte & 0xF];
    } else if (!ch.as_is() || (ch.c != ' ' && white_space(ch.c))) {
      char code[16];
      auto [end, error] = std::to_chars(code, code + sizeof code, static_cast<std::uint32_t>(ch.c), 16);
      out += "\\u{";
      if (error == std::errc()) out.append(code, end);
      out += '}';
    } else {
      out += ch.bytes;
    }
  });
  return out;
}

std::string quoted(std::string_view value, std::size_t shown_bytes) {
  std::string out = "\"";
  std::string_view shown = value.substr(0, shown_bytes);
  for (char c : escaped(shown)) {
    if (c == '"') out += '\\';
    out += c;
  }
  if (shown.size() < value.size()) out += "...";
  out += '"';
  return out;
}

}  // namespace text
