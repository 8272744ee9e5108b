// The request head reader over arbitrary bytes: a head it takes has a method
// and a target cut from its request line, nothing that could end a line in a
// field it hands on, and ends its connection whenever a body would follow or
// the client asked for it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "web/http.h"

namespace {

void check(bool holds) {
  if (!holds) std::abort();
}

// The next line of rest, its CR LF or LF left out.
std::string_view next_line(std::string_view& rest) {
  std::size_t eol = rest.find('\n');
  std::string_view line = rest.substr(0, eol);
  rest.remove_prefix(eol == std::string_view::npos ? rest.size() : eol + 1);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

std::string folded(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// No space, tab or control byte: each would let a field be split or end a line.
bool unbroken(std::string_view s) {
  for (unsigned char c : s)
    if (c <= ' ' || c == 127) return false;
  return true;
}

bool no_line_end(std::string_view s) { return s.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string head(reinterpret_cast<const char*>(data), size);
  web::http::request r;
  if (!web::http::parse_head(head, r)) return 0;

  std::string_view rest = head;
  const std::string_view first = next_line(rest);
  check(!r.method.empty() && !r.target.empty() && unbroken(r.method) && unbroken(r.target));
  const bool http10 = first == r.method + " " + r.target + " HTTP/1.0";
  check(http10 || first == r.method + " " + r.target + " HTTP/1.1");
  check(no_line_end(r.cookie));

  // The headers up to the blank line: anything after it is no part of this head.
  bool must_close = false, keep_alive = false, cookies = false;
  for (std::string_view line = next_line(rest); !line.empty(); line = next_line(rest)) {
    std::size_t colon = line.find(':');
    check(colon != std::string_view::npos && colon > 0);
    const std::string name = folded(line.substr(0, colon));
    const std::string value = folded(line.substr(colon + 1));
    // A body is never read, so its bytes must never be taken for the next request.
    if (name == "content-length") {
      check(value.find_first_of("0123456789") != std::string::npos);
      must_close |= value.find_first_of("123456789") != std::string::npos;
    }
    must_close |= name == "transfer-encoding";
    if (name == "connection") {
      must_close |= value.find("close") != std::string::npos;
      keep_alive |= value.find("keep-alive") != std::string::npos;
    }
    cookies |= name == "cookie";
  }
  if (http10 && !keep_alive) must_close = true;
  if (must_close) check(r.close);
  if (!cookies) check(r.cookie.empty());
  return 0;
}
