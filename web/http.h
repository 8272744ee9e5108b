#pragma once
// The owner's pages' HTTP/1.1: a thread for each connection, and what one
// connection may hold bounded, so that connections that send their request
// slowly, or nothing, never keep the owner's page from answering: a request's
// head comes whole within head_seconds or the connection is closed, and past
// max_connections the one that has waited longest for its head is cut.
#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace web::http {

// From the connection's start, or its last answer, to its request's head's end, however its bytes trickle in.
inline constexpr int head_seconds = 3;
// Anything longer is refused as a bad request.
inline constexpr std::size_t max_head = 16 * 1024;
inline constexpr std::size_t max_connections = 64;
// Answers on one kept-alive connection before it is closed.
inline constexpr int max_requests = 100;
// For an answer to be taken whole by a client that reads slowly.
inline constexpr int write_seconds = 10;

struct request {
  std::string method;
  std::string target;
  std::string cookie;  // every Cookie header, joined by "; "
  bool close = false;  // the client asked for it, or sent a body, which is never read
};

struct response {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

// A request's head (its request line and headers, the blank line excluded)
// as a request; false for one that is malformed, which is then refused and
// its connection closed. One that comes with a body is read with close set,
// as the body is never read and must not be taken for the next request.
bool parse_head(const std::string& head, request& out);
// The bytes of an answer; a HEAD's keeps its length and leaves its body out.
std::string response_bytes(const response& r, bool head_only, bool closing);

// A socket listening on address (a name or a numeric address) and port (0:
// a free one), with the port it took; -1 when it cannot.
int listen_on(const std::string& address, int& port);

// Accepts connections on the listening socket and answers each request with
// answer(request), the bad request's answer for what cannot be read;
// returns only when the socket can no longer accept.
void serve_connections(int listening, const std::function<response(const request&)>& answer,
                       const response& bad_request);

}  // namespace web::http
