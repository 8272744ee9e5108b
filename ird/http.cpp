#include "ird/http.h"

#include <curl/curl.h>

#include <memory>

namespace ird {
namespace {

constexpr long connect_seconds = 10;
constexpr long reply_seconds = 30;

// Collects a body, refusing what would pass max_body: the transfer ends there.
std::size_t take_body(char* data, std::size_t size, std::size_t count, void* into) {
  auto* body = static_cast<reply*>(into);
  std::size_t n = size * count;
  if (body->body.size() + n > max_body) {
    body->how = transport::too_large;
    return 0;
  }
  body->body.append(data, n);
  return n;
}

// libcurl's global state is made once, before any handle.
void set_up_once() {
  static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  (void)ready;
}

struct header_list {
  curl_slist* list = nullptr;
  ~header_list() { curl_slist_free_all(list); }
};

}  // namespace

client::client() {
  set_up_once();
  handle_ = curl_easy_init();
}

client::~client() { curl_easy_cleanup(static_cast<CURL*>(handle_)); }

reply client::post(const std::string& url, const std::string& json) {
  reply out;
  CURL* c = static_cast<CURL*>(handle_);
  if (!c) return {transport::unreachable, 0, {}, "the HTTP client could not be made"};
  header_list headers;
  headers.list = curl_slist_append(nullptr, "Content-Type: application/json");
  headers.list = curl_slist_append(headers.list, "Accept: application/json, text/plain");
  // The body is sent with the headers, not after a wait for the server's 100 Continue.
  headers.list = curl_slist_append(headers.list, "Expect:");
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, connect_seconds);
  curl_easy_setopt(c, CURLOPT_TIMEOUT, reply_seconds);
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.list);
  curl_easy_setopt(c, CURLOPT_POSTFIELDS, json.data());
  curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(json.size()));
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, take_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &out);
  char error[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
  CURLcode done = curl_easy_perform(c);
  // Nothing of this post's is left on the handle for the next one.
  curl_easy_setopt(c, CURLOPT_POSTFIELDS, nullptr);
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, nullptr);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, nullptr);
  // What came of a body too large is kept, for its first bytes to be shown.
  if (out.how == transport::too_large) return out;
  if (done != CURLE_OK) {
    out.how = done == CURLE_OPERATION_TIMEDOUT ? transport::timed_out : transport::unreachable;
    out.error = error[0] ? error : curl_easy_strerror(done);
    out.body.clear();
    return out;
  }
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &out.status);
  return out;
}

}  // namespace ird
