#include "backup/sum.h"

namespace backup {

sha256::sha256()
    : ctx_(EVP_MD_CTX_new(), &EVP_MD_CTX_free),
      ok_(ctx_ && EVP_DigestInit_ex(ctx_.get(), EVP_sha256(), nullptr) == 1) {}

void sha256::add(std::string_view bytes) {
  ok_ = ok_ && EVP_DigestUpdate(ctx_.get(), bytes.data(), bytes.size()) == 1;
}

std::optional<std::string> sha256::hex() {
  unsigned char sum[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  // A sum libcrypto could not make fails the backup rather than write a manifest that lies.
  if (!ok_ || EVP_DigestFinal_ex(ctx_.get(), sum, &size) != 1) return std::nullopt;
  ok_ = false;
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < size; ++i) {
    out += digits[sum[i] >> 4];
    out += digits[sum[i] & 0xf];
  }
  return out;
}

}  // namespace backup
