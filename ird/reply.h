#pragma once
// What a reply of the department's API means for the invoice posted: done,
// tried again later, or held until the owner looks.
#include <string>
#include <string_view>

namespace ird {

enum class endpoint { bill, bill_return };

// How the exchange ended before any body was read.
enum class transport { answered, timed_out, unreachable, too_large };

struct reply {
  transport how = transport::answered;
  long status = 0;   // HTTP's, when answered
  std::string body;  // at most max_body bytes
  std::string error;  // the client's words when not answered
};
// A body larger than this is cut off and the reply taken as none of the known ones.
inline constexpr std::size_t max_body = 64 * 1024;

enum class verdict { done, retry, hold };
struct outcome {
  verdict what = verdict::retry;
  std::string why;  // in words, for status and the owner's page
  bool reached = true;  // false when no reply came at all: the posts after this one would fare alike
};

// The meaning of r to a post to e: the body's bare code, or the code of a
// {"message":"N"} some servers send with HTTP 400.
outcome classify(endpoint e, const reply& r);

}  // namespace ird
