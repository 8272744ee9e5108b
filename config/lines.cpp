/*
 * Cuts settings text into lines and names without copying: the results are views into the caller's
 * text, which must outlive them.
 */
#include "config/lines.h"

namespace config {
namespace {

constexpr std::string_view spaces = " \t\r";
constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";

}  // namespace

std::string_view trim(std::string_view s) {
  size_t first = s.find_first_not_of(spaces);
  if (first == s.npos) return {};
  size_t last = s.find_last_not_of(spaces);
  return s.substr(first, last - first + 1);
}

std::string_view without_bom(std::string_view text) {
  if (text.substr(0, byte_order_mark.size()) == byte_order_mark) text.remove_prefix(byte_order_mark.size());
  return text;
}

std::string_view next_line(std::string_view& text) {
  size_t end = text.find('\n');
  std::string_view line = text.substr(0, end);
  // A last line without '\n' takes all that is left. There npos + 1 would wrap to 0 and remove
  // nothing, and a loop until text is empty would never end.
  text.remove_prefix(end == text.npos ? text.size() : end + 1);
  return line;
}

bool comment_or_blank(std::string_view trimmed) { return trimmed.empty() || trimmed.front() == '#'; }

std::optional<std::string_view> name_of(std::string_view trimmed) {
  size_t eq = trimmed.find('=');
  if (eq == trimmed.npos) return std::nullopt;
  return trim(trimmed.substr(0, eq));
}

}  // namespace config
