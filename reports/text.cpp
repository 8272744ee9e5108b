/*
 * Turns stored bytes into printable text, fixed-width columns and CSV records. decode_utf8 is the
 * strict gate that shown runs over its input one sequence at a time. columns, cut, left and right
 * don't decode: they count the bytes that are not UTF-8 continuation bytes, so their counts hold
 * only for valid UTF-8, such as shown returns.
 */
#include "reports/text.h"

#include <cstdint>

namespace reports {
namespace {

constexpr std::string_view replacement = "\xEF\xBF\xBD";

// Whether a decoded code point may be printed as it is.
bool printable(char32_t c) {
  if (c < 0x20 || (c >= 0x7F && c < 0xA0)) return false;
  if (c == 0xAD || (c >= 0x200B && c <= 0x200F) || (c >= 0x2028 && c <= 0x202E) ||
      (c >= 0x2060 && c <= 0x206F) || c == 0xFEFF)
    return false;
  return !(c >= 0xD800 && c <= 0xDFFF) && c <= 0x10FFFF;
}

}  // namespace

std::size_t decode_utf8(std::string_view bytes, char32_t& c) {
  if (bytes.empty()) return 0;
  auto b = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  unsigned char first = b(0);
  std::size_t length = first < 0x80 ? 1 : (first >> 5) == 0x6 ? 2 : (first >> 4) == 0xE ? 3 : (first >> 3) == 0x1E ? 4 : 0;
  if (length == 0 || length > bytes.size()) return 0;
  // Keeps the lead byte's payload bits: E0 A4 95 starts at 0, then grows to 0x24 and 0x915. c is
  // written before the checks end, so it means nothing when 0 is returned.
  c = length == 1 ? first : first & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    if ((b(i) & 0xC0) != 0x80) return 0;
    c = (c << 6) | (b(i) & 0x3F);
  }
  // Overlong forms, surrogates and what lies past Unicode are not text.
  static constexpr char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
  // C0 AF would decode to 0x2F in two bytes, below least[2] = 0x80, so it is refused.
  if (c < least[length] || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) return 0;
  return length;
}

std::string shown(std::string_view bytes) {
  std::string out;
  while (!bytes.empty()) {
    char32_t c = 0;
    std::size_t length = decode_utf8(bytes, c);
    if (length == 0 || !printable(c)) {
      out += replacement;
      // An invalid byte is dropped alone, so decoding resumes at the very next byte and the loop
      // always advances.
      bytes.remove_prefix(length == 0 ? 1 : length);
      continue;
    }
    out += bytes.substr(0, length);
    bytes.remove_prefix(length);
  }
  return out;
}

int columns(std::string_view text) {
  int n = 0;
  for (char ch : text)
    if ((static_cast<unsigned char>(ch) & 0xC0) != 0x80) ++n;
  return n;
}

std::string cut(std::string_view text, int width) {
  std::size_t end = 0;
  int n = 0;
  for (; end < text.size(); ++end) {
    // Stops at the lead byte of character width + 1, so the last kept character keeps its
    // continuation bytes.
    if ((static_cast<unsigned char>(text[end]) & 0xC0) != 0x80 && n++ == width) break;
  }
  return std::string(text.substr(0, end));
}

std::string left(std::string_view text, int width) {
  int n = columns(text);
  // Text wider than width comes back whole, which shifts later columns unless it was cut first.
  return std::string(text) + std::string(static_cast<std::size_t>(n < width ? width - n : 0), ' ');
}

std::string right(std::string_view text, int width) {
  int n = columns(text);
  return std::string(static_cast<std::size_t>(n < width ? width - n : 0), ' ') + std::string(text);
}

std::string csv_field(std::string_view text) {
  bool quote = text.find_first_of(",\"\r\n") != std::string_view::npos ||
               (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.back() == ' ' || text.back() == '\t'));
  if (!quote) return std::string(text);
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

std::string csv_row(const std::vector<std::string>& fields) {
  std::string out;
  for (std::size_t i = 0; i < fields.size(); ++i) out += (i > 0 ? "," : "") + csv_field(fields[i]);
  return out + "\r\n";
}

}  // namespace reports
