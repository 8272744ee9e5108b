// The cafe.conf parser over arbitrary text: it returns settings only with a
// user name that fits and a hash that can verify a password.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <variant>

#include "config/password.h"
#include "config/settings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  store::result<config::settings> parsed =
      config::parse_settings(std::string_view(reinterpret_cast<const char*>(data), size));
  if (const config::settings* s = parsed ? &*parsed : nullptr) {
    if (s->expected_user.empty() || s->expected_user.size() > config::max_user) std::abort();
    if (!config::sound_hash(s->password_hash)) std::abort();
  }
  return 0;
}
