#pragma once
// The settings of cafe.conf: the logins (`user = NAME`, `password_hash = HASH`,
// and `user.NAME = ROLE HASH` for each further user) and the optional shop
// settings the receipts, the journal and the reports use.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/staff.h"
#include "store/record.h"
#include "store/result.h"
#include "store/site.h"
#include "text/calendar.h"
#include "text/zone.h"

namespace config {

// The settings file's name in the site, as messages show it.
inline const std::string settings_name = "cafe.conf";
// The longest user name the login takes.
inline constexpr std::size_t max_user = 32;
// Longest password the login reads; it ends there without Enter.
inline constexpr int max_password = 10;
// A settings file is a few lines; anything larger is not one.
inline constexpr std::size_t max_settings_size = 64 * 1024;
// In cells, by the screens' rule.
inline constexpr int max_shop_name = 40;
inline constexpr int max_shop_address = 60;
inline constexpr std::size_t max_outlet = 8;
// VAT in hundredths of a percent: 13% unless cafe.conf says otherwise, at most 100%.
inline constexpr int default_vat = 1300;
inline constexpr int max_vat = 10000;
inline constexpr int min_receipt_width = 32;
inline constexpr int max_receipt_width = 80;
inline constexpr int default_low_stock = 5;
// The largest level low_stock may name: the largest quantity an item takes.
inline constexpr int max_low_stock = store::max_quantity;
// The most tables cafe.conf may name.
inline constexpr int max_tables = 999;
// The payment methods a counter offers, each a word of a-z.
inline constexpr std::size_t max_payment_methods = 8;
inline constexpr std::size_t max_method_name = 12;
// The largest cash_float, in paisa: ten million rupees, more than any drawer holds.
inline constexpr std::int64_t max_cash_float = 1'000'000'000;

// The address the department publishes for its API; cbms_url replaces it.
inline constexpr std::string_view published_cbms_url = "https://cbapi.ird.gov.np";
// The file beside cafe.conf that holds the CBMS password alone.
inline const std::string cbms_secret_name = "cbms.secret";

enum class receipt_format { text, escpos };

// `station_NAME = PROGRAM ARGS`: the command that prints a station's order slips.
inline constexpr std::string_view station_prefix = "station_";
struct station {
  std::string name;                  // 1 to 12 of a-z
  std::vector<std::string> command;  // program and arguments, run without a shell; never empty
};

// Every member after the login has an initializer, so {user, hash} gives the defaults.
struct settings {
  // The pair of a cafe with one login, its manager; both empty when every user has a line of their own.
  std::string expected_user;
  std::string password_hash;  // a crypt(3) string
  std::vector<user> staff{};  // the `user.NAME` lines, in the file's order
  // What a cashier's line asks a manager's password for; nothing unless cafe.conf names it.
  config::approval approval{};
  // UTF-8 text of 1 to 40 cells, every character shown as it is.
  std::string shop_name = "ZEM CAFE";
  int receipt_width = 42;
  // Program and arguments, run without a shell; empty when no receipt is printed.
  std::vector<std::string> receipt_command{};
  // The station_NAME lines, in the file's order.
  std::vector<config::station> stations{};
  // Set only when cafe.conf names a level, so the bill can mark low stock only then.
  std::optional<int> low_stock{};
  // Table service: the tables' count (1 to max_tables); none: every bill is a counter sale.
  std::optional<int> tables{};
  int low_stock_level() const { return low_stock.value_or(default_low_stock); }
  // Where every close leaves a backup of the cafe's files, in a dated folder; empty when none is made.
  std::string backup_dir{};
  // tax_invoice = nepal: the receipts are tax invoices by Nepal's rules, with the seller's PAN.
  bool tax_invoice = false;
  std::string seller_pan{};    // 9 digits; required with tax_invoice
  std::string shop_address{};  // UTF-8, 1 to 60 cells; empty when not set
  std::string outlet = "MAIN";  // the code in every invoice number: 1 to 8 of A-Z and 0-9
  // ask_buyer = yes: each invoice asks for the buyer's PAN and name after its total.
  bool ask_buyer = false;
  int vat = default_vat;        // hundredths of a percent; 0 for a shop registered for PAN only
  // The whole percent of the VAT on a bill's electronically paid part the buyer gets back; 0: none.
  int vat_refund = 0;
  // The most a bill's `disc N` may take off, in whole percent; 0: no discounts.
  int max_discount = 0;
  text::calendar calendar = text::calendar::ad;
  // The shop's one time zone for every date shown; unnamed, the system's.
  text::zone time_zone{};
  // How receipt_command gets a receipt: plain text, or ESC/POS for a thermal printer.
  receipt_format receipt_as = receipt_format::text;
  int printer_width = 80;  // mm: 58 or 80
  // The font for receipt lines the printer's code page lacks; empty: the usual places.
  std::string printer_font{};
  // Whether an ESC/POS receipt opens the cash drawer wired to the printer.
  bool cash_drawer = false;
  // The head office's PostgreSQL, a libpq connection string or URI without a password; empty when none.
  // Kept as text: only what connects to it loads libpq to check it.
  std::string central{};
  // The methods the bill asks to be paid by, in the order offered; empty: no payment step.
  std::vector<std::string> payments{};
  // The cash in the drawer when the day opens, in paisa: part of the cash the Z expects.
  std::int64_t cash_float = 0;
  // The tax department's CBMS: its address (http or https, no closing slash) and the taxpayer's user name there.
  std::string cbms_url = std::string(published_cbms_url);
  std::string cbms_user{};
};

// The settings, or what is wrong with the text (unreadable, with its line number).
store::result<settings> parse_settings(std::string_view text);
// The site's cafe.conf, read only if it is a private regular file (see
// config/private_file.h), then parsed; the message names the file.
store::result<settings> load_settings(const store::site& s);

// The command of the station of that name; nothing when cafe.conf has no station_NAME for it.
std::optional<std::vector<std::string>> station_command(const std::vector<station>& stations, std::string_view name);

// Every user: the pair's first, then the others in the file's order.
std::vector<user> users(const settings& s);
// The user of that name; nothing when there is none.
std::optional<user> find_user(const settings& s, std::string_view name);

// The login name of the user running this process (its uid when it has none),
// as the companion commands record who made a change.
std::string running_user();

// Whether name can be the user: one word of printable bytes, at most max_user long.
bool sound_user(std::string_view name);

}  // namespace config
