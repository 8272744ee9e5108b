// The owner's pages' HTTP: what a request's head is read as, what is refused,
// when its connection must end, and the bytes of an answer.
#include <gtest/gtest.h>

#include <string>

#include "web/http.h"

namespace cafe_test {
namespace {

// A table drives the reader: each row gives a raw head, whether it is read, and the target, cookie
// and close that come of it. A row with a bare line feed for its line end is read as well as one
// with CR LF, and two Cookie headers come out as one, joined with "; ".
TEST(http, a_head_is_read_or_refused_whole) {
  struct a_case {
    const char* head;
    bool read;
    const char* target;
    const char* cookie;
    bool close;
  };
  const a_case cases[] = {
      {"GET /?key=k HTTP/1.1\r\nHost: x\r\n\r\n", true, "/?key=k", "", false},
      {"GET / HTTP/1.1\nHost: x\n\n", true, "/", "", false},
      {"GET / HTTP/1.1\r\nCookie: a=1\r\ncookie:  cafe_key=k \r\n\r\n", true, "/", "a=1; cafe_key=k", false},
      {"GET / HTTP/1.1\r\nConnection: close\r\n\r\n", true, "/", "", true},
      {"GET / HTTP/1.0\r\n\r\n", true, "/", "", true},
      {"GET / HTTP/1.0\r\nConnection: keep-alive\r\n\r\n", true, "/", "", false},
      // A body is never read, so its connection ends with the answer.
      {"POST / HTTP/1.1\r\nContent-Length: 5\r\n\r\n", true, "/", "", true},
      {"POST / HTTP/1.1\r\nContent-Length: 0\r\n\r\n", true, "/", "", false},
      {"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", true, "/", "", true},
      {"POST / HTTP/1.1\r\nContent-Length: -1\r\n\r\n", false, "", "", false},
      {"GET / HTTP/1.1\r\n folded: on\r\n\r\n", false, "", "", false},
      {"GET / HTTP/1.1\r\nCookie : cafe_key=k\r\n\r\n", false, "", "", false},
      {"GET / HTTP/1.1\r\nno colon\r\n\r\n", false, "", "", false},
      {"GET / HTTP/1.1\r\nX: a\x01z\r\n\r\n", false, "", "", false},
      {"GET /  HTTP/1.1\r\n\r\n", false, "", "", false},
      {"GET /a\tb HTTP/1.1\r\n\r\n", false, "", "", false},
      {"GET\t/ HTTP/1.1\r\n\r\n", false, "", "", false},
      {"GET / HTTP/1.1\t\r\n\r\n", false, "", "", false},
      {"GET / HTTP/1.1\r\nX:\ta\tb\r\n\r\n", true, "/", "", false},
      {"GET /\r\n\r\n", false, "", "", false},
      {"GET / HTTP/2\r\n\r\n", false, "", "", false},
      {"G(T / HTTP/1.1\r\n\r\n", false, "", "", false},
      {"\r\n", false, "", "", false},
  };
  for (const a_case& c : cases) {
    SCOPED_TRACE(c.head);
    web::http::request r;
    ASSERT_EQ(web::http::parse_head(c.head, r), c.read);
    // The fields of a refused head are not looked at, so the empty strings and false in those rows
    // claim nothing about what is left in r.
    if (!c.read) continue;
    EXPECT_EQ(r.target, c.target);
    EXPECT_EQ(r.cookie, c.cookie);
    EXPECT_EQ(r.close, c.close);
  }
}

TEST(http, an_answer_gives_its_length_and_a_head_s_leaves_the_body_out) {
  web::http::response r{405, {{"Allow", "GET, HEAD"}}, "<p>no</p>"};
  // The 9 is the byte count of the body, "<p>no</p>": 3 for the opening tag, 2 for the text, 4 for
  // the closing tag.
  const std::string head = "HTTP/1.1 405 Method Not Allowed\r\nAllow: GET, HEAD\r\nContent-Length: 9\r\n";
  EXPECT_EQ(web::http::response_bytes(r, false, false), head + "\r\n<p>no</p>");
  // With both flags set the body is gone but Content-Length still says 9, the length the body
  // would have had, and Connection: close comes last before the blank line.
  EXPECT_EQ(web::http::response_bytes(r, true, true), head + "Connection: close\r\n\r\n");
}

}  // namespace
}  // namespace cafe_test
