/*
 * Turns the text of cafe.conf into a settings value, or into one message saying what is wrong with
 * it. load_settings gets the bytes from read_settings_file and hands them to parse_settings, which
 * passes each line's value to a reader: read_staff for `user.NAME`, read_station for
 * `station_NAME`, else the one the rules table gives for the name. A reader stores a good value in
 * the settings object they all share and returns an empty string; any other return is the
 * complaint, and parsing stops there. Checks that span several settings wait until the last line
 * is read, as lines may come in any order.
 */
#include "config/settings.h"

#include <locale.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>

#include "config/lines.h"
#include "config/password.h"
#include "config/private_file.h"
#include "text/cells.h"
#include "text/fields.h"
#include "text/numbers.h"
#include "text/tax.h"

namespace config {
namespace {

constexpr std::string_view blanks = " \t";

std::string at_line(int line, const std::string& what) {
  return "line " + std::to_string(line) + ": " + what;
}

// Takes s only when the whole of it is a number: "42" gives 42, while "42x", "+42", an empty
// string and a number too large for a long give nothing. A minus sign is accepted, so callers must
// test the lower bound themselves.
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

// What is wrong with the hash of the setting named, if anything.
std::string hash_fault(std::string_view setting, std::string_view hash) {
  // Neither message quotes the hash, unlike what other readers do with a bad value, so these
  // errors never print it.
  switch (check_hash(hash)) {
    case hash_check::sound: return {};
    case hash_check::not_a_hash: return std::string(setting) + " is not a crypt(3) hash (make one with cafe-passwd)";
    case hash_check::too_costly:
      return std::string(setting) + " costs too much to check at every login (make one with cafe-passwd)";
  }
  return {};
}

std::string read_hash(std::string_view value, settings& out) {
  if (std::string wrong = hash_fault("password_hash", value); !wrong.empty()) return wrong;
  out.password_hash = value;
  return {};
}

// `user.NAME = ROLE HASH`: a user besides the pair's.
std::string read_staff(std::string_view name, std::string_view value, settings& out) {
  if (!sound_staff_name(name)) return "user name " + text::quoted(name) + " is not 1 to 16 of a-z, 0-9, _ and -";
  std::string setting = std::string(staff_prefix) + std::string(name);
  // `user.NAME` lines have no row in the rules table and so no seen flag; a repeated name has to
  // be looked for here.
  for (const user& u : out.staff)
    if (u.name == name) return setting + " is set twice";
  // With no blank in the value gap is npos: the first substr then takes the whole value as the
  // role, and the hash stays empty for hash_fault to judge. For "cashier HASH" gap is 7, and the
  // hash is what follows it.
  size_t gap = value.find_first_of(blanks);
  std::optional<role> r = role_named(value.substr(0, gap));
  if (!r) return setting + " is not 'manager HASH' or 'cashier HASH'";
  std::string_view hash = gap == value.npos ? std::string_view() : trim(value.substr(gap));
  if (std::string wrong = hash_fault(setting + "'s hash", hash); !wrong.empty()) return wrong;
  out.staff.push_back({std::string(name), *r, std::string(hash)});
  return {};
}

// The cells of text, or -1 when the screens would not show it as it is;
// counted as in C.UTF-8 whatever the locale, so cafe.conf means the same in any.
int text_cells(std::string_view value) {
  // newlocale returns 0 where the system lacks C.UTF-8; the count is then made in whatever locale
  // is in force. uselocale switches this thread alone.
  locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  locale_t before = utf8 ? uselocale(utf8) : static_cast<locale_t>(0);
  int n = text::shown_as_is(value) ? text::cells(value) : -1;
  if (utf8) {
    // The thread must be back in its former locale before utf8 is freed, as freeing a locale still
    // in use is undefined.
    uselocale(before);
    freelocale(utf8);
  }
  return n;
}

std::string read_shop_name(std::string_view value, settings& out) {
  int n = text_cells(value);
  // The -1 of text that cannot be shown as it is fails n < 1 as well. The limits in this message
  // are written out, as in most readers' messages, so a change to max_shop_name must be made in
  // both places.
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

// There is no word for "off": leaving the line out is what keeps tax_invoice false. The PAN it
// needs may stand on a later line, so parse_settings looks for it at the end.
std::string read_tax_invoice(std::string_view value, settings& out) {
  if (value != "nepal") return "tax_invoice " + text::quoted(value) + " is not nepal, the one set of rules known";
  out.tax_invoice = true;
  return {};
}

std::string read_seller_pan(std::string_view value, settings& out) {
  if (!text::is_pan(value)) return "seller_pan " + text::quoted(value) + " is not 9 digits";
  out.seller_pan = value;
  return {};
}

std::string read_outlet(std::string_view value, settings& out) {
  // all_of is true of an empty range, so the empty value needs its own test below.
  bool code = std::all_of(value.begin(), value.end(), [](char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); });
  if (value.empty() || value.size() > max_outlet || !code)
    return "outlet " + text::quoted(value) + " is not 1 to 8 of A-Z and 0-9";
  out.outlet = value;
  return {};
}

std::string read_vat(std::string_view value, settings& out) {
  // A sign is no part of a rate of tax.
  text::number n = value.find_first_of("+-") == value.npos ? text::cents_amount(value, max_vat) : text::number{};
  if (!n.value) return "vat " + text::quoted(value) + " is not a percentage from 0 to 100 with at most two decimals";
  // The value is in hundredths of a percent: "13" gives 1300 and "13.5" gives 1350. The limit of
  // max_vat, 10000, keeps it well within an int.
  out.vat = static_cast<int>(*n.value);
  return {};
}

std::string read_vat_refund(std::string_view value, settings& out) {
  auto n = whole_number(value);
  // The range is tested on the long before it is narrowed to int, so a huge number is refused
  // rather than cut down to one that looks valid. !n comes first because *n may not be read when
  // there is no number.
  if (!n || *n < 0 || *n > 100) return "vat_refund " + text::quoted(value) + " is not a whole percentage from 0 to 100";
  out.vat_refund = static_cast<int>(*n);
  return {};
}

std::string read_max_discount(std::string_view value, settings& out) {
  auto n = whole_number(value);
  if (!n || *n < 0 || *n > 100) return "max_discount " + text::quoted(value) + " is not a whole percentage from 0 to 100";
  out.max_discount = static_cast<int>(*n);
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
  if (!n || *n < min_receipt_width || *n > max_receipt_width)
    return "receipt_width " + text::quoted(value) + " is not a whole number from 32 to 80";
  out.receipt_width = static_cast<int>(*n);
  return {};
}

// A control byte other than the tab, which no command or path needs.
bool holds_control(std::string_view value) {
  // char may be signed, and then the bytes of UTF-8 text from 0x80 up would be negative and count
  // as below 0x20; the cast keeps such text allowed.
  return std::any_of(value.begin(), value.end(), [](char c) {
    auto u = static_cast<unsigned char>(c);
    return (u < 0x20 && u != '\t') || u == 0x7F;
  });
}

// A program and its arguments split at blanks, as no shell is asked to.
std::string read_command(std::string_view setting, std::string_view value, std::vector<std::string>& out) {
  if (holds_control(value)) return std::string(setting) + " " + text::quoted(value) + " holds a control character";
  out.clear();
  // Each turn takes one word and the blank after it. For "prog  -x" the first find gives 4 and
  // stores "prog"; the rest, " -x", gives 0, so only the blank is dropped; then "-x" gives npos
  // and is taken whole. Quotes are ordinary bytes here, so no argument can contain a blank. An
  // empty value leaves an empty list, which for receipt_command means that no receipt is printed.
  while (!value.empty()) {
    size_t end = value.find_first_of(blanks);
    if (end != 0) out.emplace_back(value.substr(0, end));
    value.remove_prefix(end == value.npos ? value.size() : end + 1);
  }
  return {};
}

std::string read_receipt_command(std::string_view value, settings& out) {
  return read_command("receipt_command", value, out.receipt_command);
}

std::string read_station(std::string_view name, std::string_view value, settings& out) {
  std::string setting = std::string(station_prefix) + std::string(name);
  if (text::station_fault(name)) return "station name " + text::quoted(name) + " is not 1 to 12 of a-z";
  for (const station& s : out.stations)
    if (s.name == name) return setting + " is set twice";
  // Built apart and added only once its command has passed, so out.stations never holds a station
  // without one.
  station added{std::string(name), {}};
  if (std::string wrong = read_command(setting, value, added.command); !wrong.empty()) return wrong;
  // A station with no command would lose every slip sent to it without a word.
  if (added.command.empty()) return setting + " is empty: it needs the command that prints its slips";
  out.stations.push_back(std::move(added));
  return {};
}

std::string read_low_stock(std::string_view value, settings& out) {
  // Zero is a level of its own, not the same as leaving the line out: the optional then holds 0
  // and low_stock_level gives 0 instead of the default 5.
  auto n = whole_number(value);
  if (!n || *n < 0 || *n > max_low_stock)
    return "low_stock " + text::quoted(value) + " is not a whole number from 0 to 99999999";
  out.low_stock = static_cast<int>(*n);
  return {};
}

std::string read_tables(std::string_view value, settings& out) {
  // Zero is refused because a cafe without tables leaves the line out, which keeps the optional
  // empty.
  auto n = whole_number(value);
  if (!n || *n < 1 || *n > max_tables) return "tables " + text::quoted(value) + " is not a whole number from 1 to 999";
  out.tables = static_cast<int>(*n);
  return {};
}

std::string read_backup_dir(std::string_view value, settings& out) {
  // Only the form of the path is checked; whether the folder exists is not looked at here.
  if (value.empty() || holds_control(value))
    return "backup_dir " + text::quoted(value) + " is not a path: empty or holding a control character";
  out.backup_dir = value;
  return {};
}

std::string read_time_zone(std::string_view value, settings& out) {
  text::result<text::zone> z = text::load_zone(value);
  if (!z) return "time_zone " + z.message;
  out.time_zone = std::move(*z);
  return {};
}

std::string read_receipt_format(std::string_view value, settings& out) {
  if (value != "text" && value != "escpos") return "receipt_format " + text::quoted(value) + " is not text or escpos";
  out.receipt_as = value == "escpos" ? receipt_format::escpos : receipt_format::text;
  return {};
}

std::string read_printer_width(std::string_view value, settings& out) {
  // Compared as text, not as a number, so "080" is refused.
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

std::string read_ask_buyer(std::string_view value, settings& out) {
  if (value != "yes" && value != "no") return "ask_buyer " + text::quoted(value) + " is not yes or no";
  out.ask_buyer = value == "yes";
  return {};
}

// `approval = corrections returns discounts`: any of the words, at least one.
std::string read_approval(std::string_view value, settings& out) {
  // Built before the loop, because the loop eats value from the front and the message must quote
  // all of it.
  std::string wrong = "approval " + text::quoted(value) + " is not a list of corrections, returns and discounts";
  approval a;
  // parse_settings passes the value trimmed, so one that is not empty holds at least one word. A
  // word given twice counts as once.
  if (value.empty()) return wrong;
  while (!value.empty()) {
    size_t end = value.find_first_of(blanks);
    std::string_view word = value.substr(0, end);
    if (word == "corrections") a.corrections = true;
    else if (word == "returns") a.returns = true;
    else if (word == "discounts") a.discounts = true;
    else if (!word.empty()) return wrong;
    value.remove_prefix(end == value.npos ? value.size() : end + 1);
  }
  out.approval = a;
  return {};
}

// Kept as text: the chain checks it when it connects, so that no other program loads libpq for it.
std::string read_central(std::string_view value, settings& out) {
  out.central = value;
  return {};
}

// An http or https address with a host, its closing slash dropped: the paths are added to it.
std::string read_cbms_url(std::string_view value, settings& out) {
  // The index of the host's first byte, 7 or 8, or 0 when the value starts with neither scheme.
  // Only lower-case schemes match.
  const std::size_t host = value.substr(0, 7) == "http://" ? 7 : value.substr(0, 8) == "https://" ? 8 : 0;
  // Bytes from 0x80 up fail whether char is signed or not: as negative numbers they are below ' ',
  // as positive ones above 0x7f.
  bool plain = std::all_of(value.begin(), value.end(), [](char c) { return c > ' ' && c < 0x7f; });
  // The order of the tests matters: value[host] may be read only once the size shows that
  // something follows the scheme.
  if (host == 0 || !plain || value.size() == host || value[host] == '/')
    return "cbms_url " + text::quoted(value) + " is not an http:// or https:// address";
  while (value.back() == '/') value.remove_suffix(1);
  // Dropping slashes stops at the host's first byte at the latest, as the check above has made
  // sure that it is not a slash.
  out.cbms_url = value;
  return {};
}

std::string read_cbms_user(std::string_view value, settings& out) {
  if (!sound_user(value)) return "cbms_user " + text::quoted(value) + " is not one word of 1 to 32 printable bytes";
  out.cbms_user = value;
  return {};
}

bool method_name(std::string_view name) {
  return !name.empty() && name.size() <= max_method_name &&
         std::all_of(name.begin(), name.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

std::string read_payments(std::string_view value, settings& out) {
  std::vector<std::string> methods;
  while (!value.empty()) {
    size_t end = value.find_first_of(blanks);
    std::string_view name = value.substr(0, end);
    // The word is cut off before the test for an empty one; otherwise two blanks in a row would be
    // met again and again without end. name stays valid, as it points into the text and not into
    // value.
    value.remove_prefix(end == value.npos ? value.size() : end + 1);
    if (name.empty()) continue;
    if (!method_name(name)) return "payments: " + text::quoted(name) + " is not 1 to 12 of a-z";
    // A method's place in the list is the order it is offered in, so the words are kept as written
    // and a repeat is refused, not merged.
    if (std::find(methods.begin(), methods.end(), name) != methods.end())
      return "payments: " + text::quoted(name) + " is named twice";
    methods.emplace_back(name);
  }
  if (methods.empty() || methods.size() > max_payment_methods) return "payments is not a list of 1 to 8 methods";
  out.payments = std::move(methods);
  return {};
}

std::string read_cash_float(std::string_view value, settings& out) {
  // Counted in paisa: "1500.50" gives 150050, and the limit of 1'000'000'000 is the 10000000 the
  // message names. A value with a sign never reaches cents_amount.
  text::number n = value.find_first_of("+-") == value.npos ? text::cents_amount(value, max_cash_float) : text::number{};
  if (!n.value) return "cash_float " + text::quoted(value) + " is not an amount from 0 to 10000000 with at most two decimals";
  out.cash_float = *n.value;
  return {};
}

struct setting_rule {
  std::string_view name;
  reader read;
};
// `user` and `password_hash` must stay the first two rows: parse_settings reads seen[0] and
// seen[1] as theirs. The other rows may stand in any order, and a new setting needs a reader and a
// row here.
constexpr setting_rule rules[] = {
    {"user", read_user},
    {"password_hash", read_hash},
    {"shop_name", read_shop_name},
    {"receipt_width", read_receipt_width},
    {"receipt_command", read_receipt_command},
    {"low_stock", read_low_stock},
    {"tables", read_tables},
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
    {"payments", read_payments},
    {"cash_float", read_cash_float},
    {"approval", read_approval},
    {"ask_buyer", read_ask_buyer},
    {"vat_refund", read_vat_refund},
    {"cbms_url", read_cbms_url},
    {"cbms_user", read_cbms_user},
    {"max_discount", read_max_discount},
};

}  // namespace

store::result<settings> parse_settings(std::string_view text) {
  auto wrong_at = [](int line, const std::string& what) { return store::failure{store::cause::unreadable, at_line(line, what)}; };
  settings out;
  // One flag for each row of rules, at the same index.
  bool seen[std::size(rules)] = {};
  int line_number = 0;
  text = without_bom(text);
  while (!text.empty()) {
    // Counted before comments and blank lines are skipped, so the number in a message is the
    // line's place in the file.
    ++line_number;
    std::string_view line = trim(next_line(text));
    if (comment_or_blank(line)) continue;
    auto name = name_of(line);
    if (!name) return wrong_at(line_number, "expected 'name = value', found " + text::quoted(line));
    // Cut at the first '=' only, so a value may hold more of them: `central = host=db dbname=cafe`
    // keeps "host=db dbname=cafe".
    std::string_view value = trim(line.substr(line.find('=') + 1));
    // The prefix includes the dot, so the plain `user` line goes on to the table. Both prefixes
    // are tested first: a row whose name began with either would never be reached.
    if (name->substr(0, staff_prefix.size()) == staff_prefix) {
      std::string wrong = read_staff(name->substr(staff_prefix.size()), value, out);
      if (!wrong.empty()) return wrong_at(line_number, wrong);
      continue;
    }
    if (name->substr(0, station_prefix.size()) == station_prefix) {
      std::string wrong = read_station(name->substr(station_prefix.size()), value, out);
      if (!wrong.empty()) return wrong_at(line_number, wrong);
      continue;
    }
    auto rule = std::find_if(std::begin(rules), std::end(rules), [&](const setting_rule& r) { return r.name == *name; });
    if (rule == std::end(rules)) return wrong_at(line_number, "unknown setting " + text::quoted(*name));
    // A reference, so setting taken below marks the flag in seen.
    bool& taken = seen[rule - std::begin(rules)];
    if (taken) return wrong_at(line_number, std::string(rule->name) + " is set twice");
    std::string wrong = rule->read(value, out);
    if (!wrong.empty()) return wrong_at(line_number, wrong);
    taken = true;
  }
  // The pair is whole or absent; without it the users' own lines are the logins.
  if (!seen[0] && (seen[1] || out.staff.empty())) return store::failure{store::cause::unreadable, "user is not set"};
  // With the test above, the pair passes only when both lines are there, or when neither is and
  // some `user.NAME` line is.
  if (seen[0] && !seen[1]) return store::failure{store::cause::unreadable, "password_hash is not set"};
  // This cannot be done in read_staff, as the `user` line may come after the staff lines. Without
  // the pair expected_user is empty and matches nobody, since sound_staff_name refuses an empty
  // name.
  for (const user& u : out.staff)
    if (u.name == out.expected_user)
      return store::failure{store::cause::unreadable, "user " + text::quoted(u.name) + " is set twice"};
  // Someone must be able to close the day.
  std::vector<user> all = users(out);
  // users() gives the pair as a manager, so this can fail only for a file with `user.NAME` lines
  // alone, all of them cashiers.
  if (std::none_of(all.begin(), all.end(), [](const user& u) { return u.role == role::manager; }))
    return store::failure{store::cause::unreadable, "no user is a manager (make one with cafe-passwd NAME --role manager)"};
  // Every invoice must name the seller's PAN: no invoice is better than one without it.
  if (out.tax_invoice && out.seller_pan.empty())
    return store::failure{store::cause::unreadable,
                          "seller_pan is not set; tax_invoice = nepal needs the shop's 9-digit PAN"};
  // Only a tax invoice has a buyer.
  if (out.ask_buyer && !out.tax_invoice)
    return store::failure{store::cause::unreadable, "ask_buyer = yes needs tax_invoice = nepal"};
  // The refund is Nepal's, shown on its tax invoice alone.
  if (out.vat_refund != 0 && !out.tax_invoice)
    return store::failure{store::cause::unreadable, "vat_refund needs tax_invoice = nepal"};
  // A plain text receipt has no way to pulse the drawer.
  if (out.cash_drawer && out.receipt_as != receipt_format::escpos)
    return store::failure{store::cause::unreadable, "cash_drawer = yes needs receipt_format = escpos"};
  return out;
}

store::result<settings> load_settings(const store::site& s) {
  store::result<std::string> file = read_settings_file(s);
  // Passed on with its cause unchanged, so a caller can tell a missing file (not_found) from one
  // that is refused.
  if (!file) return file.fault();
  store::result<settings> parsed = parse_settings(*file);
  if (!parsed) return store::failure{parsed.what, settings_name + ": " + parsed.message};
  return parsed;
}

// read_station refuses repeated names and empty commands, so in parsed settings the first match is
// the only one, and a command returned has at least its program.
std::optional<std::vector<std::string>> station_command(const std::vector<station>& stations, std::string_view name) {
  for (const station& st : stations)
    if (st.name == name) return st.command;
  return std::nullopt;
}

// An empty expected_user is the sign that there is no pair. The pair comes first, which makes its
// hash the one user_matching uses for unknown names. The list is a copy, so changing it leaves the
// settings alone.
std::vector<user> users(const settings& s) {
  std::vector<user> out;
  if (!s.expected_user.empty()) out.push_back({s.expected_user, role::manager, s.password_hash});
  out.insert(out.end(), s.staff.begin(), s.staff.end());
  return out;
}

// The list from users() lives only as long as the loop, so the match is returned as a copy, not as
// a reference into it.
std::optional<user> find_user(const settings& s, std::string_view name) {
  for (const user& u : users(s))
    if (u.name == name) return u;
  return std::nullopt;
}

std::string running_user() {
  // getpwuid returns storage that a later call may overwrite; the returned string is a copy of the
  // name. The uid is the real one, not the effective one.
  if (const passwd* p = getpwuid(getuid())) return p->pw_name;
  return std::to_string(getuid());
}

// The limit is in bytes, not letters, and bytes from 0x80 up are allowed: ten letters of three
// bytes each fit in 32, eleven do not.
bool sound_user(std::string_view name) {
  if (name.empty() || name.size() > max_user) return false;
  for (char c : name) {
    auto u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u == 0x7F) return false;
  }
  return true;
}

}  // namespace config
