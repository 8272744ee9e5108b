/*
 * Builds settings text in memory, then replaces the file in a separate step. Blank text gets the
 * fixed template; other text is walked line by line, swapping or dropping named settings and
 * copying the rest.
 */
#include "config/write.h"

#include <algorithm>

#include "config/lines.h"
#include "store/file.h"

namespace config {

std::string format_settings(const settings& s) {
  return "# Login for the cafe counter program; change it with cafe-passwd.\n"
         "user = " + s.expected_user + "\n"
         "password_hash = " + s.password_hash + "\n";
}

std::string with_login(std::string_view existing, const settings& s) {
  if (without_bom(existing).find_first_not_of(" \t\r\n") == existing.npos) return format_settings(s);
  return with_lines(existing, {{"user", s.expected_user}, {"password_hash", s.password_hash}});
}

std::string with_lines(std::string_view existing, const std::vector<setting_line>& lines) {
  existing = without_bom(existing);
  std::string out;
  std::vector<bool> written(lines.size(), false);
  while (!existing.empty()) {
    // Must come before next_line, which takes the line and its newline off existing.
    bool ended = existing.find('\n') != existing.npos;
    std::string_view line = next_line(existing);
    std::string_view end_of_line = !line.empty() && line.back() == '\r' ? "\r\n" : "\n";
    std::string_view trimmed = trim(line);
    auto name = comment_or_blank(trimmed) ? std::nullopt : name_of(trimmed);
    // A comment or blank line gives an empty optional, which equals no string, so it is copied.
    auto set = std::find_if(lines.begin(), lines.end(), [&](const setting_line& l) { return name == l.first; });
    if (set == lines.end()) {
      out.append(line);
      if (ended) out.append("\n");
      continue;
    }
    auto at = static_cast<std::size_t>(set - lines.begin());
    if (!written[at] && set->second) out.append(set->first).append(" = ").append(*set->second).append(end_of_line);
    // Set even when nothing was written: "user = a", "user = b" with user set to c leaves one
    // "user = c".
    written[at] = true;
  }
  // Keeps an added setting from joining an unended last line.
  if (!out.empty() && out.back() != '\n') out += '\n';
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (!written[i] && lines[i].second) out += lines[i].first + " = " + *lines[i].second + "\n";
  return out;
}

setting_line staff_line(const user& u) {
  return {std::string(staff_prefix) + u.name, std::string(role_text(u.role)) + " " + u.hash};
}

bool write_settings_file(const store::site& s, const std::string& text) {
  // The lambda passes write_at's result on to replace_file.
  return store::replace_file(s, s.path(settings_name),
                             [&](store::file& temp) { return temp.write_at(0, text.data(), text.size()); });
}

}  // namespace config
