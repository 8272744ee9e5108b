#pragma once
// Who a command run from the shell acts as, so that what it records names the
// cafe's user rather than the Unix account.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/staff.h"

namespace tools {

enum class needs { any_user, manager };

struct acting {
  std::optional<config::user> who;  // nothing when refused
  int status = 0;                   // the exit status when refused
  std::string why;                  // what to say when refused
};

// With one user, that user without asking; with more, the one name gives
// (--user), once their password is given and their role is enough for task
// ("a close"); with none (no cafe.conf), the Unix account, as before there were users.
acting act_as(const std::vector<config::user>& users, const std::optional<std::string>& name, needs need,
              std::string_view task);

}  // namespace tools
