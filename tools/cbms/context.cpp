/*
 * Gives the subcommands their shared voice and loads the CBMS password into the context; the user
 * name is checked first, and a failure leaves c as it was.
 */
#include "tools/cbms/context.h"

#include "config/private_file.h"
#include "config/settings.h"

namespace tools::cbms {

void say(const std::string& message) { tools::say(command, message); }

bool with_password(context& c) {
  if (c.to.who.user.empty()) {
    say("cbms_user is not set in " + config::settings_name + ": the CBMS user name is needed to post");
    return false;
  }
  store::result<std::string> secret = config::read_cbms_secret(c.site);
  if (!secret) {
    say(secret.message);
    return false;
  }
  c.to.who.password = *secret;
  return true;
}

}  // namespace tools::cbms
