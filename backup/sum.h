#pragma once
// SHA-256 by libcrypto, for the sums of a backup's manifest, and the manifest's line of a file.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <openssl/evp.h>

#include "store/site.h"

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

// "NAME SIZE SHA256\n", a manifest's line for the file name in dir as it is on
// disk, read a piece at a time; nothing when it cannot be read.
std::optional<std::string> manifest_line(const store::site& s, const std::string& dir, const std::string& name);

}  // namespace backup
