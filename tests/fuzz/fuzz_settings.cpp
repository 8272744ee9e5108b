// The cafe.conf parser over arbitrary text: it returns settings only with
// users whose names fit and whose hashes can verify a password, a manager among them.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <string_view>
#include <variant>
#include <vector>

#include "config/password.h"
#include "config/settings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  store::result<config::settings> parsed =
      config::parse_settings(std::string_view(reinterpret_cast<const char*>(data), size));
  if (const config::settings* s = parsed ? &*parsed : nullptr) {
    std::vector<config::user> users = config::users(*s);
    for (const config::user& u : users) {
      if (u.name.empty() || u.name.size() > config::max_user || !config::sound_hash(u.hash)) std::abort();
    }
    if (std::none_of(users.begin(), users.end(), [](const config::user& u) { return u.role == config::role::manager; }))
      std::abort();
  }
  return 0;
}
