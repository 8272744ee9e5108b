#include "config/write.h"

#include "config/lines.h"
#include "store/file.h"

namespace config {

std::string format_settings(const settings& s) {
  return "# Login for the cafe counter program; change it with cafe-passwd.\n"
         "user = " + s.expected_user + "\n"
         "password_hash = " + s.password_hash + "\n";
}

std::string with_login(std::string_view existing, const settings& s) {
  existing = without_bom(existing);
  if (existing.find_first_not_of(" \t\r\n") == existing.npos) return format_settings(s);
  std::string out;
  bool user_written = false;
  bool hash_written = false;
  while (!existing.empty()) {
    bool ended = existing.find('\n') != existing.npos;
    std::string_view line = next_line(existing);
    std::string_view end_of_line = !line.empty() && line.back() == '\r' ? "\r\n" : "\n";
    std::string_view trimmed = trim(line);
    auto name = comment_or_blank(trimmed) ? std::nullopt : name_of(trimmed);
    // A second user or password_hash line would make the file refused: only the first is kept.
    if (name == "user") {
      if (!user_written) out.append("user = ").append(s.expected_user).append(end_of_line);
      user_written = true;
    } else if (name == "password_hash") {
      if (!hash_written) out.append("password_hash = ").append(s.password_hash).append(end_of_line);
      hash_written = true;
    } else {
      out.append(line);
      if (ended) out.append("\n");
    }
  }
  if (!out.empty() && out.back() != '\n') out += '\n';
  if (!user_written) out += "user = " + s.expected_user + "\n";
  if (!hash_written) out += "password_hash = " + s.password_hash + "\n";
  return out;
}

bool write_settings_file(const store::site& s, const std::string& text) {
  return store::replace_file(s, s.path(settings_name),
                             [&](store::file& temp) { return temp.write_at(0, text.data(), text.size()); });
}

}  // namespace config
