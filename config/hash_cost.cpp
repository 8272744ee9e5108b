#include <crypt.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <optional>

#include "config/password.h"

namespace config {
namespace {

// Costs above these take more than a few hundred milliseconds at every login
// here (yescrypt 2^20: about 220 ms and 128 MiB; scrypt 2^19: about 200 ms;
// bcrypt 12: about 300 ms; 500,000 SHA-crypt rounds: 250 to 300 ms).
constexpr double max_yescrypt_work = 1 << 20;  // N * r * p * (1 + t)
constexpr double max_scrypt_work = 1 << 19;    // N * r * p
constexpr long max_bcrypt_cost = 12;
constexpr long max_sha_rounds = 500'000;

constexpr std::string_view crypt_digits = "./0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

bool crypt_alphabet(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '/'; }

int digit_value(char c) {
  size_t at = crypt_digits.find(c);
  return at == crypt_digits.npos ? -1 : static_cast<int>(at);
}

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

// One number of yescrypt's parameter field, taken off the front of s: its first
// digit says how many digits follow, each worth 6 bits more than the one after.
std::optional<std::uint64_t> yescrypt_number(std::string_view& s, std::uint64_t min) {
  int c = s.empty() ? -1 : digit_value(s.front());
  if (c < 0) return std::nullopt;
  s.remove_prefix(1);
  std::uint64_t value = min;
  int start = 0, end = 47, more = 0, bits = 0;
  while (c > end) {
    value += static_cast<std::uint64_t>(end + 1 - start) << bits;
    start = end + 1;
    end = start + (62 - end) / 2;
    ++more;
    bits += 6;
  }
  value += static_cast<std::uint64_t>(c - start) << bits;
  for (; more > 0; --more) {
    int d = s.empty() ? -1 : digit_value(s.front());
    if (d < 0) return std::nullopt;
    s.remove_prefix(1);
    bits -= 6;
    value += static_cast<std::uint64_t>(d) << bits;
  }
  return value;
}

// params: what follows "$y$" or "$gy$": flavour, log2 N, r, then optionally
// which of p, t, g and a ROM follow, and those.
hash_check yescrypt_cost(std::string_view params) {
  constexpr std::uint64_t rw_flavour = 2;  // below it the flavour is plain scrypt's
  auto flavour = yescrypt_number(params, 0);
  auto n_log2 = yescrypt_number(params, 1);
  auto r = yescrypt_number(params, 1);
  if (!flavour || !n_log2 || !r || *n_log2 > 63) return hash_check::not_a_hash;
  std::uint64_t p = 1, t = 0;
  if (!params.empty() && params.front() != '$') {
    auto have = yescrypt_number(params, 1);
    if (!have || *have > 3) return hash_check::not_a_hash;  // upgrades (g) and a ROM cannot be checked here
    auto p_read = (*have & 1) != 0 ? yescrypt_number(params, 2) : std::optional<std::uint64_t>(1);
    auto t_read = (*have & 2) != 0 ? yescrypt_number(params, 1) : std::optional<std::uint64_t>(0);
    if (!p_read || !t_read) return hash_check::not_a_hash;
    p = *p_read;
    t = *t_read;
  }
  if (params.empty() || params.front() != '$') return hash_check::not_a_hash;
  double work = static_cast<double>(std::uint64_t{1} << *n_log2) * static_cast<double>(*r) * static_cast<double>(p) *
                (1 + static_cast<double>(t));
  return work <= (*flavour < rw_flavour ? max_scrypt_work : max_yescrypt_work) ? hash_check::sound
                                                                                : hash_check::too_costly;
}

// params: what follows "$7$": log2 N in one digit, then r and p in five digits
// each, the lowest six bits first.
hash_check scrypt_cost(std::string_view params) {
  if (params.size() < 11) return hash_check::not_a_hash;
  int n_log2 = digit_value(params[0]);
  std::uint64_t r = 0, p = 0;
  for (int i = 0; i < 5; ++i) {
    int r_digit = digit_value(params[1 + i]);
    int p_digit = digit_value(params[6 + i]);
    if (r_digit < 0 || p_digit < 0) return hash_check::not_a_hash;
    r |= static_cast<std::uint64_t>(r_digit) << (6 * i);
    p |= static_cast<std::uint64_t>(p_digit) << (6 * i);
  }
  if (n_log2 < 1 || r == 0 || p == 0) return hash_check::not_a_hash;
  double work = static_cast<double>(std::uint64_t{1} << n_log2) * static_cast<double>(r) * static_cast<double>(p);
  return work <= max_scrypt_work ? hash_check::sound : hash_check::too_costly;
}

hash_check bcrypt_cost(std::string_view params) {
  return number_after(params, "") <= max_bcrypt_cost ? hash_check::sound : hash_check::too_costly;
}

hash_check sha_cost(std::string_view params) {
  return number_after(params, "rounds=") <= max_sha_rounds ? hash_check::sound : hash_check::too_costly;
}

// The methods taken, the length of the hash that ends each of their strings,
// and how their cost is read from the parameters after the prefix.
struct crypt_method {
  std::string_view prefix;
  size_t hash_length;
  hash_check (*cost)(std::string_view params);
};
constexpr crypt_method methods[] = {
    {"$y$", 43, yescrypt_cost}, {"$gy$", 43, yescrypt_cost}, {"$7$", 43, scrypt_cost},  {"$5$", 43, sha_cost},
    {"$6$", 86, sha_cost},      {"$2b$", 53, bcrypt_cost},   {"$2a$", 53, bcrypt_cost}, {"$2y$", 53, bcrypt_cost}};

}  // namespace

hash_check check_hash(std::string_view hash) {
  // Strings that are not a known method's setting would be taken as weak legacy
  // salts, and '*' or '!' mark a locked password.
  const crypt_method* method = nullptr;
  for (const auto& m : methods)
    if (hash.substr(0, m.prefix.size()) == m.prefix) method = &m;
  if (method == nullptr) return hash_check::not_a_hash;
  for (char c : hash)
    if (!crypt_alphabet(c) && c != '$' && c != '=' && c != ',') return hash_check::not_a_hash;
  if (crypt_checksalt(std::string(hash).c_str()) != CRYPT_SALT_OK) return hash_check::not_a_hash;
  // A bare setting, or a hash cut short or run on, could never match any password.
  std::string_view last = hash.substr(hash.rfind('$') + 1);
  if (last.size() != method->hash_length || !std::all_of(last.begin(), last.end(), crypt_alphabet))
    return hash_check::not_a_hash;
  return method->cost(hash.substr(method->prefix.size()));
}

bool sound_hash(const std::string& hash) { return check_hash(hash) == hash_check::sound; }

}  // namespace config
