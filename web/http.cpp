#include "web/http.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <list>
#include <memory>
#include <mutex>
#include <string_view>
#include <system_error>
#include <thread>

namespace web::http {
namespace {

using steady = std::chrono::steady_clock;

const char* reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    default: return "Internal Server Error";
  }
}

// Every connection open, so that at the cap the one that has waited longest
// for its head makes room. A connection cut is shut down, not closed: its
// descriptor stays its own until its thread has left, so no other
// connection's can be cut by mistake.
class connections {
 public:
  struct entry {
    int fd = -1;
    bool waiting = true;  // for a request's head, rather than answering one
    bool cut = false;
    steady::time_point since;
  };

  // A place for the connection fd, cutting the oldest waiting one at the cap;
  // none when every one is answering.
  entry* admit(int fd) {
    std::lock_guard<std::mutex> hold(lock_);
    std::size_t open = 0;
    entry* oldest = nullptr;
    for (entry& e : all_) {
      if (e.cut) continue;
      ++open;
      if (e.waiting && (!oldest || e.since < oldest->since)) oldest = &e;
    }
    if (open >= max_connections) {
      if (!oldest) return nullptr;
      ::shutdown(oldest->fd, SHUT_RDWR);
      oldest->cut = true;
    }
    all_.push_back({fd, true, false, steady::now()});
    return &all_.back();
  }
  void leave(entry* e) {
    std::lock_guard<std::mutex> hold(lock_);
    all_.remove_if([e](const entry& one) { return &one == e; });
  }
  void answering(entry* e) {
    std::lock_guard<std::mutex> hold(lock_);
    e->waiting = false;
  }
  void answered(entry* e) {
    std::lock_guard<std::mutex> hold(lock_);
    e->waiting = true;
    e->since = steady::now();
  }

 private:
  std::mutex lock_;
  std::list<entry> all_;  // a list, so that an entry stays where it is while others come and go
};

// What every connection's thread shares, kept alive by the threads themselves.
struct shared {
  connections open;
  std::function<response(const request&)> answer;
  response bad_request;
};

int milliseconds_left(steady::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - steady::now()).count();
  return left <= 0 ? 0 : static_cast<int>(left);
}

// Waits for the socket to be ready for events until the deadline.
bool ready(int fd, short events, steady::time_point deadline) {
  for (;;) {
    pollfd p{fd, events, 0};
    int left = milliseconds_left(deadline);
    if (left == 0) return false;
    int n = ::poll(&p, 1, left);
    if (n > 0) return true;
    if (n == 0 || errno != EINTR) return false;
  }
}

// More bytes of the request onto buffer; false when the peer is gone or the deadline passed.
bool read_some(int fd, std::string& buffer, steady::time_point deadline) {
  char bytes[4096];
  for (;;) {
    ssize_t n = ::recv(fd, bytes, sizeof bytes, 0);
    if (n > 0) {
      buffer.append(bytes, static_cast<std::size_t>(n));
      return true;
    }
    if (n == 0) return false;
    if (errno == EINTR) continue;
    if ((errno != EAGAIN && errno != EWOULDBLOCK) || !ready(fd, POLLIN, deadline)) return false;
  }
}

bool write_all(int fd, std::string_view bytes, steady::time_point deadline) {
  while (!bytes.empty()) {
    ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK) || !ready(fd, POLLOUT, deadline)) {
      return false;
    }
  }
  return true;
}

// Where the blank line that ends a head ends, or npos.
std::size_t head_end(const std::string& buffer) {
  for (std::size_t at = buffer.find('\n'); at != std::string::npos; at = buffer.find('\n', at + 1)) {
    if (at + 1 < buffer.size() && buffer[at + 1] == '\n') return at + 2;
    if (at + 2 < buffer.size() && buffer[at + 1] == '\r' && buffer[at + 2] == '\n') return at + 3;
  }
  return std::string::npos;
}

bool token(std::string_view s) {
  if (s.empty()) return false;
  for (unsigned char c : s)
    if (c <= ' ' || c >= 127 || std::string_view("\"(),/:;<=>?@[\\]{}").find(static_cast<char>(c)) != std::string_view::npos)
      return false;
  return true;
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// One connection, request after request, until it closes, is cut, keeps a
// head past its deadline or has had its share of answers.
void converse(const std::shared_ptr<shared>& with, int fd, connections::entry* me) {
  struct leaving {
    shared& s;
    int fd;
    connections::entry* me;
    ~leaving() {
      s.open.leave(me);
      ::close(fd);
    }
  } on_end{*with, fd, me};
  std::string buffer;
  for (int n = 1; n <= max_requests; ++n) {
    const steady::time_point deadline = steady::now() + std::chrono::seconds(head_seconds);
    std::size_t end;
    while ((end = head_end(buffer)) == std::string::npos && buffer.size() <= max_head)
      if (!read_some(fd, buffer, deadline)) return;
    with->open.answering(me);
    request r;
    // npos, for a head that never ended, is past max_head too.
    bool read = end <= max_head && parse_head(buffer.substr(0, end), r);
    bool closing = !read || r.close || n == max_requests;
    std::string bytes = response_bytes(read ? with->answer(r) : with->bad_request, read && r.method == "HEAD", closing);
    if (!write_all(fd, bytes, steady::now() + std::chrono::seconds(write_seconds)) || closing) return;
    buffer.erase(0, end);
    with->open.answered(me);
  }
}

}  // namespace

bool parse_head(const std::string& head, request& out) {
  std::string_view rest = head;
  bool first = true;
  bool http10 = false, keep_alive = false;
  while (!rest.empty()) {
    std::size_t eol = rest.find('\n');
    std::string_view line = rest.substr(0, eol);
    rest.remove_prefix(eol == std::string_view::npos ? rest.size() : eol + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) break;
    for (unsigned char c : line)
      if ((c < ' ' && c != '\t') || c == 127) return false;
    if (first) {
      first = false;
      // A tab is no separator here, and within a target another reader could take it for one.
      if (line.find('\t') != std::string_view::npos) return false;
      std::size_t a = line.find(' ');
      std::size_t b = a == std::string_view::npos ? a : line.find(' ', a + 1);
      if (b == std::string_view::npos || line.find(' ', b + 1) != std::string_view::npos) return false;
      std::string_view version = line.substr(b + 1);
      out.method = line.substr(0, a);
      out.target = line.substr(a + 1, b - a - 1);
      if (!token(out.method) || out.target.empty() || (version != "HTTP/1.1" && version != "HTTP/1.0")) return false;
      http10 = version == "HTTP/1.0";
      continue;
    }
    // A folded line, or a space before the colon, hides a header: refused.
    std::size_t colon = line.find(':');
    if (colon == std::string_view::npos || !token(line.substr(0, colon))) return false;
    std::string name = lower(line.substr(0, colon));
    std::string_view value = trimmed(line.substr(colon + 1));
    if (name == "cookie") {
      out.cookie += (out.cookie.empty() ? "" : "; ") + std::string(value);
    } else if (name == "connection") {
      std::string v = lower(value);
      if (v.find("close") != std::string::npos) out.close = true;
      if (v.find("keep-alive") != std::string::npos) keep_alive = true;
    } else if (name == "content-length") {
      if (value.empty() || value.find_first_not_of("0123456789") != std::string_view::npos) return false;
      // A body is never read: the connection ends with the answer.
      if (value.find_first_not_of('0') != std::string_view::npos) out.close = true;
    } else if (name == "transfer-encoding") {
      out.close = true;
    }
  }
  if (first) return false;
  if (http10 && !keep_alive) out.close = true;
  return true;
}

std::string response_bytes(const response& r, bool head_only, bool closing) {
  std::string out = "HTTP/1.1 " + std::to_string(r.status) + " " + reason(r.status) + "\r\n";
  for (const auto& [name, value] : r.headers) out.append(name).append(": ").append(value).append("\r\n");
  out += "Content-Length: " + std::to_string(r.body.size()) + "\r\n";
  if (closing) out += "Connection: close\r\n";
  out += "\r\n";
  if (!head_only) out += r.body;
  return out;
}

int listen_on(const std::string& address, int& port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE;
  addrinfo* found = nullptr;
  if (::getaddrinfo(address.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) return -1;
  std::unique_ptr<addrinfo, void (*)(addrinfo*)> held(found, ::freeaddrinfo);
  for (addrinfo* a = found; a; a = a->ai_next) {
    int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) continue;
    // Only this process may listen on the port: no SO_REUSEPORT, which would let another share it.
    int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_storage bound{};
    socklen_t size = sizeof bound;
    if (::bind(fd, a->ai_addr, a->ai_addrlen) == 0 && ::listen(fd, SOMAXCONN) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &size) == 0) {
      port = ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port
                                               : reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
      return fd;
    }
    ::close(fd);
  }
  return -1;
}

void serve_connections(int listening, const std::function<response(const request&)>& answer,
                       const response& bad_request) {
  auto with = std::make_shared<shared>();
  with->answer = answer;
  with->bad_request = bad_request;
  for (;;) {
    int fd = ::accept4(listening, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED || errno == EPROTO) continue;
      // Out of descriptors or memory for now: the connections open will end and free some.
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        continue;
      }
      return;
    }
    int yes = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    connections::entry* me = with->open.admit(fd);
    if (!me) {
      ::close(fd);
      continue;
    }
    try {
      std::thread(converse, with, fd, me).detach();
    } catch (const std::system_error&) {
      with->open.leave(me);
      ::close(fd);
    }
  }
}

}  // namespace web::http
