#pragma once
// cafe-report serve: the owner's pages over HTTP, read-only, to whoever
// holds the key printed at the start.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "journal/journal.h"
#include "web/owner_pages.h"

namespace web {

// The pages' source for one request when it is not this outlet's sales.db:
// given the shop with the outlet asked for, fills in the outlets there are;
// not_found when the outlet asked for is none of them.
using source_opener = std::function<store::result<owner::source>(owner::shop& shop)>;

struct serve_options {
  std::string address = "127.0.0.1";
  int port = 8080;  // 0 takes a free one
  owner::shop shop;
  source_opener open;  // none: the working directory's sales.db
};

// Serves until SIGINT or SIGTERM, which end the process at once with status 0;
// returns (with the reason said on standard error) only when it cannot listen: status 2.
int serve(const serve_options& options);

}  // namespace web

namespace web {

// One answer, made from the request's method, target and Cookie header
// alone, so every rule of the server is one function: the key (from the
// query or the cookie) or 403, GET and HEAD or 405, a short target of known
// parameters or 400, then the page.
struct answer {
  int status = 200;
  std::string content_type = "text/html; charset=utf-8";
  std::string body;
  std::string set_cookie;  // the key's cookie, when the key came in the query
  std::string allow;       // for 405
};
// What the server keeps from one request to the next: the open period's
// figures of this outlet's journal as far as they were read, so that today's
// page reads only what changed since.
struct kept {
  std::mutex lock;
  journal::period_memo period;
};
// With an opener, every page also takes an outlet; with kept, this outlet's
// open period is read through it.
answer answer_to(const std::string& key, const std::string& method, const std::string& target,
                 const std::string& cookie, const owner::shop& shop, const source_opener& open = {},
                 kept* memory = nullptr);

// The cookie that carries the key, so the pages' links work without it.
inline const std::string key_cookie = "cafe_key";
// A target longer than this is refused whole.
inline constexpr std::size_t max_target = 2048;

}  // namespace web
