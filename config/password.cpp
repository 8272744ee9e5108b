/*
 * Checks a password by hashing it again with the stored hash as the setting, and makes new hashes
 * with a fresh salt.
 */
#include <crypt.h>
#include <string.h>

#include <memory>

#include "config/password.h"

namespace config {
namespace {

// The libxcrypt scratch area, wiped when done with.
struct crypt_scratch {
  crypt_scratch() : data(std::make_unique<crypt_data>()) {}
  ~crypt_scratch() { explicit_bzero(data.get(), sizeof *data); }
  std::unique_ptr<crypt_data> data;
};

}  // namespace

bool password_matches(const char* password, const std::string& hash) {
  crypt_scratch scratch;
  const char* result = crypt_rn(password, hash.c_str(), scratch.data.get(), sizeof *scratch.data);
  // crypt_rn reports failure by null, and a string starting with '*' is never a hash.
  if (result == nullptr || result[0] == '*') return false;
  size_t length = strlen(result);
  // Counted here because the loop ends at the shorter of the two, where a mere prefix would pass.
  unsigned char differ = length != hash.size() ? 1 : 0;
  for (size_t i = 0; i < length && i < hash.size(); ++i)
    differ |= static_cast<unsigned char>(result[i] ^ hash[i]);
  return differ == 0;
}

std::string hash_password(const std::string& password) {
  char setting[CRYPT_GENSALT_OUTPUT_SIZE];
  // With no salt bytes given, libxcrypt draws them from the system; cost 0 means its default.
  if (!crypt_gensalt_rn("$y$", 0, nullptr, 0, setting, sizeof setting)) return {};
  crypt_scratch scratch;
  const char* hashed = crypt_rn(password.c_str(), setting, scratch.data.get(), sizeof *scratch.data);
  return hashed && hashed[0] != '*' ? hashed : "";
}

}  // namespace config
