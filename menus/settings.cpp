/*
 * Reads, checks and writes a settings text of "name = value" lines, and tests a password against
 * the stored hash. load_settings reads the file and hands its text to parse_settings, which passes
 * each value through sound_user or sound_hash before keeping it; either returns the settings or a
 * message saying what is wrong. What format_settings writes from such checked values reads back
 * through the same parser.
 */
#include "menus/settings.h"

#include <crypt.h>
#include <string.h>

#include <cctype>
#include <fstream>
#include <memory>
#include <sstream>

namespace menus {
namespace {

// Lines are split at '\n' alone, so '\r' counts as a space here to let CRLF files parse.
constexpr std::string_view spaces = " \t\r";

std::string_view trim(std::string_view s) {
  size_t first = s.find_first_not_of(spaces);
  // substr would throw on a start of npos, so a blank string has to leave here.
  if (first == s.npos) return {};
  size_t last = s.find_last_not_of(spaces);
  return s.substr(first, last - first + 1);
}

std::string at_line(int line, const std::string& what) {
  return "line " + std::to_string(line) + ": " + what;
}

// The libxcrypt scratch area, wiped when done with.
struct crypt_scratch {
  // make_unique zeroes the struct, which crypt_rn needs before its first use of it.
  crypt_scratch() : data(std::make_unique<crypt_data>()) {}
  // Runs before the member frees the memory; a plain memset here could be optimised away.
  ~crypt_scratch() { explicit_bzero(data.get(), sizeof *data); }
  std::unique_ptr<crypt_data> data;
};

}  // namespace

std::variant<settings, std::string> parse_settings(std::string_view text) {
  settings out;
  bool have_user = false;
  bool have_hash = false;
  int line_number = 0;
  while (!text.empty()) {
    // Counted before blank lines and comments are skipped, so messages give the line's true place
    // in the file.
    ++line_number;
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == text.npos ? text.size() : end + 1);
    line = trim(line);
    if (line.empty() || line.front() == '#') continue;
    // Splits at the first '=' only, as a hash may contain more of them.
    size_t eq = line.find('=');
    if (eq == line.npos) return at_line(line_number, "expected 'name = value'");
    std::string_view key = trim(line.substr(0, eq));
    std::string_view value = trim(line.substr(eq + 1));
    if (key == "user") {
      if (have_user) return at_line(line_number, "user is set twice");
      if (!sound_user(value))
        return at_line(line_number, "user must be one word of at most 32 bytes");
      out.expected_user = value;
      have_user = true;
    } else if (key == "password_hash") {
      if (have_hash) return at_line(line_number, "password_hash is set twice");
      if (!sound_hash(std::string(value)))
        return at_line(line_number, "password_hash is not a crypt(3) hash (make one with cafe-passwd)");
      out.password_hash = value;
      have_hash = true;
    } else {
      return at_line(line_number, "unknown setting '" + std::string(key) + "'");
    }
  }
  if (!have_user) return std::string("user is not set");
  if (!have_hash) return std::string("password_hash is not set");
  return out;
}

std::variant<settings, std::string> load_settings(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return path + ": cannot be read";
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return path + ": cannot be read";
  // An empty file gets as far as the parser and fails there as "user is not set".
  auto parsed = parse_settings(text.str());
  if (auto* error = std::get_if<std::string>(&parsed)) return path + ": " + *error;
  return parsed;
}

bool sound_user(std::string_view name) {
  if (name.empty() || name.size() > max_user) return false;
  for (char c : name) {
    auto u = static_cast<unsigned char>(c);
    // Refuses control characters, space and DEL. Without the unsigned cast, bytes from 0x80 up
    // would be negative where char is signed, and UTF-8 names would be refused.
    if (u <= 0x20 || u == 0x7F) return false;
  }
  return true;
}

bool sound_hash(const std::string& hash) {
  // Strings that are not a known method's setting would be taken as weak legacy
  // salts, and '*' or '!' mark a locked password.
  if (hash.empty() || hash.front() != '$') return false;
  for (char c : hash) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && std::string_view("./$=,").find(c) == std::string_view::npos)
      return false;
  }
  if (crypt_checksalt(hash.c_str()) != CRYPT_SALT_OK) return false;
  // A whole hash hashes again to one of its own shape; a bare setting or a cut
  // hash does not, and could never match any password.
  size_t setting = hash.rfind('$');
  crypt_scratch scratch;
  const char* again = crypt_rn("", hash.c_str(), scratch.data.get(), sizeof *scratch.data);
  return again != nullptr && again[0] != '*' && setting + 1 < hash.size() && strlen(again) == hash.size() &&
         hash.compare(0, setting + 1, again, setting + 1) == 0;
}

// The stored hash doubles as the setting, so the password is hashed with the same method and salt.
bool password_matches(const char* password, const std::string& hash) {
  crypt_scratch scratch;
  const char* result = crypt_rn(password, hash.c_str(), scratch.data.get(), sizeof *scratch.data);
  if (result == nullptr || result[0] == '*') return false;
  size_t length = strlen(result);
  // Differences are gathered over the whole length instead of stopping at the first, so the time
  // taken does not tell how many leading characters matched.
  unsigned char differ = length != hash.size() ? 1 : 0;
  for (size_t i = 0; i < length && i < hash.size(); ++i)
    differ |= static_cast<unsigned char>(result[i] ^ hash[i]);
  return differ == 0;
}

// Values are written without escaping, so they must have passed sound_user and sound_hash: a
// newline in one would start another setting line.
std::string format_settings(const settings& s) {
  return "# Login for the cafe counter program; change it with cafe-passwd.\n"
         "user = " + s.expected_user + "\n"
         "password_hash = " + s.password_hash + "\n";
}

}  // namespace menus
