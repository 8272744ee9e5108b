#pragma once
// What cafe-cbms's subcommands share: how they speak, the exit statuses, and
// the shop's link to the tax department's CBMS.
#include <string>

#include "ird/poster.h"
#include "store/site.h"
#include "tools/command_line.h"

namespace tools::cbms {

inline constexpr int exit_done = 0;
inline constexpr int exit_attention = 1;  // something held, late, or not taken by the department
inline constexpr int exit_usage = tools::exit_usage;  // and cafe.conf, cbms.secret or sales.db unusable

inline const std::string command = "cafe-cbms";

void say(const std::string& message);

struct context {
  store::site site;  // the working directory
  ird::poster to;    // its password read only by the subcommands that post
};

// Fills in c's password from cbms.secret, saying why when it cannot.
bool with_password(context& c);

using subcommand = tools::subcommand<context>;

}  // namespace tools::cbms
