#pragma once
// The one HTTP client that talks to the department: a JSON POST over HTTPS
// with the system's certificates, bounded in time and in what it reads.
#include <string>

#include "ird/reply.h"

namespace ird {

// One connection kept for the posts that follow, as the department's server allows.
class client {
 public:
  client();
  client(const client&) = delete;
  client& operator=(const client&) = delete;
  ~client();
  // Posts json to url: connecting waits at most 10 s, the whole reply 30 s, and
  // a body past max_body ends the exchange.
  reply post(const std::string& url, const std::string& json);

 private:
  void* handle_;
};

}  // namespace ird
