/*
 * Decides whether an item's code, name, station and full name can be accepted, giving nothing for
 * a good value and a short reason for a refused one. Each check tests for an empty value first and
 * stops at its first failure, so a value with several faults is reported with one. Codes and full
 * names must pass the cell rule, while names and stations are checked as plain bytes.
 */
#include "text/fields.h"

#include "text/cells.h"
#include "text/utf8.h"

namespace text {

bool white_space(char32_t c) {
  return c == ' ' || (c >= '\t' && c <= '\r') || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
         c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

bool is_word(std::string_view text) {
  if (!shown_as_is(text)) return false;
  while (!text.empty()) {
    char32_t c = 0;
    // shown_as_is has already refused malformed text, so decode steps over whole characters here.
    std::size_t length = decode(text, c);
    if (white_space(c)) return false;
    text.remove_prefix(length);
  }
  return true;
}

std::optional<std::string> code_fault(std::string_view code) {
  if (code.empty()) return "empty";
  if (code.size() > max_code) return "longer than 4 bytes";
  if (!is_word(code)) return "not printable text without white space";
  return std::nullopt;
}

std::optional<std::string> name_fault(std::string_view name) {
  if (name.empty()) return "empty";
  if (name.size() > max_name) return "longer than 14 bytes";
  if (name.find('\0') != std::string_view::npos) return "holds a NUL byte";
  return std::nullopt;
}

std::optional<std::string> station_fault(std::string_view station) {
  if (station.empty()) return "empty";
  if (station.size() > max_station) return "longer than 12 letters";
  for (char c : station)
    if (c < 'a' || c > 'z') return "not all of a-z";
  return std::nullopt;
}

std::optional<std::string> full_name_fault(std::string_view full_name) {
  if (full_name.empty()) return "empty";
  if (!shown_as_is(full_name)) return "not printable UTF-8 text";
  if (cells(full_name) > max_full_name) return "wider than 40 cells";
  return std::nullopt;
}

}  // namespace text
