#include "web/serve.h"

#include <malloc.h>
#include <pthread.h>
#include <signal.h>
#include <sys/random.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <map>
#include <optional>
#include <thread>
#include <vector>

#include "journal/journal.h"
#include "text/fields.h"
#include "text/numbers.h"
#include "web/http.h"

namespace web {
namespace {

// Sent with every answer: nothing but the page's own stylesheet and images may
// load, no script at all, and no page is kept or passes on its address.
const std::vector<std::pair<std::string, std::string>> every_answer = {
    {"Content-Security-Policy", "default-src 'none'; style-src 'self'; img-src 'self'"},
    {"X-Content-Type-Options", "nosniff"},
    {"Referrer-Policy", "no-referrer"},
    {"Cache-Control", "no-store"},
};

answer refused(int status, const std::string& line) {
  answer a;
  a.status = status;
  a.body = owner::one_line(line, line);
  return a;
}

// The same length of time whatever the bytes, so the key cannot be guessed a byte at a time.
bool same_key(const std::string& a, const std::string& b) {
  if (a.size() != b.size() || a.empty()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// %XX and + decoded; nothing when a % is not followed by two hex digits.
std::optional<std::string> decoded(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') {
      out += ' ';
    } else if (s[i] == '%') {
      if (i + 2 >= s.size()) return std::nullopt;
      int hi = hex_digit(s[i + 1]);
      int lo = hex_digit(s[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      out += static_cast<char>(hi * 16 + lo);
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// The query's parameters; nothing when one is malformed or given twice.
std::optional<std::map<std::string, std::string>> parameters(std::string_view query) {
  std::map<std::string, std::string> out;
  while (!query.empty()) {
    std::size_t end = query.find('&');
    std::string_view pair = query.substr(0, end);
    query = end == std::string_view::npos ? std::string_view() : query.substr(end + 1);
    if (pair.empty()) continue;
    std::size_t eq = pair.find('=');
    std::optional<std::string> name = decoded(pair.substr(0, eq));
    std::optional<std::string> value = decoded(eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1));
    if (!name || !value || !out.emplace(*name, *value).second) return std::nullopt;
  }
  return out;
}

// The value of the cookie name in a Cookie header, or empty.
std::string cookie_value(const std::string& header, const std::string& name) {
  std::string_view rest = header;
  while (!rest.empty()) {
    std::size_t end = rest.find(';');
    std::string_view one = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    while (!one.empty() && one.front() == ' ') one.remove_prefix(1);
    if (one.size() > name.size() && one.substr(0, name.size()) == name && one[name.size()] == '=')
      return std::string(one.substr(name.size() + 1));
  }
  return {};
}

// The page a known path asks for, with its parameters checked.
answer page(const std::string& path, const std::map<std::string, std::string>& q, const owner::shop& shop,
            const source_opener& open, kept* memory) {
  if (path == "/style.css") {
    answer a;
    a.content_type = "text/css; charset=utf-8";
    a.body = owner::stylesheet();
    return a;
  }
  static const std::map<std::string, std::vector<std::string>> known = {
      {"/", {}}, {"/days", {"from", "to"}}, {"/items", {"from", "to"}}, {"/item", {"code", "from", "to"}},
      {"/closes", {}}, {"/z", {"n"}}, {"/activity", {}}};
  auto known_path = known.find(path);
  if (known_path == known.end()) return refused(404, "No such page.");
  for (const auto& [name, value] : q) {
    const std::vector<std::string>& takes = known_path->second;
    if (name != "key" && !(open && name == "outlet") && std::find(takes.begin(), takes.end(), name) == takes.end())
      return refused(400, "This page takes no parameter " + name + ".");
  }
  owner::period p;
  if (path == "/days" || path == "/items" || path == "/item") {
    auto given = [&](const char* name) {
      auto at = q.find(name);
      return at == q.end() ? std::string() : at->second;
    };
    p = owner::period_of(shop, given("from"), given("to"));
    if (!p.fault.empty()) return refused(400, p.fault);
  }
  std::string code;
  if (path == "/item") {
    auto at = q.find("code");
    if (at == q.end() || text::code_fault(at->second)) return refused(400, "Not an item code.");
    code = at->second;
  }
  std::optional<std::int64_t> n;
  if (path == "/z") {
    if (auto at = q.find("n"); at != q.end()) {
      n = text::whole_number(at->second, 1, std::numeric_limits<std::int64_t>::max()).value;
      if (!n) return refused(400, "Not a close number.");
    }
  }
  owner::shop here = shop;
  if (auto at = q.find("outlet"); at != q.end()) {
    if (at->second.empty()) return refused(400, "Not an outlet.");
    here.outlet = at->second;
  }
  // A close is one outlet's.
  if (open && path == "/z" && here.outlet.empty()) return refused(400, "A close is one outlet's: name the outlet.");
  std::optional<journal::db> local;
  store::result<owner::source> src = owner::source();
  if (open) {
    src = open(here);
    if (src == store::cause::not_found) return refused(404, "No such outlet.");
    if (!src) return refused(500, src.message);
  } else {
    store::result<journal::db> d = journal::open_for_read(shop.site);
    if (!d) return refused(500, d.message);
    local.emplace(std::move(*d));
    src = owner::source(*local);
    if (memory) {
      src->open_period = [&] {
        std::lock_guard<std::mutex> one_at_a_time(memory->lock);
        return journal::open_period(*local, memory->period);
      };
    }
  }
  store::result<std::string> body = std::string();
  if (path == "/") body = owner::today(*src, here);
  else if (path == "/days") body = owner::days(*src, here, p.from, p.to);
  else if (path == "/items") body = owner::items(*src, here, p.from, p.to);
  else if (path == "/item") body = owner::item(*src, here, code, p.from, p.to);
  else if (path == "/closes") body = owner::closes(*src, here);
  else if (path == "/activity") body = owner::activity(*src, here);
  else body = owner::z(*src, here, n);
  if (body == store::cause::not_found && path == "/activity") return refused(404, body.message);
  if (body == store::cause::not_found) return refused(404, n ? "No such close: Z " + std::to_string(*n) + "." : "No close yet.");
  if (!body) return refused(500, body.message);
  answer a;
  a.body = std::move(*body);
  return a;
}

std::string fresh_key() {
  unsigned char bytes[16];
  std::size_t got = 0;
  while (got < sizeof bytes) {
    ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
    if (n > 0) got += static_cast<std::size_t>(n);
  }
  static constexpr char hex[] = "0123456789abcdef";
  std::string key;
  for (unsigned char b : bytes) key += {hex[b >> 4], hex[b & 15]};
  return key;
}

}  // namespace

answer answer_to(const std::string& key, const std::string& method, const std::string& target,
                 const std::string& cookie, const owner::shop& shop, const source_opener& open, kept* memory) {
  if (target.size() > max_target) return refused(400, "The request is too long.");
  std::size_t mark = target.find('?');
  std::string path = target.substr(0, mark);
  std::optional<std::map<std::string, std::string>> q =
      parameters(mark == std::string::npos ? std::string_view() : std::string_view(target).substr(mark + 1));
  std::string given;
  if (q) {
    if (auto at = q->find("key"); at != q->end()) given = at->second;
  }
  // A query with a fault still shows its key, so that the fault is what the answer names.
  for (std::string_view rest = mark == std::string::npos ? "" : std::string_view(target).substr(mark + 1);
       !q && !rest.empty();) {
    std::string_view pair = rest.substr(0, rest.find('&'));
    rest.remove_prefix(std::min(rest.size(), pair.size() + 1));
    if (pair.substr(0, 4) == "key=") given = pair.substr(4);
  }
  bool in_query = same_key(given, key);
  if (!in_query && !same_key(cookie_value(cookie, key_cookie), key))
    return refused(403, "Forbidden: open the address cafe-report serve printed.");
  if (method != "GET" && method != "HEAD") {
    answer a = refused(405, "Only GET and HEAD.");
    a.allow = "GET, HEAD";
    return a;
  }
  if (!q) return refused(400, "Not a query.");
  // Nothing outside the few pages is ever looked for, but a climb out is refused as such.
  std::optional<std::string> plain = decoded(path);
  if (path.empty() || path[0] != '/' || !plain || plain->find("..") != std::string::npos ||
      plain->find('\\') != std::string::npos)
    return refused(400, "Not a page.");
  answer a = page(path, *q, shop, open, memory);
  if (in_query) a.set_cookie = key_cookie + "=" + key + "; Path=/; HttpOnly; SameSite=Strict";
  return a;
}

int serve(const serve_options& options) {
  // Blocked in every thread, so only the waiting one below takes them.
  // Taken even when the shell that started it in the background ignored SIGINT, as a background job's shell does.
  ::signal(SIGINT, SIG_DFL);
  ::signal(SIGTERM, SIG_DFL);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  // What the listener sends itself should it ever stop listening.
  sigaddset(&stop, SIGUSR1);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);
  ::signal(SIGPIPE, SIG_IGN);

  std::string key = fresh_key();
  kept memory;
  // Each connection's thread its own malloc arena would keep what a big page freed.
  mallopt(M_ARENA_MAX, 2);
  auto respond = [&](const http::request& req) {
    owner::shop shop = options.shop;
    shop.now = shop.site.now();
    answer a = answer_to(key, req.method, req.target, req.cookie, shop, options.open, &memory);
    http::response r{a.status, every_answer, std::move(a.body)};
    r.headers.emplace_back("Content-Type", a.content_type);
    if (!a.set_cookie.empty()) r.headers.emplace_back("Set-Cookie", a.set_cookie);
    if (!a.allow.empty()) r.headers.emplace_back("Allow", a.allow);
    return r;
  };
  // What cannot be read as a request (a head too long or malformed) is a one-line 400.
  http::response bad_request{400, every_answer, owner::one_line("Bad request", "Bad request.")};
  bad_request.headers.emplace_back("Content-Type", "text/html; charset=utf-8");

  int port = options.port;
  int listening = http::listen_on(options.address, port);
  if (listening < 0) {
    std::fprintf(stderr, "cafe-report: cannot listen on %s port %d: taken, or not an address of this machine\n",
                 options.address.c_str(), options.port);
    return 2;
  }
  // Read once before the address is given, so that the first owner to ask waits no longer than the next.
  if (!options.open) {
    if (store::result<journal::db> d = journal::open_for_read(options.shop.site); d)
      (void)journal::open_period(*d, memory.period);
  }
  std::string host = options.address.find(':') != std::string::npos ? "[" + options.address + "]" : options.address;
  std::printf("http://%s:%d/?key=%s\n", host.c_str(), port, key.c_str());
  std::fflush(stdout);

  std::thread listener([&] {
    http::serve_connections(listening, respond, bad_request);
    ::kill(::getpid(), SIGUSR1);
  });
  int sig = 0;
  sigwait(&stop, &sig);
  if (sig == SIGUSR1) {
    std::fprintf(stderr, "cafe-report: the server stopped listening\n");
    std::_Exit(2);
  }
  // Nothing is written anywhere, so nothing is left to finish: end now.
  std::fflush(stdout);
  std::_Exit(0);
}

}  // namespace web
