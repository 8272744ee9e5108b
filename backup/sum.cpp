/*
 * Makes SHA-256 sums and the manifest lines built on them. A failure at any step is remembered in
 * ok_ and comes out once, as an empty result from hex, so callers of add need not check it.
 */
#include "backup/sum.h"

#include <cstdint>

#include "store/file.h"

namespace backup {

// ctx_ is declared before ok_ and so is made first; ok_ relies on that.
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
  // The context is finished: a later add does nothing and a second hex gives nothing.
  ok_ = false;
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < size; ++i) {
    // High half first: the byte 0xaf becomes "af".
    out += digits[sum[i] >> 4];
    out += digits[sum[i] & 0xf];
  }
  return out;
}

std::optional<std::string> manifest_line(const store::site& s, const std::string& dir, const std::string& name) {
  std::optional<store::file> f = store::file::open(s, dir + "/" + name, store::file::access::read);
  if (!f) return std::nullopt;
  sha256 sum;
  std::string piece(1 << 16, '\0');
  std::int64_t size = 0;
  for (;;) {
    // size is both the offset of the next read and the total so far, so a short read loses
    // nothing.
    long long got = f->read_at(size, piece.data(), piece.size());
    if (got < 0) return std::nullopt;
    if (got == 0) break;
    sum.add(std::string_view(piece.data(), static_cast<std::size_t>(got)));
    size += got;
  }
  std::optional<std::string> hex = sum.hex();
  if (!hex) return std::nullopt;
  return name + " " + std::to_string(size) + " " + *hex + "\n";
}

}  // namespace backup
