#pragma once
// SHA-256 by libcrypto, for the sums of a backup's manifest.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <openssl/evp.h>

namespace backup {

class sha256 {
 public:
  sha256();
  // Takes the next bytes; any number, in pieces of any size.
  void add(std::string_view bytes);
  // The sum of everything added, as 64 lower-case hex digits; nothing if libcrypto failed. The object is spent.
  std::optional<std::string> hex();

 private:
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx_;
  bool ok_;
};

}  // namespace backup
