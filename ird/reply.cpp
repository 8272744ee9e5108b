/*
 * Turns a reply into done, retry or hold. A failed exchange is judged by its transport alone; an
 * answered one has its body read for a code, first as bare digits, then as a message object. With
 * no code or an unknown one the verdict is retry, so an entry is held only on a code that classify
 * lists.
 */
#include "ird/reply.h"

#include <optional>

namespace ird {
namespace {

std::string_view trimmed(std::string_view s) {
  constexpr std::string_view blanks = " \t\r\n";
  std::size_t first = s.find_first_not_of(blanks);
  if (first == s.npos) return {};
  return s.substr(first, s.find_last_not_of(blanks) - first + 1);
}

// One to three digits and nothing else.
std::optional<int> bare_code(std::string_view s) {
  // The limit of three digits also keeps n from overflowing.
  if (s.empty() || s.size() > 3) return std::nullopt;
  int n = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + (c - '0');
  }
  return n;
}

// {"message":"104"} or {"message":104}, blanks allowed between the tokens.
std::optional<int> message_code(std::string_view s) {
  // Eats one token from the front of s, so the calls must follow the order of the text.
  auto take = [&](std::string_view token) {
    s = trimmed(s);
    if (s.substr(0, token.size()) != token) return false;
    s.remove_prefix(token.size());
    return true;
  };
  if (!take("{") || !take("\"message\"") || !take(":")) return std::nullopt;
  s = trimmed(s);
  if (s.empty() || s.back() != '}') return std::nullopt;
  // From {"message":"104"} the text "104"} is left here; the brace goes, then the quotes, and
  // bare_code sees 104. A second member after the code makes it fail.
  s = trimmed(s.substr(0, s.size() - 1));
  if (s.size() >= 2 && s.front() == '"' && s.back() == '"') s = s.substr(1, s.size() - 2);
  return bare_code(s);
}

std::optional<int> code_of(const reply& r) {
  // A server's own failure says nothing of the invoice, whatever its page holds.
  if (r.status < 200 || r.status >= 500) return std::nullopt;
  std::string_view body = trimmed(r.body);
  if (std::optional<int> bare = bare_code(body)) return bare;
  return message_code(body);
}

}  // namespace

outcome classify(endpoint e, const reply& r) {
  switch (r.how) {
    // reached is false when nothing came back; a reply that was too large did come, so it keeps
    // the default true.
    case transport::timed_out: return {verdict::retry, "no reply in time: " + r.error, false};
    case transport::unreachable: return {verdict::retry, "no connection: " + r.error, false};
    case transport::too_large: return {verdict::retry, "a reply larger than 64 KiB"};
    case transport::answered: break;
  }
  std::optional<int> code = code_of(r);
  if (!code) return {verdict::retry, "a reply that is no CBMS code (HTTP " + std::to_string(r.status) + ")"};
  switch (*code) {
    case 200: return {verdict::done, "accepted"};
    case 100: return {verdict::hold, "the CBMS user name, password or seller's PAN do not match (100)"};
    case 101:
      // A bill whose earlier reply was lost may be there already, so 101 settles it.
      if (e == endpoint::bill) return {verdict::done, "already recorded at CBMS"};
      return {verdict::hold, "CBMS has no such original invoice (101)"};
    case 102:
    case 103: return {verdict::retry, "CBMS failed while saving (" + std::to_string(*code) + ")"};
    case 104: return {verdict::hold, "CBMS found the record invalid (104)"};
    case 105: return {verdict::hold, "CBMS has no such bill (105)"};
    default: return {verdict::retry, "an unknown CBMS code " + std::to_string(*code)};
  }
}

}  // namespace ird
