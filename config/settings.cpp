#include "config/settings.h"

#include <crypt.h>
#include <string.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <memory>
#include <sstream>

namespace config {
namespace {

constexpr std::string_view spaces = " \t\r";

std::string_view trim(std::string_view s) {
  size_t first = s.find_first_not_of(spaces);
  if (first == s.npos) return {};
  size_t last = s.find_last_not_of(spaces);
  return s.substr(first, last - first + 1);
}

std::string at_line(int line, const std::string& what) {
  return "line " + std::to_string(line) + ": " + what;
}

// The libxcrypt scratch area, wiped when done with.
struct crypt_scratch {
  crypt_scratch() : data(std::make_unique<crypt_data>()) {}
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
    ++line_number;
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == text.npos ? text.size() : end + 1);
    line = trim(line);
    if (line.empty() || line.front() == '#') continue;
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
  auto parsed = parse_settings(text.str());
  if (auto* error = std::get_if<std::string>(&parsed)) return path + ": " + *error;
  return parsed;
}

bool sound_user(std::string_view name) {
  if (name.empty() || name.size() > max_user) return false;
  for (char c : name) {
    auto u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u == 0x7F) return false;
  }
  return true;
}

namespace {

// The methods taken, and the length of the hash that ends each of their strings.
struct crypt_method {
  std::string_view prefix;
  size_t hash_length;
};
constexpr crypt_method methods[] = {{"$y$", 43}, {"$gy$", 43}, {"$7$", 43},  {"$5$", 43},
                                    {"$6$", 86}, {"$2b$", 53}, {"$2a$", 53}, {"$2y$", 53}};

// Costs above these take long enough at every login to look like a hang.
constexpr long max_sha_rounds = 5'000'000;
constexpr long max_bcrypt_cost = 16;

bool crypt_alphabet(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '/'; }

// The number after text at the start of s (as in "rounds=N$"), or -1.
long number_after(std::string_view s, std::string_view text) {
  if (s.substr(0, text.size()) != text) return -1;
  s.remove_prefix(text.size());
  long n = 0;
  size_t digits = 0;
  while (digits < s.size() && digits < 10 && std::isdigit(static_cast<unsigned char>(s[digits])))
    n = n * 10 + (s[digits++] - '0');
  return digits == 0 ? -1 : n;
}

}  // namespace

bool sound_hash(const std::string& hash) {
  // Strings that are not a known method's setting would be taken as weak legacy
  // salts, and '*' or '!' mark a locked password.
  const crypt_method* method = nullptr;
  for (const auto& m : methods)
    if (std::string_view(hash).substr(0, m.prefix.size()) == m.prefix) method = &m;
  if (method == nullptr) return false;
  for (char c : hash)
    if (!crypt_alphabet(c) && c != '$' && c != '=' && c != ',') return false;
  if (crypt_checksalt(hash.c_str()) != CRYPT_SALT_OK) return false;
  // A bare setting, or a hash cut short or run on, could never match any password.
  std::string_view last = std::string_view(hash).substr(hash.rfind('$') + 1);
  if (last.size() != method->hash_length || !std::all_of(last.begin(), last.end(), crypt_alphabet)) return false;
  std::string_view rest = std::string_view(hash).substr(method->prefix.size());
  if (method->prefix[1] == '2') return number_after(rest, "") <= max_bcrypt_cost;
  return number_after(rest, "rounds=") <= max_sha_rounds;
}

bool password_matches(const char* password, const std::string& hash) {
  crypt_scratch scratch;
  const char* result = crypt_rn(password, hash.c_str(), scratch.data.get(), sizeof *scratch.data);
  if (result == nullptr || result[0] == '*') return false;
  size_t length = strlen(result);
  unsigned char differ = length != hash.size() ? 1 : 0;
  for (size_t i = 0; i < length && i < hash.size(); ++i)
    differ |= static_cast<unsigned char>(result[i] ^ hash[i]);
  return differ == 0;
}

std::string format_settings(const settings& s) {
  return "# Login for the cafe counter program; change it with cafe-passwd.\n"
         "user = " + s.expected_user + "\n"
         "password_hash = " + s.password_hash + "\n";
}

}  // namespace config
