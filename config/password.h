#pragma once
// The login's password: whether a crypt(3) hash is one to keep, checking a
// password against it, making a new one.
#include <string>
#include <string_view>

namespace config {

enum class hash_check { sound, not_a_hash, too_costly };
// Whether hash is a crypt(3) hash that can verify a password in well under a
// second; decided from its text alone, without hashing.
hash_check check_hash(std::string_view hash);
bool sound_hash(const std::string& hash);
// Compares in constant time; the scratch space is wiped before it is freed.
bool password_matches(const char* password, const std::string& hash);
// A fresh yescrypt hash of password; empty when crypt cannot make one.
std::string hash_password(const std::string& password);

}  // namespace config
