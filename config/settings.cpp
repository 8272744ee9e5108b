/*
 * Turns the text of cafe.conf into a settings value and rewrites its login lines. On loading,
 * read_settings_file vets the file and returns its bytes, parse_settings hands each line's value
 * to the reader that rules pairs with its name, and load_settings puts the file's name before a
 * parse fault. A reader reports success with an empty string, so whatever text it returns is the
 * fault. check_hash judges a hash by its text alone, while password_matches and hash_password do
 * the hashing. Nothing is kept here between calls.
 */
#include "config/settings.h"

#include <crypt.h>
#include <locale.h>
#include <fcntl.h>
#include <pwd.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <memory>

#include "postgres/client.h"
#include "store/file.h"
#include "text/cells.h"
#include "text/numbers.h"

namespace config {
namespace {

// Holds '\r' so that a file with CRLF line ends parses: next_line leaves the '\r' and trim drops
// it.
constexpr std::string_view spaces = " \t\r";
constexpr std::string_view blanks = " \t";
constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";

// The result is a view into s, so it lives no longer than the text behind it; a string of nothing
// but spaces gives an empty view.
std::string_view trim(std::string_view s) {
  size_t first = s.find_first_not_of(spaces);
  if (first == s.npos) return {};
  size_t last = s.find_last_not_of(spaces);
  return s.substr(first, last - first + 1);
}

// Left in place, the mark would become part of the first line's name and make it an unknown
// setting.
std::string_view without_bom(std::string_view text) {
  if (text.substr(0, byte_order_mark.size()) == byte_order_mark) text.remove_prefix(byte_order_mark.size());
  return text;
}

// Takes the next line off text, without its '\n'.
std::string_view next_line(std::string_view& text) {
  size_t end = text.find('\n');
  std::string_view line = text.substr(0, end);
  // Without a '\n' the rest is the last line. "a\n" gives one line, not two, as the text is empty
  // after it.
  text.remove_prefix(end == text.npos ? text.size() : end + 1);
  return line;
}

// A '#' starts a comment only at the front of a line: in "outlet = A#1" it belongs to the value.
bool comment_or_blank(std::string_view trimmed) { return trimmed.empty() || trimmed.front() == '#'; }

// The name before the '=' of a trimmed setting line; nothing when there is no '='.
std::optional<std::string_view> name_of(std::string_view trimmed) {
  size_t eq = trimmed.find('=');
  if (eq == trimmed.npos) return std::nullopt;
  // The first '=' divides the line, so a value may hold more of them, as connection strings do. "=
  // x" gives an empty name, which matches no rule.
  return trim(trimmed.substr(0, eq));
}

std::string at_line(int line, const std::string& what) {
  return "line " + std::to_string(line) + ": " + what;
}

// The end test refuses "42x", and from_chars itself takes no leading space or '+'. "-5" is read as
// a number and left to the caller's range check.
std::optional<long> whole_number(std::string_view s) {
  long n = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
  if (s.empty() || ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return n;
}

// Each reader takes its value into out, or says what is wrong with it.
using reader = std::string (*)(std::string_view value, settings& out);

std::string read_user(std::string_view value, settings& out) {
  if (!sound_user(value)) return "user " + text::quoted(value) + " is not one word of 1 to 32 printable bytes";
  out.expected_user = value;
  return {};
}

std::string read_hash(std::string_view value, settings& out) {
  switch (check_hash(value)) {
    case hash_check::sound: break;
    // Neither message quotes the value, so the hash is not shown on a screen or in a log.
    case hash_check::not_a_hash: return "password_hash is not a crypt(3) hash (make one with cafe-passwd)";
    case hash_check::too_costly:
      return "password_hash costs too much to check at every login (make one with cafe-passwd)";
  }
  out.password_hash = value;
  return {};
}

// The cells of text, or -1 when the screens would not show it as it is;
// counted as in C.UTF-8 whatever the locale, so cafe.conf means the same in any.
int text_cells(std::string_view value) {
  // uselocale changes the locale of this thread alone. When C.UTF-8 cannot be had, the count goes
  // by the locale in force.
  locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  locale_t before = utf8 ? uselocale(utf8) : static_cast<locale_t>(0);
  int n = text::shown_as_is(value) ? text::cells(value) : -1;
  if (utf8) {
    // The old locale goes back before the new one is freed, as a locale in use must not be freed.
    uselocale(before);
    freelocale(utf8);
  }
  return n;
}

std::string read_shop_name(std::string_view value, settings& out) {
  int n = text_cells(value);
  // The lower bound refuses both -1, text not shown as it is, and 0, an empty value.
  if (n < 1 || n > max_shop_name)
    return "shop_name " + text::quoted(value) + " is not 1 to 40 cells of text shown as it is";
  out.shop_name = value;
  return {};
}

std::string read_shop_address(std::string_view value, settings& out) {
  int n = text_cells(value);
  if (n < 1 || n > max_shop_address)
    return "shop_address " + text::quoted(value) + " is not 1 to 60 cells of text shown as it is";
  out.shop_address = value;
  return {};
}

std::string read_tax_invoice(std::string_view value, settings& out) {
  // There is no value for "off": leaving the line out is how tax_invoice stays false.
  if (value != "nepal") return "tax_invoice " + text::quoted(value) + " is not nepal, the one set of rules known";
  out.tax_invoice = true;
  return {};
}

// True for an empty string too, so the caller has to check the length as well.
bool digits_only(std::string_view value) {
  return std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string read_seller_pan(std::string_view value, settings& out) {
  if (value.size() != pan_digits || !digits_only(value)) return "seller_pan " + text::quoted(value) + " is not 9 digits";
  out.seller_pan = value;
  return {};
}

std::string read_outlet(std::string_view value, settings& out) {
  bool code = std::all_of(value.begin(), value.end(), [](char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); });
  if (value.empty() || value.size() > max_outlet || !code)
    return "outlet " + text::quoted(value) + " is not 1 to 8 of A-Z and 0-9";
  out.outlet = value;
  return {};
}

std::string read_vat(std::string_view value, settings& out) {
  // A sign is no part of a rate of tax.
  text::number n = value.find_first_of("+-") == value.npos ? text::cents_amount(value, max_vat) : text::number{};
  // The rate is held in hundredths of a percent, so 12.5 becomes 1250, and the limit of 10000 lets
  // the cast to int lose nothing.
  if (!n.value) return "vat " + text::quoted(value) + " is not a percentage from 0 to 100 with at most two decimals";
  out.vat = static_cast<int>(*n.value);
  return {};
}

std::string read_calendar(std::string_view value, settings& out) {
  if (value == "ad") out.calendar = text::calendar::ad;
  else if (value == "bs") out.calendar = text::calendar::bs;
  else return "calendar " + text::quoted(value) + " is not bs or ad";
  return {};
}

std::string read_receipt_width(std::string_view value, settings& out) {
  auto n = whole_number(value);
  // The range is checked on the long, before the cast to int, so a huge number cannot wrap into
  // range.
  if (!n || *n < min_receipt_width || *n > max_receipt_width)
    return "receipt_width " + text::quoted(value) + " is not a whole number from 32 to 80";
  out.receipt_width = static_cast<int>(*n);
  return {};
}

// A control byte other than the tab, which no command or path needs.
bool holds_control(std::string_view value) {
  return std::any_of(value.begin(), value.end(), [](char c) {
    // Where char is signed, the bytes of UTF-8 text are negative and would pass for controls
    // without this cast.
    auto u = static_cast<unsigned char>(c);
    return (u < 0x20 && u != '\t') || u == 0x7F;
  });
}

std::string read_receipt_command(std::string_view value, settings& out) {
  if (holds_control(value)) return "receipt_command " + text::quoted(value) + " holds a control character";
  // Splits at blanks only: "lp  -d x" gives three parts, since an empty piece between two blanks
  // (end == 0) is skipped. Quotes mean nothing here, so no argument can hold a space. An empty
  // value leaves the list empty, which means no receipt is printed.
  out.receipt_command.clear();
  while (!value.empty()) {
    size_t end = value.find_first_of(blanks);
    if (end != 0) out.receipt_command.emplace_back(value.substr(0, end));
    value.remove_prefix(end == value.npos ? value.size() : end + 1);
  }
  return {};
}

std::string read_low_stock(std::string_view value, settings& out) {
  auto n = whole_number(value);
  if (!n || *n < 0 || *n > max_low_stock)
    return "low_stock " + text::quoted(value) + " is not a whole number from 0 to 99999999";
  // A level of 0 still sets the optional, which differs from leaving low_stock out.
  out.low_stock = static_cast<int>(*n);
  return {};
}

std::string read_backup_dir(std::string_view value, settings& out) {
  if (value.empty() || holds_control(value))
    return "backup_dir " + text::quoted(value) + " is not a path: empty or holding a control character";
  out.backup_dir = value;
  return {};
}

std::string read_time_zone(std::string_view value, settings& out) {
  text::zone_load z = text::load_zone(value);
  if (!z.loaded) return "time_zone " + z.fault;
  out.time_zone = std::move(*z.loaded);
  return {};
}

std::string read_receipt_format(std::string_view value, settings& out) {
  if (value != "text" && value != "escpos") return "receipt_format " + text::quoted(value) + " is not text or escpos";
  out.receipt_as = value == "escpos" ? receipt_format::escpos : receipt_format::text;
  return {};
}

std::string read_printer_width(std::string_view value, settings& out) {
  if (value != "58" && value != "80") return "printer_width " + text::quoted(value) + " is not 58 or 80 (mm)";
  out.printer_width = value == "58" ? 58 : 80;
  return {};
}

std::string read_printer_font(std::string_view value, settings& out) {
  if (value.empty() || holds_control(value))
    return "printer_font " + text::quoted(value) + " is not a path: empty or holding a control character";
  out.printer_font = value;
  return {};
}

std::string read_cash_drawer(std::string_view value, settings& out) {
  if (value != "yes" && value != "no") return "cash_drawer " + text::quoted(value) + " is not yes or no";
  out.cash_drawer = value == "yes";
  return {};
}

// The value is never quoted back: it may hold what must not be shown.
std::string read_central(std::string_view value, settings& out) {
  // A copy, because conninfo_parse needs a string that ends in NUL.
  std::string conninfo(value);
  std::string unloaded;
  const postgres::client* pq = postgres::load(unloaded);
  if (!pq) return "central cannot be read: " + unloaded;
  char* ignored_error = nullptr;
  PQconninfoOption* options = pq->conninfo_parse(conninfo.c_str(), &ignored_error);
  // The library's message may repeat parts of the connection string, so it is freed unread.
  pq->free_memory(ignored_error);
  if (!options) return "central is not a PostgreSQL connection string or URI";
  bool password = false;
  // The list ends at an entry with a null keyword. It is searched after parsing so that a password
  // is found in the keyword form and in a URI alike; an empty password counts as none.
  for (PQconninfoOption* o = options; o->keyword; ++o)
    if (std::string_view(o->keyword) == "password" && o->val && *o->val) password = true;
  // Frees the strings the options point to, so only the flag is used from here on.
  pq->conninfo_free(options);
  if (password)
    return "central holds a password, which cafe.conf must not: put it in ~/.pgpass (mode 0600) or use a "
           "client certificate";
  out.central = value;
  return {};
}

struct setting_rule {
  std::string_view name;
  reader read;
};
// An entry's place is also its index in seen. parse_settings looks for user at 0 and password_hash
// at 1, so those two stay first and new settings go after them.
constexpr setting_rule rules[] = {
    {"user", read_user},
    {"password_hash", read_hash},
    {"shop_name", read_shop_name},
    {"receipt_width", read_receipt_width},
    {"receipt_command", read_receipt_command},
    {"low_stock", read_low_stock},
    {"backup_dir", read_backup_dir},
    {"tax_invoice", read_tax_invoice},
    {"seller_pan", read_seller_pan},
    {"shop_address", read_shop_address},
    {"outlet", read_outlet},
    {"vat", read_vat},
    {"calendar", read_calendar},
    {"time_zone", read_time_zone},
    {"receipt_format", read_receipt_format},
    {"printer_width", read_printer_width},
    {"printer_font", read_printer_font},
    {"cash_drawer", read_cash_drawer},
    {"central", read_central},
};

// The libxcrypt scratch area, wiped when done with.
struct crypt_scratch {
  // On the heap because crypt_data takes 32 KiB; make_unique also zeroes it.
  crypt_scratch() : data(std::make_unique<crypt_data>()) {}
  // A plain memset just before the memory is freed could be optimised away; explicit_bzero is not.
  ~crypt_scratch() { explicit_bzero(data.get(), sizeof *data); }
  std::unique_ptr<crypt_data> data;
};

// An open file descriptor, closed when done with.
struct descriptor {
  // Takes over the descriptor: whoever opened it must not close it too.
  explicit descriptor(int opened) : fd(opened) {}
  ~descriptor() {
    if (fd >= 0) ::close(fd);
  }
  // A copy would close the same number twice, the second time perhaps a file opened since.
  descriptor(const descriptor&) = delete;
  descriptor& operator=(const descriptor&) = delete;
  int fd;
};

}  // namespace

store::result<settings> parse_settings(std::string_view text) {
  auto wrong_at = [](int line, const std::string& what) { return store::failure{store::cause::unreadable, at_line(line, what)}; };
  settings out;
  bool seen[std::size(rules)] = {};
  int line_number = 0;
  text = without_bom(text);
  while (!text.empty()) {
    // Blank and comment lines count too, so the number matches what an editor shows.
    ++line_number;
    std::string_view line = trim(next_line(text));
    if (comment_or_blank(line)) continue;
    auto name = name_of(line);
    if (!name) return wrong_at(line_number, "expected 'name = value', found " + text::quoted(line));
    // name_of has found an '=' already, so find cannot fail. The value may be empty; each reader
    // decides whether it takes that.
    std::string_view value = trim(line.substr(line.find('=') + 1));
    auto rule = std::find_if(std::begin(rules), std::end(rules), [&](const setting_rule& r) { return r.name == *name; });
    if (rule == std::end(rules)) return wrong_at(line_number, "unknown setting " + text::quoted(*name));
    bool& taken = seen[rule - std::begin(rules)];
    // Refused even when both lines agree, so which of them holds is never in question.
    if (taken) return wrong_at(line_number, std::string(rule->name) + " is set twice");
    std::string wrong = rule->read(value, out);
    // A reader's fault ends the parse and out is dropped, so no half-read settings reach the
    // caller.
    if (!wrong.empty()) return wrong_at(line_number, wrong);
    taken = true;
  }
  // What is missing, or what one setting needs of another, is checked only after the last line, so
  // the lines may come in any order. These faults belong to no line and carry no number.
  if (!seen[0]) return store::failure{store::cause::unreadable, "user is not set"};
  if (!seen[1]) return store::failure{store::cause::unreadable, "password_hash is not set"};
  // Every invoice must name the seller's PAN: no invoice is better than one without it.
  if (out.tax_invoice && out.seller_pan.empty())
    return store::failure{store::cause::unreadable,
                          "seller_pan is not set; tax_invoice = nepal needs the shop's 9-digit PAN"};
  // A plain text receipt has no way to pulse the drawer.
  if (out.cash_drawer && out.receipt_as != receipt_format::escpos)
    return store::failure{store::cause::unreadable, "cash_drawer = yes needs receipt_format = escpos"};
  return out;
}

store::result<std::string> read_settings_file(const store::site& s) {
  const std::string path = s.path(settings_name);
  std::string text;
  auto refuse = [&](const std::string& why, store::cause what = store::cause::unreadable) {
    return store::failure{what, settings_name + ": " + why};
  };
  // Reads errno when called, so it has to come straight after the call that failed, before
  // anything else can change errno.
  auto cannot_read = [&]() { return refuse(std::string("cannot be read: ") + strerror(errno)); };
  struct stat st{};
  // Looked at before it is opened, so that a FIFO or a device is never opened at all.
  if (::stat(path.c_str(), &st) != 0) {
    // A missing file gets its own cause, so a caller can tell "not set up yet" from "there but
    // unreadable".
    store::cause missing = errno == ENOENT ? store::cause::not_found : store::cause::unreadable;
    return refuse(std::string("cannot be read: ") + strerror(errno), missing);
  }
  if (!S_ISREG(st.st_mode)) return refuse("not a regular file");
  int fd;
  // The path may name something else by now. With O_NONBLOCK, opening a FIFO to read returns at
  // once instead of waiting for a writer, and O_NOCTTY keeps a terminal from becoming the
  // process's own.
  do fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) return cannot_read();
  descriptor file(fd);
  // The checks from here on look at the open file itself, so what they pass is the same file that
  // is read below.
  if (::fstat(fd, &st) != 0) return cannot_read();
  if (!S_ISREG(st.st_mode)) return refuse("not a regular file");
  // Whoever may change cafe.conf chooses the login and the command a receipt runs.
  if (st.st_uid != ::geteuid() && st.st_uid != 0)
    return refuse("belongs to another user (uid " + std::to_string(st.st_uid) + "); it must be yours or root's");
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
    return refuse("others may change it; make it private with chmod 600 " + settings_name);
  std::string too_large = "larger than 64 KiB, too large for a settings file";
  if (static_cast<std::uintmax_t>(st.st_size) > max_settings_size) return refuse(too_large);
  // One byte more than may be taken, to see a file that grew since.
  text.resize(max_settings_size + 1);
  size_t got = 0;
  while (got < text.size()) {
    // read may return less than asked for, so the loop goes on until 0 marks the end or the buffer
    // is full.
    ssize_t n = ::read(fd, text.data() + got, text.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return cannot_read();
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  // got reaches 65537 only when there is more than the 65536 bytes allowed.
  if (got > max_settings_size) return refuse(too_large);
  text.resize(got);
  return text;
}

store::result<settings> load_settings(const store::site& s) {
  store::result<std::string> file = read_settings_file(s);
  // Passed on as it is: these messages start with the file's name already, while those of
  // parse_settings do not.
  if (!file) return file.fault();
  store::result<settings> parsed = parse_settings(*file);
  if (!parsed) return store::failure{parsed.what, settings_name + ": " + parsed.message};
  return parsed;
}

std::string running_user() {
  // Goes by the real uid, whereas read_settings_file checks ownership by the effective one. The
  // name is copied into the string, as a later getpwuid may overwrite it.
  if (const passwd* p = getpwuid(getuid())) return p->pw_name;
  return std::to_string(getuid());
}

bool sound_user(std::string_view name) {
  if (name.empty() || name.size() > max_user) return false;
  for (char c : name) {
    auto u = static_cast<unsigned char>(c);
    // The space falls under this test too, which is what keeps the name to one word. Bytes from
    // 0x80 up pass, so UTF-8 names are taken, and max_user counts their bytes, not characters.
    if (u <= 0x20 || u == 0x7F) return false;
  }
  return true;
}

namespace {

// Costs above these take more than a few hundred milliseconds at every login
// here (yescrypt 2^20: about 220 ms and 128 MiB; scrypt 2^19: about 200 ms;
// bcrypt 12: about 300 ms; 500,000 SHA-crypt rounds: 250 to 300 ms).
constexpr double max_yescrypt_work = 1 << 20;  // N * r * p * (1 + t)
constexpr double max_scrypt_work = 1 << 19;    // N * r * p
// The base-2 logarithm of the work: 13 would take twice as long as 12.
constexpr long max_bcrypt_cost = 12;
constexpr long max_sha_rounds = 500'000;

// The order gives the values: '.' is 0, '/' 1, '0' 2, 'A' 12, 'a' 38 and 'z' 63.
constexpr std::string_view crypt_digits = "./0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

bool crypt_alphabet(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '/'; }

int digit_value(char c) {
  size_t at = crypt_digits.find(c);
  return at == crypt_digits.npos ? -1 : static_cast<int>(at);
}

// The number after text at the start of s (as in "rounds=N$"), or -1.
long number_after(std::string_view s, std::string_view text) {
  if (s.substr(0, text.size()) != text) return -1;
  s.remove_prefix(text.size());
  long n = 0;
  size_t digits = 0;
  // Stopping after ten digits keeps n far from overflowing a 64-bit long.
  while (digits < s.size() && digits < 10 && std::isdigit(static_cast<unsigned char>(s[digits])))
    n = n * 10 + (s[digits++] - '0');
  return digits == 0 ? -1 : n;
}

// One number of yescrypt's parameter field, taken off the front of s: its first
// digit says how many digits follow, each worth 6 bits more than the one after.
std::optional<std::uint64_t> yescrypt_number(std::string_view& s, std::uint64_t min) {
  int c = s.empty() ? -1 : digit_value(s.front());
  if (c < 0) return std::nullopt;
  s.remove_prefix(1);
  std::uint64_t value = min;
  int start = 0, end = 47, more = 0, bits = 0;
  // Each pass moves to a smaller range of first digits that has one more digit behind it: 0-47
  // have none, 48-55 one, 56-59 two, 60-61 three, 62 four and 63 five. value skips past all that
  // shorter forms can say, so with min 0, "j" is 47 and "k." is 48.
  while (c > end) {
    value += static_cast<std::uint64_t>(end + 1 - start) << bits;
    start = end + 1;
    end = start + (62 - end) / 2;
    ++more;
    bits += 6;
  }
  value += static_cast<std::uint64_t>(c - start) << bits;
  for (; more > 0; --more) {
    // A number cut short is refused here rather than taken with its low digits missing.
    int d = s.empty() ? -1 : digit_value(s.front());
    if (d < 0) return std::nullopt;
    s.remove_prefix(1);
    bits -= 6;
    value += static_cast<std::uint64_t>(d) << bits;
  }
  return value;
}

// params: what follows "$y$" or "$gy$": flavour, log2 N, r, then optionally
// which of p, t, g and a ROM follow, and those.
hash_check yescrypt_cost(std::string_view params) {
  constexpr std::uint64_t rw_flavour = 2;  // below it the flavour is plain scrypt's
  // Each call takes its digits off the front of params, so these three must stay in this order.
  // "j9T$" gives flavour 47, log2 N = 11 + 1 = 12 and r = 31 + 1 = 32; the work is 4096 * 32 =
  // 131072, well under the limit.
  auto flavour = yescrypt_number(params, 0);
  auto n_log2 = yescrypt_number(params, 1);
  auto r = yescrypt_number(params, 1);
  // A shift by more than 63 would be undefined when N is worked out below.
  if (!flavour || !n_log2 || !r || *n_log2 > 63) return hash_check::not_a_hash;
  std::uint64_t p = 1, t = 0;
  if (!params.empty() && params.front() != '$') {
    // A set of bits, 1 for p and 2 for t, stored from 1 up: '.' means p alone, '/' t alone and '0'
    // both.
    auto have = yescrypt_number(params, 1);
    if (!have || *have > 3) return hash_check::not_a_hash;  // upgrades (g) and a ROM cannot be checked here
    // A stored p starts at 2, because 1 is what leaving it out means.
    auto p_read = (*have & 1) != 0 ? yescrypt_number(params, 2) : std::optional<std::uint64_t>(1);
    auto t_read = (*have & 2) != 0 ? yescrypt_number(params, 1) : std::optional<std::uint64_t>(0);
    if (!p_read || !t_read) return hash_check::not_a_hash;
    p = *p_read;
    t = *t_read;
  }
  // The parameters must end right at the '$' before the salt; anything left over means they were
  // misread.
  if (params.empty() || params.front() != '$') return hash_check::not_a_hash;
  // Worked out in double, as a 64-bit product could wrap round to a small number and pass for
  // cheap.
  double work = static_cast<double>(std::uint64_t{1} << *n_log2) * static_cast<double>(*r) * static_cast<double>(p) *
                (1 + static_cast<double>(t));
  return work <= (*flavour < rw_flavour ? max_scrypt_work : max_yescrypt_work) ? hash_check::sound
                                                                                : hash_check::too_costly;
}

// params: what follows "$7$": log2 N in one digit, then r and p in five digits
// each, the lowest six bits first.
hash_check scrypt_cost(std::string_view params) {
  if (params.size() < 11) return hash_check::not_a_hash;
  // A character outside the alphabet gives -1, which the test after the loop refuses. A digit is
  // at most 63, so the shift by it is defined.
  int n_log2 = digit_value(params[0]);
  std::uint64_t r = 0, p = 0;
  for (int i = 0; i < 5; ++i) {
    int r_digit = digit_value(params[1 + i]);
    int p_digit = digit_value(params[6 + i]);
    if (r_digit < 0 || p_digit < 0) return hash_check::not_a_hash;
    r |= static_cast<std::uint64_t>(r_digit) << (6 * i);
    p |= static_cast<std::uint64_t>(p_digit) << (6 * i);
  }
  if (n_log2 < 1 || r == 0 || p == 0) return hash_check::not_a_hash;
  // For "CU..../....", N is 2^14, r 32 and p 1: the work is 2^19, exactly the limit, and still
  // sound.
  double work = static_cast<double>(std::uint64_t{1} << n_log2) * static_cast<double>(r) * static_cast<double>(p);
  return work <= max_scrypt_work ? hash_check::sound : hash_check::too_costly;
}

hash_check bcrypt_cost(std::string_view params) {
  // The empty text matches at once, so the number is read from the front: "12$" gives 12.
  return number_after(params, "") <= max_bcrypt_cost ? hash_check::sound : hash_check::too_costly;
}

hash_check sha_cost(std::string_view params) {
  // Without "rounds=" the result is -1, under the limit, which is right: the method then runs its
  // default of 5000 rounds.
  return number_after(params, "rounds=") <= max_sha_rounds ? hash_check::sound : hash_check::too_costly;
}

// The methods taken, the length of the hash that ends each of their strings,
// and how their cost is read from the parameters after the prefix.
struct crypt_method {
  std::string_view prefix;
  // Counted after the last '$'. For bcrypt that is 22 characters of salt and 31 of hash, which no
  // '$' divides.
  size_t hash_length;
  hash_check (*cost)(std::string_view params);
};
constexpr crypt_method methods[] = {
    {"$y$", 43, yescrypt_cost}, {"$gy$", 43, yescrypt_cost}, {"$7$", 43, scrypt_cost},  {"$5$", 43, sha_cost},
    {"$6$", 86, sha_cost},      {"$2b$", 53, bcrypt_cost},   {"$2a$", 53, bcrypt_cost}, {"$2y$", 53, bcrypt_cost}};

}  // namespace

hash_check check_hash(std::string_view hash) {
  // Strings that are not a known method's setting would be taken as weak legacy
  // salts, and '*' or '!' mark a locked password.
  const crypt_method* method = nullptr;
  // Each prefix includes its closing '$', so none is the start of another and the order of methods
  // does not matter.
  for (const auto& m : methods)
    if (hash.substr(0, m.prefix.size()) == m.prefix) method = &m;
  if (method == nullptr) return hash_check::not_a_hash;
  // Also keeps out a NUL, at which crypt_checksalt would stop reading while the later checks saw
  // the whole string.
  for (char c : hash)
    if (!crypt_alphabet(c) && c != '$' && c != '=' && c != ',') return hash_check::not_a_hash;
  if (crypt_checksalt(std::string(hash).c_str()) != CRYPT_SALT_OK) return hash_check::not_a_hash;
  // A bare setting, or a hash cut short or run on, could never match any password.
  std::string_view last = hash.substr(hash.rfind('$') + 1);
  if (last.size() != method->hash_length || !std::all_of(last.begin(), last.end(), crypt_alphabet))
    return hash_check::not_a_hash;
  // Cost comes last, when the shape is known to be right, so a damaged string is called no hash
  // rather than too costly.
  return method->cost(hash.substr(method->prefix.size()));
}

bool sound_hash(const std::string& hash) { return check_hash(hash) == hash_check::sound; }

bool password_matches(const char* password, const std::string& hash) {
  crypt_scratch scratch;
  // The stored hash serves as the setting: crypt reads method, cost and salt from its front, and
  // the same password gives the same string again.
  const char* result = crypt_rn(password, hash.c_str(), scratch.data.get(), sizeof *scratch.data);
  // On failure crypt may return a string starting with '*'. It is turned away before the
  // comparison, so it can never equal a stored "*0".
  if (result == nullptr || result[0] == '*') return false;
  size_t length = strlen(result);
  // Differences are gathered without leaving the loop early, so the time taken does not tell how
  // many leading characters agree.
  unsigned char differ = length != hash.size() ? 1 : 0;
  for (size_t i = 0; i < length && i < hash.size(); ++i)
    differ |= static_cast<unsigned char>(result[i] ^ hash[i]);
  return differ == 0;
}

// Writes the login alone; the other members of s are left out. The values go in unchecked, so they
// need to be ones that sound_user and check_hash accept if parse_settings is to take the result.
std::string format_settings(const settings& s) {
  return "# Login for the cafe counter program; change it with cafe-passwd.\n"
         "user = " + s.expected_user + "\n"
         "password_hash = " + s.password_hash + "\n";
}

std::string with_login(std::string_view existing, const settings& s) {
  existing = without_bom(existing);
  // A file with nothing in it but white space gets the fresh text, with its heading comment.
  if (existing.find_first_not_of(" \t\r\n") == existing.npos) return format_settings(s);
  std::string out;
  bool user_written = false;
  bool hash_written = false;
  while (!existing.empty()) {
    // Has to be asked before next_line takes the '\n' away. It lets a last line without one be
    // copied just as it stands.
    bool ended = existing.find('\n') != existing.npos;
    std::string_view line = next_line(existing);
    // A replaced line keeps its own kind of line end, so a CRLF file does not become mixed.
    std::string_view end_of_line = !line.empty() && line.back() == '\r' ? "\r\n" : "\n";
    std::string_view trimmed = trim(line);
    // A commented-out "# user = x" has no name here and is copied like any other line.
    auto name = comment_or_blank(trimmed) ? std::nullopt : name_of(trimmed);
    // A second user or password_hash line would make the file refused: only the first is kept.
    if (name == "user") {
      if (!user_written) out.append("user = ").append(s.expected_user).append(end_of_line);
      user_written = true;
    } else if (name == "password_hash") {
      if (!hash_written) out.append("password_hash = ").append(s.password_hash).append(end_of_line);
      hash_written = true;
    } else {
      out.append(line);
      if (ended) out.append("\n");
    }
  }
  // Closes an unended last line, so that a login line added below does not run on from it.
  if (!out.empty() && out.back() != '\n') out += '\n';
  if (!user_written) out += "user = " + s.expected_user + "\n";
  if (!hash_written) out += "password_hash = " + s.password_hash + "\n";
  return out;
}

std::string hash_password(const std::string& password) {
  char setting[CRYPT_GENSALT_OUTPUT_SIZE];
  // A count of 0 asks for the method's default cost, and a null pointer for random bytes makes
  // libxcrypt draw the salt from the system, so the same password hashes differently each time.
  if (!crypt_gensalt_rn("$y$", 0, nullptr, 0, setting, sizeof setting)) return {};
  auto data = std::make_unique<crypt_data>();
  const char* hashed = crypt_rn(password.c_str(), setting, data.get(), sizeof *data);
  // Copied out before the wipe, because hashed points into data.
  std::string result = hashed && hashed[0] != '*' ? hashed : "";
  explicit_bzero(data.get(), sizeof *data);
  return result;
}

// text is not parsed first: if parse_settings would refuse it, the next load_settings does.
bool write_settings_file(const store::site& s, const std::string& text) {
  return store::replace_file(s, s.path(settings_name),
                             [&](store::file& temp) { return temp.write_at(0, text.data(), text.size()); });
}

}  // namespace config
