#include "console/terminfo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <vector>

namespace console {
namespace {

// A compiled entry: the legacy format with 16-bit numbers, and the one with 32-bit numbers.
constexpr int magic_16bit = 0432;
constexpr int magic_32bit = 01036;
// The index of cursor_address (cup) among the string capabilities.
constexpr size_t cursor_address = 10;
// Far more than any real entry; a larger file is not read.
constexpr size_t most_entry_bytes = size_t{64} * 1024;

std::optional<std::string> read_small_file(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return std::nullopt;
  struct stat st{};
  std::optional<std::string> bytes;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<size_t>(st.st_size) <= most_entry_bytes) {
    std::string data(static_cast<size_t>(st.st_size), '\0');
    ssize_t n = ::read(fd, data.data(), data.size());
    if (n == st.st_size) bytes = std::move(data);
  }
  ::close(fd);
  return bytes;
}

int le16(const std::string& b, size_t at) {
  return static_cast<std::int16_t>(static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8);
}

// Whether the compiled entry has cursor addressing; nothing when it is no entry.
std::optional<bool> has_cursor_address(const std::string& entry) {
  if (entry.size() < 12) return std::nullopt;
  int magic = le16(entry, 0);
  if (magic != magic_16bit && magic != magic_32bit) return std::nullopt;
  int names = le16(entry, 2), bools = le16(entry, 4), numbers = le16(entry, 6), strings = le16(entry, 8);
  if (names < 0 || bools < 0 || numbers < 0 || strings < 0) return std::nullopt;
  size_t at = 12 + static_cast<size_t>(names) + static_cast<size_t>(bools);
  at += at % 2;  // the numbers start on an even byte
  at += static_cast<size_t>(numbers) * (magic == magic_32bit ? 4 : 2);
  if (static_cast<size_t>(strings) <= cursor_address) return false;
  at += 2 * cursor_address;
  if (at + 2 > entry.size()) return std::nullopt;
  return le16(entry, at) >= 0;  // -1 absent, -2 cancelled
}

std::vector<std::string> terminfo_dirs() {
  std::vector<std::string> dirs;
  if (const char* own = std::getenv("TERMINFO"); own && *own) dirs.emplace_back(own);
  if (const char* home = std::getenv("HOME"); home && *home) dirs.push_back(std::string(home) + "/.terminfo");
  if (const char* list = std::getenv("TERMINFO_DIRS"); list) {
    std::string_view rest(list);
    while (!rest.empty()) {
      size_t colon = rest.find(':');
      if (colon != 0) dirs.emplace_back(rest.substr(0, colon));
      if (colon == rest.npos) break;
      rest.remove_prefix(colon + 1);
    }
  }
  for (const char* d : {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo", "/usr/lib/terminfo"}) dirs.emplace_back(d);
  return dirs;
}

// The name as a message may show it: every byte outside printable ASCII escaped.
std::string shown_name(std::string_view name) {
  static constexpr char hex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : name) {
    if (c > 0x20 && c < 0x7F && c != '\\') {
      out += static_cast<char>(c);
    } else {
      out += "\\x";
      out += hex[c >> 4];
      out += hex[c & 0xF];
    }
  }
  return out;
}

}  // namespace

std::string unusable_terminal(const char* term) {
  const std::string fix = "; run it in a terminal that can place the cursor, such as xterm";
  if (term == nullptr || *term == '\0') return "TERM is not set" + fix;
  std::string name(term);
  if (name == "dumb") return "TERM=dumb cannot place the cursor" + fix;
  // A name that could leave the terminfo folders is no terminal's.
  if (name.find('/') != name.npos || name == "." || name == "..") return "TERM names no terminal" + fix;
  for (const std::string& dir : terminfo_dirs()) {
    std::string path = dir;
    path += '/';
    path += name.front();
    path += '/';
    path += name;
    std::optional<std::string> entry = read_small_file(path);
    if (!entry) continue;
    std::optional<bool> addressable = has_cursor_address(*entry);
    if (!addressable) continue;
    if (!*addressable) return "TERM=" + shown_name(name) + " cannot place the cursor" + fix;
    return {};
  }
  return {};
}

}  // namespace console
