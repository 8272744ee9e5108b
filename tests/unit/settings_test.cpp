// cafe.conf: what the parser refuses and accepts, the file checks, the crypt
// check, and the rewrite of the login that keeps every other line.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <string>
#include <vector>

#include "config/password.h"
#include "config/private_file.h"
#include "config/settings.h"
#include "config/write.h"
#include "text/cells.h"
#include "tests/unit/support.h"

namespace {

// "pass", as cafe-passwd and `openssl passwd -6` make it.
const std::string yescrypt_pass = "$y$j9T$9UvUlP8IcMlAUbwSHx/lv.$WX6wFJYzlhSqyofNtZfL6qOdluzCWTBs9ldRWS6TSV/";
const std::string sha512_pass =
    "$6$saltsalt$KN.twvCyfwE67paW76hS2/bacYkY9PxIhxqYG9vL5bZmIwWBGDJ6mu4HlCosKUBfQwVXKXxXVXPcqdwd1Ip0X/";
// The shipped hash with its cost field changed (its salt and hash part stay well formed).
std::string yescrypt_costing(const std::string& params) {
  return "$y$" + params + yescrypt_pass.substr(6);
}
const std::string hash_tail = std::string(43, 'a');

std::string conf(const std::string& user, const std::string& hash) {
  return "user = " + user + "\npassword_hash = " + hash + "\n";
}

const std::string login = conf("user", yescrypt_pass);
// A name of wide characters: 21 of them take 42 cells.
std::string wide(int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += "\xe8\x8c\xb6";  // U+8336, tea
  return out;
}
const std::string wide_21 = wide(21);

TEST(settings, refusals) {
  struct refusal {
    std::string text;
    std::string why;  // part of the message
  };
  const std::string hash_line = "password_hash = " + yescrypt_pass + "\n";
  const std::vector<refusal> refusals = {
      {"", "user is not set"},
      {"# nothing here\n\n", "user is not set"},
      {"\xEF\xBB\xBF", "user is not set"},
      {"user = user\n", "password_hash is not set"},
      {hash_line, "user is not set"},
      {"user = user\n" + hash_line + "colour = red\n", "line 3: unknown setting \"colour\""},
      {"user = user\nuser = other\n" + hash_line, "line 2: user is set twice"},
      {"user = user\n" + hash_line + hash_line, "line 3: password_hash is set twice"},
      {"user user\n" + hash_line, "line 1"},
      {"user = \n" + hash_line, "line 1"},
      {"user = us er\n" + hash_line, "line 1"},
      {"user = " + std::string(33, 'u') + "\n" + hash_line, "line 1"},
      {"user = a\x01" "b\n" + hash_line, "line 1"},
      {"user = a\x7f" "b\n" + hash_line, "line 1"},
      // A byte order mark is taken only at the very start.
      {"\n\xEF\xBB\xBFuser = user\n" + hash_line, "line 2: unknown setting \"\\u{feff}user\""},
      // Bytes from the file are shown escaped, never sent to the terminal.
      {login + "\x1b[2J = 1\n", "line 3: unknown setting \"\\x1b[2J\""},
      {login + "\x1b]0;owned\x07\n", "line 3: expected 'name = value', found \"\\x1b]0;owned\\x07\""},
      {login + "caf\xc3\xa9 = 1\n", "unknown setting \"caf\u00e9\""},
      {"user = a\x1b[2Jb\n" + hash_line, "line 1: user \"a\\x1b[2Jb\""},
      {login + std::string(100, 'x') + "\n", "found \"" + std::string(40, 'x') + "...\""},
      {"user = user\npassword_hash =\n", "line 2"},
      {conf("user", "pass"), "line 2"},
      {conf("user", "*"), "line 2"},
      {conf("user", "!" + sha512_pass), "line 2"},
      {conf("user", "!" + yescrypt_pass), "line 2"},
      {conf("user", "*" + yescrypt_pass), "line 2"},
      {conf("user", "abc"), "line 2"},
      {conf("user", "abJnggxhB/yWI"), "line 2"},              // a legacy DES hash
      {conf("user", "$6$salt"), "line 2"},                     // a setting with no hash
      {conf("user", "$6$saltsalt$"), "line 2"},
      {conf("user", "$y$j9T$9UvUlP8IcMlAUbwSHx/lv."), "line 2"},
      {conf("user", "$y$j9T$9UvUlP8IcMlAUbwSHx/lv.$"), "line 2"},
      {conf("user", sha512_pass.substr(0, sha512_pass.size() - 5)), "line 2"},  // cut short
      {conf("user", yescrypt_pass + "x"), "line 2"},
      {conf("user", "$6$saltsalt$KN.twvCyfwE67paW76hS2/bacYkY9PxIhxqYG9vL5bZmIwWBGDJ6mu4HlCosKUBfQwVXKXxXVXPcqdwd1Ip0X?"),
       "line 2"},
      {conf("user", "$9$saltsalt$KN.twvCyfwE67paW76hS2"), "line 2"},  // no such method
      // yescrypt parameters that cannot be read, or that need what crypt does not have.
      {conf("user", yescrypt_costing("j")), "line 2: password_hash is not a crypt(3) hash"},
      {conf("user", yescrypt_costing("j9Tz")), "line 2: password_hash is not a crypt(3) hash"},  // a long number cut short
      {conf("user", yescrypt_costing("j9T1.")), "line 2: password_hash is not a crypt(3) hash"},  // upgrades
      {conf("user", yescrypt_costing("j9T5.")), "line 2: password_hash is not a crypt(3) hash"},  // a ROM
      {conf("user", yescrypt_costing("jkDT")), "line 2: password_hash is not a crypt(3) hash"},   // N past 2^63
      {conf("user", "$7$CU..../..?.abcdefgh$" + hash_tail), "line 2"},
      {conf("user", "$7$.U..../....abcdefgh$" + hash_tail), "line 2"},  // N of 1
      // Costs that would make every login, and the start, look like a hang.
      {conf("user", "$2b$13$" + std::string(53, 'a')), "line 2: password_hash costs too much"},
      {conf("user", "$2b$31$" + std::string(53, 'a')), "line 2: password_hash costs too much"},
      {conf("user", "$6$rounds=500001$saltsalt$" + std::string(86, 'a')), "line 2: password_hash costs too much"},
      {conf("user", "$6$rounds=999999999$saltsalt$" + std::string(86, 'a')), "line 2: password_hash costs too much"},
      {conf("user", yescrypt_costing("jJT")), "line 2: password_hash costs too much"},   // 16 GiB, seconds a try
      {conf("user", yescrypt_costing("jDT")), "line 2: password_hash costs too much"},   // N 2^16, r 32
      {conf("user", yescrypt_costing("j9nE")), "line 2: password_hash costs too much"},  // r 257
      {conf("user", yescrypt_costing("j9T.C")), "line 2: password_hash costs too much"},  // p 16
      {conf("user", yescrypt_costing("jBT/0")), "line 2: password_hash costs too much"},  // t 3
      {conf("user", yescrypt_costing(".CT")), "line 2: password_hash costs too much"},    // plain scrypt flavour
      {conf("user", "$gy$jJT$9UvUlP8IcMlAUbwSHx/lv.$" + hash_tail), "line 2: password_hash costs too much"},
      {conf("user", "$7$DU..../....abcdefgh$" + hash_tail), "line 2: password_hash costs too much"},
      {conf("user", "$7$CU..../0...abcdefgh$" + hash_tail), "line 2: password_hash costs too much"},  // p 129
      // The shop's settings.
      {login + "shop_name =\n", "line 3: shop_name \"\" is not 1 to 40 cells of text shown as it is"},
      {login + "shop_name = " + std::string(41, 'Z') + "\n", "line 3: shop_name"},
      {login + "shop_name = ZEM\tCAFE\n", "line 3: shop_name \"ZEM\\tCAFE\""},
      {login + "shop_name = " + wide_21 + "\n", "line 3: shop_name"},  // 42 cells in 21 characters
      {login + "shop_name = Chiya \xe2\x80\xae Ghar\n", "line 3: shop_name \"Chiya \\u{202e} Ghar\""},
      {login + "shop_name = Chiya \xe0\xa4\n", "line 3: shop_name"},  // cut UTF-8
      {login + "shop_address = " + std::string(61, 'a') + "\n", "line 3: shop_address \"aaaa"},
      {login + "shop_address =\n", "line 3: shop_address \"\" is not 1 to 60 cells"},
      {login + "shop_address = Thamel\x1b[2J\n", "line 3: shop_address \"Thamel\\x1b[2J\""},
      {login + "tax_invoice = yes\n", "line 3: tax_invoice \"yes\" is not nepal"},
      {login + "tax_invoice = nepal\n", "seller_pan is not set; tax_invoice = nepal needs the shop's 9-digit PAN"},
      {login + "tax_invoice = nepal\nseller_pan = 12345678\n", "line 4: seller_pan \"12345678\" is not 9 digits"},
      {login + "seller_pan = 1234567890\n", "line 3: seller_pan"},
      {login + "seller_pan = 12345678x\n", "line 3: seller_pan"},
      {login + "seller_pan = \xd9\xa1\xd9\xa2\xd9\xa3\xd9\xa4\n", "line 3: seller_pan"},  // Arabic-Indic digits
      {login + "outlet =\n", "line 3: outlet \"\" is not 1 to 8 of A-Z and 0-9"},
      {login + "outlet = main\n", "line 3: outlet"},
      {login + "outlet = MAIN-2\n", "line 3: outlet"},
      {login + "outlet = ABCDEFGHI\n", "line 3: outlet"},
      {login + "vat = 13.005\n", "line 3: vat \"13.005\" is not a percentage from 0 to 100 with at most two decimals"},
      {login + "vat = 100.01\n", "line 3: vat"},
      {login + "vat = -1\n", "line 3: vat"},
      {login + "vat = -0\n", "line 3: vat"},
      {login + "vat = +13\n", "line 3: vat"},
      {login + "vat = 13%\n", "line 3: vat"},
      {login + "vat =\n", "line 3: vat"},
      {login + "calendar = BS\n", "line 3: calendar \"BS\" is not bs or ad"},
      {login + "calendar = nepali\n", "line 3: calendar"},
      {login + "time_zone = Asia/Nowhere\n", "line 3: time_zone \"Asia/Nowhere\" cannot be read from /usr/share/zoneinfo/Asia/Nowhere: no such zone"},
      {login + "time_zone = ../../etc/passwd\n", "line 3: time_zone \"../../etc/passwd\" is not a zone name"},
      {login + "time_zone = zone.tab\n", "line 3: time_zone \"zone.tab\" is not a zone file"},
      {login + "time_zone =\n", "line 3: time_zone \"\" is not a zone name"},
      {login + "shop_name = A\nshop_name = B\n", "line 4: shop_name is set twice"},
      {login + "receipt_width = 31\n", "line 3: receipt_width \"31\" is not a whole number from 32 to 80"},
      {login + "receipt_width = 81\n", "line 3: receipt_width \"81\""},
      {login + "receipt_width = 4x\n", "line 3: receipt_width"},
      {login + "receipt_width = 42.0\n", "line 3: receipt_width"},
      {login + "receipt_width = +42\n", "line 3: receipt_width"},
      {login + "receipt_width = 0x2a\n", "line 3: receipt_width"},
      {login + "receipt_width = 99999999999999999999\n", "line 3: receipt_width"},
      {login + "receipt_width =\n", "line 3: receipt_width"},
      {login + "receipt_command = lp\x1b -d x\n", "line 3: receipt_command \"lp\\x1b -d x\" holds a control character"},
      {login + "receipt_command = lp\x7f\n", "line 3: receipt_command"},
      {login + "station_Kitchen = lp\n", "line 3: station name \"Kitchen\" is not 1 to 12 of a-z"},
      {login + "station_ = lp\n", "line 3: station name \"\" is not 1 to 12 of a-z"},
      {login + "station_kitchenandbar = lp\n", "line 3: station name"},
      {login + "station_bar2 = lp\n", "line 3: station name"},
      {login + "station_bar =\n", "line 3: station_bar is empty: it needs the command that prints its slips"},
      {login + "station_bar = nc\x1b 9100\n", "line 3: station_bar \"nc\\x1b 9100\" holds a control character"},
      {login + "station_bar = nc\nstation_bar = lp\n", "line 4: station_bar is set twice"},
      {login + "low_stock = -1\n", "line 3: low_stock \"-1\" is not a whole number from 0 to 99999999"},
      {login + "low_stock = 100000000\n", "line 3: low_stock"},
      {login + "low_stock = five\n", "line 3: low_stock"},
      {login + "low_stock = 5 6\n", "line 3: low_stock"},
      {login + "low_stock =\n", "line 3: low_stock"},
      {login + "tables = 0\n", "line 3: tables \"0\" is not a whole number from 1 to 999"},
      {login + "tables = 1000\n", "line 3: tables \"1000\" is not a whole number from 1 to 999"},
      {login + "tables = ten\n", "line 3: tables"},
      {login + "tables =\n", "line 3: tables"},
      {login + "low_stock = 2\nlow_stock = 3\n", "line 4: low_stock is set twice"},
      {login + "backup_dir =\n", "line 3: backup_dir \"\" is not a path: empty or holding a control character"},
      {login + "backup_dir = /srv/\x1b[2Jbackups\n", "line 3: backup_dir \"/srv/\\x1b[2Jbackups\""},
  };
  for (const auto& r : refusals) {
    auto parsed = config::parse_settings(r.text);
    if (!!parsed.done()) {
      ADD_FAILURE() << "taken: " << testing::PrintToString(r.text);
      continue;
    }
    const std::string& message = parsed.message;
    EXPECT_NE(message.find(r.why), std::string::npos) << message << " for " << testing::PrintToString(r.text);
    // Nothing of the file acts on the terminal or hides in the message.
    EXPECT_TRUE(text::shown_as_is(message)) << testing::PrintToString(message);
  }
}

TEST(settings, accepted) {
  struct accepted {
    std::string text;
    std::string user;
    std::string hash;
  };
  const std::vector<accepted> cases = {
      {conf("user", yescrypt_pass), "user", yescrypt_pass},
      {conf("anna", sha512_pass), "anna", sha512_pass},
      {"\xEF\xBB\xBF" + conf("user", yescrypt_pass), "user", yescrypt_pass},  // as Windows editors save it
      {"# login\n\n   \n\tuser=bob\r\n  # the hash\npassword_hash   =   " + sha512_pass + "  \r\n", "bob",
       sha512_pass},
      {"password_hash = " + yescrypt_pass + "\nuser = " + std::string(32, 'u'), std::string(32, 'u'),
       yescrypt_pass},
      // The dearest costs still taken: each some 200 to 300 ms a try here.
      {conf("user", yescrypt_costing("jCT")), "user", yescrypt_costing("jCT")},
      {conf("user", yescrypt_costing("j9T..")), "user", yescrypt_costing("j9T..")},    // p 2
      {conf("user", yescrypt_costing("jAT/0")), "user", yescrypt_costing("jAT/0")},    // t 3
      {conf("user", yescrypt_costing(".BT")), "user", yescrypt_costing(".BT")},        // plain scrypt flavour
      {conf("user", "$gy$jCT$9UvUlP8IcMlAUbwSHx/lv.$" + hash_tail), "user", "$gy$jCT$9UvUlP8IcMlAUbwSHx/lv.$" + hash_tail},
      {conf("user", "$7$CU..../....abcdefgh$" + hash_tail), "user", "$7$CU..../....abcdefgh$" + hash_tail},
      {conf("user", "$2b$12$" + std::string(53, 'a')), "user", "$2b$12$" + std::string(53, 'a')},
      {conf("user", "$6$rounds=500000$saltsalt$" + std::string(86, 'a')), "user",
       "$6$rounds=500000$saltsalt$" + std::string(86, 'a')},
  };
  for (const auto& c : cases) {
    auto parsed = config::parse_settings(c.text);
    ASSERT_TRUE(parsed.done())
        << parsed.message << " for " << testing::PrintToString(c.text);
    EXPECT_EQ((*parsed).expected_user, c.user);
    EXPECT_EQ((*parsed).password_hash, c.hash);
  }
}

TEST(settings, tables_turn_on_table_service_from_1_to_999) {
  EXPECT_FALSE(config::parse_settings(conf("user", yescrypt_pass))->tables);
  for (int n : {1, 12, 999}) {
    auto parsed = config::parse_settings(conf("user", yescrypt_pass) + "\ntables = " + std::to_string(n) + "\n");
    ASSERT_TRUE(parsed.done()) << parsed.message;
    EXPECT_EQ(parsed->tables, n);
  }
}

TEST(settings, the_shop_settings_and_their_defaults) {
  auto defaults = config::parse_settings(login);
  ASSERT_TRUE(defaults.done());
  const auto& d = (*defaults);
  EXPECT_EQ(d.shop_name, "ZEM CAFE");
  EXPECT_EQ(d.receipt_width, 42);
  EXPECT_TRUE(d.receipt_command.empty());
  EXPECT_FALSE(d.low_stock.has_value());
  EXPECT_EQ(d.low_stock_level(), 5);
  EXPECT_EQ(d.backup_dir, "");

  auto set = config::parse_settings(login +
                                    "shop_name =   Himalayan Java Coffee  \n"
                                    "receipt_width = 32\n"
                                    "receipt_command =  /usr/bin/lp  -d\tcounter 1  \n"
                                    "low_stock = 0\n"
                                    "backup_dir =  /srv/cafe backups  \n");
  ASSERT_TRUE(set.done()) << set.message;
  const auto& s = (*set);
  EXPECT_EQ(s.shop_name, "Himalayan Java Coffee");
  EXPECT_EQ(s.receipt_width, 32);
  EXPECT_EQ(s.receipt_command, (std::vector<std::string>{"/usr/bin/lp", "-d", "counter", "1"}));
  EXPECT_EQ(s.low_stock, 0);
  EXPECT_EQ(s.low_stock_level(), 0);
  EXPECT_EQ(s.backup_dir, "/srv/cafe backups");

  auto bounds = config::parse_settings(login + "shop_name = " + std::string(40, 'Z') +
                                       "\nreceipt_width = 80\nreceipt_command =\nlow_stock = 99999999\n");
  ASSERT_TRUE(bounds.done()) << bounds.message;
  const auto& b = (*bounds);
  EXPECT_EQ(b.shop_name, std::string(40, 'Z'));
  EXPECT_EQ(b.receipt_width, 80);
  EXPECT_TRUE(b.receipt_command.empty());
  EXPECT_EQ(b.low_stock_level(), 99999999);
}

TEST(settings, each_station_has_its_command_split_as_receipt_command_is) {
  auto parsed = config::parse_settings(login +
                                       "station_kitchen =  lp -d\tkitchen  -o raw \n"
                                       "station_bar = nc -N 192.168.1.40 9100\n"
                                       "station_abcdefghijkl = cat\n");
  ASSERT_TRUE(parsed.done()) << parsed.message;
  EXPECT_EQ(config::station_command(parsed->stations, "kitchen"), (std::vector<std::string>{"lp", "-d", "kitchen", "-o", "raw"}));
  EXPECT_EQ(config::station_command(parsed->stations, "bar"), (std::vector<std::string>{"nc", "-N", "192.168.1.40", "9100"}));
  EXPECT_EQ(config::station_command(parsed->stations, "abcdefghijkl"), std::vector<std::string>{"cat"});
  // A station named only in the items file has no command: its slips are not printed.
  EXPECT_EQ(config::station_command(parsed->stations, "grill"), std::nullopt);
  EXPECT_TRUE((*config::parse_settings(login)).stations.empty());
}

TEST(settings, central_is_kept_as_text_for_the_chain_to_check) {
  // Passwords included: only the chain, which loads libpq, reads a connection string.
  for (const std::string central : {"host=office.example dbname=cafe user=main sslmode=verify-full",
                                    "postgresql://main:s3cret@office/cafe", "not a connection string ="}) {
    store::result<config::settings> parsed = config::parse_settings(login + "central = " + central + "\n");
    ASSERT_TRUE(parsed) << parsed.message;
    EXPECT_EQ(parsed->central, central);
  }
  EXPECT_EQ(config::parse_settings(login)->central, "");
}

TEST(settings, the_tax_invoice_settings_and_their_defaults) {
  auto defaults = config::parse_settings(login);
  ASSERT_TRUE(defaults.done());
  const auto& d = (*defaults);
  EXPECT_FALSE(d.tax_invoice);
  EXPECT_EQ(d.seller_pan, "");
  EXPECT_EQ(d.shop_address, "");
  EXPECT_EQ(d.outlet, "MAIN");
  EXPECT_EQ(d.vat, 1300);
  EXPECT_EQ(d.calendar, text::calendar::ad);
  EXPECT_EQ(d.time_zone.name, "");  // the system's

  const std::string nepali_name = "\xe0\xa4\x9a\xe0\xa4\xbf\xe0\xa4\xaf\xe0\xa4\xbe \xe0\xa4\x98\xe0\xa4\xb0";
  auto set = config::parse_settings(login + "tax_invoice = nepal\nseller_pan = 012345678\nshop_name = " + nepali_name +
                                    "\nshop_address =  Thamel, Kathmandu  \noutlet = T2\nvat = 0\ncalendar = bs\n"
                                    "time_zone = Asia/Kathmandu\n");
  ASSERT_TRUE(set.done()) << set.message;
  const auto& s = (*set);
  EXPECT_TRUE(s.tax_invoice);
  EXPECT_EQ(s.seller_pan, "012345678");
  EXPECT_EQ(s.shop_name, nepali_name);
  EXPECT_EQ(s.shop_address, "Thamel, Kathmandu");
  EXPECT_EQ(s.outlet, "T2");
  EXPECT_EQ(s.vat, 0);
  EXPECT_EQ(s.calendar, text::calendar::bs);
  EXPECT_EQ(s.time_zone.name, "Asia/Kathmandu");
  EXPECT_EQ(text::civil(s.time_zone, 0).offset, 19800);

  struct vat_case {
    std::string text;
    int hundredths;
  };
  for (const vat_case& v : std::vector<vat_case>{{"13", 1300}, {"13.0", 1300}, {"12.5", 1250}, {"0.01", 1}, {"100", 10000}, {"0", 0}}) {
    auto parsed = config::parse_settings(login + "vat = " + v.text + "\n");
    ASSERT_TRUE(parsed.done()) << v.text;
    EXPECT_EQ((*parsed).vat, v.hundredths) << v.text;
  }
  // Cells, not bytes: 20 wide characters are 60 bytes and 40 cells.
  auto widest = config::parse_settings(login + "shop_name = " + wide(20) + "\nshop_address = " + wide(30) + "\n");
  ASSERT_TRUE(widest.done()) << widest.message;
  // A PAN kept without the rules switched on is kept, and asks for nothing.
  auto kept = config::parse_settings(login + "seller_pan = 123456789\noutlet = ABCDEFGH\n");
  ASSERT_TRUE(kept.done()) << kept.message;
  EXPECT_FALSE((*kept).tax_invoice);
}

TEST(settings, the_printer_settings_are_checked_and_the_drawer_needs_escpos) {
  struct refusal {
    std::string text, why;
  };
  for (const refusal& r : std::vector<refusal>{
           {login + "receipt_format = pdf\n", "line 3: receipt_format \"pdf\" is not text or escpos"},
           {login + "receipt_format = ESCPOS\n", "line 3: receipt_format"},
           {login + "printer_width = 76\n", "line 3: printer_width \"76\" is not 58 or 80 (mm)"},
           {login + "printer_width = 080\n", "line 3: printer_width"},
           {login + "printer_font =\n", "line 3: printer_font \"\" is not a path"},
           {login + "printer_font = /a\x1b[2J.ttf\n", "line 3: printer_font \"/a\\x1b[2J.ttf\""},
           {login + "cash_drawer = true\n", "line 3: cash_drawer \"true\" is not yes or no"},
           {login + "cash_drawer = yes\n", "cash_drawer = yes needs receipt_format = escpos"},
           {login + "cash_drawer = yes\nreceipt_format = text\n", "cash_drawer = yes needs receipt_format = escpos"},
       }) {
    auto parsed = config::parse_settings(r.text);
    ASSERT_FALSE(parsed.done()) << testing::PrintToString(r.text);
    EXPECT_NE(parsed.message.find(r.why), std::string::npos) << parsed.message;
  }
  auto defaults = config::parse_settings(login);
  ASSERT_TRUE(defaults.done());
  const config::settings& d = *defaults;
  EXPECT_EQ(d.receipt_as, config::receipt_format::text);
  EXPECT_EQ(d.printer_width, 80);
  EXPECT_EQ(d.printer_font, "");
  EXPECT_FALSE(d.cash_drawer);
  // The drawer's setting may come before the format's.
  auto set = config::parse_settings(login + "cash_drawer = yes\nprinter_width = 58\nreceipt_format = escpos\n"
                                            "printer_font = /srv/fonts/Lohit Devanagari.ttf \n");
  ASSERT_TRUE(set.done()) << set.message;
  const config::settings& s = *set;
  EXPECT_EQ(s.receipt_as, config::receipt_format::escpos);
  EXPECT_EQ(s.printer_width, 58);
  EXPECT_EQ(s.printer_font, "/srv/fonts/Lohit Devanagari.ttf");
  EXPECT_TRUE(s.cash_drawer);
}

TEST(settings, the_payment_methods_and_the_cash_float) {
  struct refusal {
    std::string text, why;
  };
  for (const refusal& r : std::vector<refusal>{
           {login + "payments =\n", "line 3: payments is not a list of 1 to 8 methods"},
           {login + "payments = a b c d e f g h i\n", "payments is not a list of 1 to 8 methods"},
           {login + "payments = cash Card\n", "payments: \"Card\" is not 1 to 12 of a-z"},
           {login + "payments = cash abcdefghijklm\n", "\"abcdefghijklm\" is not 1 to 12"},
           {login + "payments = cash e-sewa\n", "\"e-sewa\" is not"},
           {login + "payments = cash card cash\n", "payments: \"cash\" is named twice"},
           {login + "cash_float = -5\n", "line 3: cash_float \"-5\" is not an amount"},
           {login + "cash_float = 1.005\n", "cash_float \"1.005\""},
           {login + "cash_float = 10000000.01\n", "cash_float"},
       }) {
    auto parsed = config::parse_settings(r.text);
    ASSERT_FALSE(parsed.done()) << testing::PrintToString(r.text);
    EXPECT_NE(parsed.message.find(r.why), std::string::npos) << parsed.message;
  }
  auto defaults = config::parse_settings(login);
  ASSERT_TRUE(defaults.done());
  EXPECT_TRUE((*defaults).payments.empty());
  EXPECT_EQ((*defaults).cash_float, 0);
  auto set = config::parse_settings(login + "payments = cash  card\tfonepay esewa credit abcdefghijkl\ncash_float = 2500.5\n");
  ASSERT_TRUE(set.done()) << set.message;
  EXPECT_EQ((*set).payments, (std::vector<std::string>{"cash", "card", "fonepay", "esewa", "credit", "abcdefghijkl"}));
  EXPECT_EQ((*set).cash_float, 250050);
}

TEST(settings, approval_names_what_a_cashier_needs_a_manager_for) {
  struct row {
    std::string value;
    std::string outcome;  // "corrections returns discounts" as 0s and 1s, or part of the refusal
  };
  for (const row& r : std::vector<row>{
           {"corrections", "100"},
           {"returns", "010"},
           {"discounts", "001"},
           {"corrections   returns\tdiscounts", "111"},
           {"returns returns", "010"},
           {"", "line 3: approval \"\" is not a list of corrections, returns and discounts"},
           {"voids", "line 3: approval \"voids\""},
           {"returns Corrections", "line 3: approval \"returns Corrections\""},
           {"returns,corrections", "line 3: approval"},
       }) {
    auto parsed = config::parse_settings(login + "approval = " + r.value + "\n");
    if (!parsed.done()) {
      EXPECT_NE(parsed.message.find(r.outcome), std::string::npos) << r.value << ": " << parsed.message;
      continue;
    }
    const config::approval& a = (*parsed).approval;
    const std::string named = std::string(a.corrections ? "1" : "0") + (a.returns ? "1" : "0") + (a.discounts ? "1" : "0");
    EXPECT_EQ(named, r.outcome) << r.value;
  }
  const config::approval none = (*config::parse_settings(login)).approval;
  EXPECT_FALSE(none.corrections || none.returns || none.discounts);
}

TEST(settings, vat_refund_is_a_whole_percentage_on_a_tax_invoice_alone) {
  const std::string taxed = login + "tax_invoice = nepal\nseller_pan = 012345678\n";
  struct row {
    std::string text;
    std::string outcome;  // the percentage, or part of the refusal
  };
  for (const row& r : std::vector<row>{
           {taxed, "0"},
           {taxed + "vat_refund = 10\n", "10"},
           {taxed + "vat_refund = 100\n", "100"},
           {login + "vat_refund = 0\n", "0"},
           {login + "vat_refund = 10\n", "vat_refund needs tax_invoice = nepal"},
           {taxed + "vat_refund = 101\n", "line 5: vat_refund \"101\" is not a whole percentage from 0 to 100"},
           {taxed + "vat_refund = -1\n", "is not a whole percentage"},
           {taxed + "vat_refund = 2.5\n", "is not a whole percentage"},
       }) {
    auto parsed = config::parse_settings(r.text);
    if (parsed.done()) EXPECT_EQ(std::to_string((*parsed).vat_refund), r.outcome) << r.text;
    else EXPECT_NE(parsed.message.find(r.outcome), std::string::npos) << parsed.message;
  }
}

TEST(settings, max_discount_is_a_whole_percentage_and_off_unless_set) {
  struct row {
    std::string text;
    std::string outcome;  // the percentage, or part of the refusal
  };
  for (const row& r : std::vector<row>{
           {login, "0"},
           {login + "max_discount = 10\n", "10"},
           {login + "max_discount = 100\n", "100"},
           {login + "max_discount = 0\n", "0"},
           {login + "max_discount = 101\n", "line 3: max_discount \"101\" is not a whole percentage from 0 to 100"},
           {login + "max_discount = -5\n", "is not a whole percentage"},
           {login + "max_discount = 7.5\n", "is not a whole percentage"},
           {login + "max_discount = ten\n", "is not a whole percentage"},
       }) {
    auto parsed = config::parse_settings(r.text);
    if (parsed.done()) EXPECT_EQ(std::to_string((*parsed).max_discount), r.outcome) << r.text;
    else EXPECT_NE(parsed.message.find(r.outcome), std::string::npos) << parsed.message;
  }
}

TEST(settings, ask_buyer_is_yes_or_no_and_needs_the_tax_invoice) {
  const std::string taxed = login + "tax_invoice = nepal\nseller_pan = 012345678\n";
  struct row {
    std::string text;
    std::string outcome;  // "yes", "no", or part of the refusal
  };
  for (const row& r : std::vector<row>{
           {taxed, "no"},
           {taxed + "ask_buyer = yes\n", "yes"},
           {taxed + "ask_buyer = no\n", "no"},
           {login + "ask_buyer = no\n", "no"},
           {login + "ask_buyer = yes\n", "ask_buyer = yes needs tax_invoice = nepal"},
           {taxed + "ask_buyer = Yes\n", "line 5: ask_buyer \"Yes\" is not yes or no"},
       }) {
    auto parsed = config::parse_settings(r.text);
    if (parsed.done()) EXPECT_EQ((*parsed).ask_buyer ? "yes" : "no", r.outcome) << r.text;
    else EXPECT_NE(parsed.message.find(r.outcome), std::string::npos) << parsed.message;
  }
}

TEST(settings, a_managers_password_names_that_manager_alone) {
  const std::vector<config::user> staff = {{"bob", config::role::cashier, sha512_pass},
                                           {"anna", config::role::manager, yescrypt_pass},
                                           {"carl", config::role::manager, sha512_pass}};
  std::optional<config::user> found = config::manager_matching(staff, "pass");
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->name, "anna") << "the first manager whose password it is";
  EXPECT_FALSE(config::manager_matching(staff, "wrong").has_value());
  EXPECT_FALSE(config::manager_matching({staff.front()}, "pass").has_value()) << "a cashier's password approves nothing";
}

TEST(settings, format_reads_back) {
  config::settings s{"anna", sha512_pass};
  auto parsed = config::parse_settings(config::format_settings(s));
  ASSERT_TRUE(parsed.done());
  EXPECT_EQ((*parsed).expected_user, "anna");
  EXPECT_EQ((*parsed).password_hash, sha512_pass);
}

TEST(settings, a_new_login_keeps_every_other_line) {
  const config::settings anna{"anna", sha512_pass};
  struct rewrite {
    std::string before;
    std::string after;
  };
  const std::vector<rewrite> cases = {
      {"", config::format_settings(anna)},
      {"\n  \n", config::format_settings(anna)},
      {"# ours\nuser = user\n# the hash\npassword_hash = " + yescrypt_pass + "\nshop_name = Chiya Ghar\nlow_stock = 3\n",
       "# ours\nuser = anna\n# the hash\npassword_hash = " + sha512_pass + "\nshop_name = Chiya Ghar\nlow_stock = 3\n"},
      // Lines as an editor leaves them: CRLF ends, a BOM, no last line end.
      {"\xEF\xBB\xBF  user=user\r\nreceipt_width = 40\r\npassword_hash=x",
       "user = anna\r\nreceipt_width = 40\r\npassword_hash = " + sha512_pass + "\n"},
      // A login missing is added; a second one, which would be refused, goes.
      {"shop_name = A\nuser = a\nuser = b\n# end", "shop_name = A\nuser = anna\n# end\npassword_hash = " + sha512_pass + "\n"},
      // A line that only mentions the names is not a login line.
      {"# user = old\nreceipt_command = lp -o user=me\n",
       "# user = old\nreceipt_command = lp -o user=me\nuser = anna\npassword_hash = " + sha512_pass + "\n"},
  };
  for (const auto& c : cases) {
    std::string after = config::with_login(c.before, anna);
    EXPECT_EQ(after, c.after) << testing::PrintToString(c.before);
  }
  auto parsed = config::parse_settings(config::with_login(cases[2].before, anna));
  ASSERT_TRUE(parsed.done()) << parsed.message;
  EXPECT_EQ((*parsed).expected_user, "anna");
  EXPECT_EQ((*parsed).shop_name, "Chiya Ghar");
}

// The users besides the pair's: who each line makes, and what is refused with its line.
TEST(settings, users_of_their_own_lines) {
  const std::string bob = "user.bob = cashier " + sha512_pass + "\n";
  const std::string carl = "user.carl = manager " + yescrypt_pass + "\n";
  struct users_case {
    std::string text;
    std::string outcome;  // the users as "name role" joined by commas, or part of the refusal
  };
  const std::vector<users_case> cases = {
      {login, "user manager"},
      {login + bob + carl, "user manager, bob cashier, carl manager"},
      {carl + bob, "carl manager, bob cashier"},
      {"user.carl =   manager\t " + yescrypt_pass + "  \r\n", "carl manager"},
      {"user.a-_9 = manager " + yescrypt_pass + "\n", "a-_9 manager"},
      {"user." + std::string(16, 'z') + " = manager " + yescrypt_pass + "\n", std::string(16, 'z') + " manager"},
      {bob, "no user is a manager"},
      {login + bob + bob, "line 4: user.bob is set twice"},
      {login + "user.user = cashier " + sha512_pass + "\n", "user \"user\" is set twice"},
      {login + "user.Bob = cashier " + sha512_pass + "\n", "line 3: user name \"Bob\""},
      {login + "user. = cashier " + sha512_pass + "\n", "line 3: user name \"\""},
      {login + "user." + std::string(17, 'z') + " = cashier " + sha512_pass + "\n", "line 3: user name"},
      {login + "user.bob = owner " + sha512_pass + "\n", "line 3: user.bob is not 'manager HASH' or 'cashier HASH'"},
      {login + "user.bob = cashier\n", "line 3: user.bob's hash is not a crypt(3) hash"},
      {login + "user.bob = cashier pass\n", "line 3: user.bob's hash is not a crypt(3) hash"},
      {login + "user.bob = cashier $2b$13$" + std::string(53, 'a') + "\n", "line 3: user.bob's hash costs too much"},
      {carl + "password_hash = " + yescrypt_pass + "\n", "user is not set"},
      {carl + "user = anna\n", "password_hash is not set"},
  };
  for (const auto& c : cases) {
    auto parsed = config::parse_settings(c.text);
    std::string outcome = parsed ? "" : parsed.message;
    if (parsed) {
      for (const config::user& u : config::users(*parsed))
        outcome += (outcome.empty() ? "" : ", ") + u.name + " " + std::string(config::role_text(u.role));
    }
    EXPECT_NE(outcome.find(c.outcome), std::string::npos) << outcome << " for " << testing::PrintToString(c.text);
  }
  auto two = config::parse_settings(login + bob);
  ASSERT_TRUE(two.done());
  EXPECT_EQ(config::find_user(*two, "bob")->hash, sha512_pass);
  EXPECT_EQ(config::find_user(*two, "user")->hash, yescrypt_pass);
  EXPECT_FALSE(config::find_user(*two, "bo").has_value());
}

// The lines cafe-passwd sets, takes out and adds; every other line as it was.
TEST(settings, user_lines_rewritten_in_place) {
  const config::setting_line bob = config::staff_line({"bob", config::role::cashier, sha512_pass});
  EXPECT_EQ(bob.first, "user.bob");
  EXPECT_EQ(*bob.second, "cashier " + sha512_pass);
  struct rewrite {
    std::string before;
    std::vector<config::setting_line> lines;
    std::string after;
  };
  const std::vector<rewrite> cases = {
      {"# ours\n" + login, {bob}, "# ours\n" + login + "user.bob = cashier " + sha512_pass + "\n"},
      {"user.bob = manager x\r\n# keep\n", {bob}, "user.bob = cashier " + sha512_pass + "\r\n# keep\n"},
      {"a = 1\nuser.bob = x\nb = 2\nuser.bob = y", {{"user.bob", std::nullopt}}, "a = 1\nb = 2\n"},
      {"# user = old\n" + login + "shop_name = A\n", {{"user", std::nullopt}, {"password_hash", std::nullopt}},
       "# user = old\nshop_name = A\n"},
      {"user.bobby = cashier x\n", {{"user.bob", std::nullopt}}, "user.bobby = cashier x\n"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(config::with_lines(c.before, c.lines), c.after) << testing::PrintToString(c.before);
}

class settings_file : public cafe_test::screen_test {
 protected:
  void write(const std::string& path, const std::string& text, mode_t mode = 0600) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    ASSERT_EQ(chmod(path.c_str(), mode), 0);
  }
  // The message load_settings gives, or "taken".
  std::string loaded() {
    store::result<config::settings> loaded = config::load_settings(site);
    return loaded ? "taken" : loaded.message;
  }
};

TEST_F(settings_file, load_reads_the_file_and_names_it_in_errors) {
  EXPECT_EQ(loaded().rfind("cafe.conf: cannot be read", 0), 0u) << loaded();
  EXPECT_EQ(config::read_settings_file(site).what, store::cause::not_found);

  write(path("cafe.conf"), conf("user", "pass"));
  EXPECT_EQ(loaded().rfind("cafe.conf: line 2: ", 0), 0u) << loaded();
  EXPECT_TRUE(config::read_settings_file(site).done());

  write(path("cafe.conf"), login);
  auto good = config::load_settings(site);
  ASSERT_TRUE(good.done());
  EXPECT_EQ((*good).expected_user, "user");
}

TEST_F(settings_file, only_a_private_regular_file_is_taken) {
  const std::string fix = "make it private with chmod 600 cafe.conf";
  // Padded with comments to exactly the largest size taken.
  std::string largest = login + std::string(config::max_settings_size - login.size() - 1, '#') + "\n";
  write(path("private.conf"), login);
  write(path("largest.conf"), largest);
  write(path("larger.conf"), largest + "\n");
  std::filesystem::create_directory(path("a_directory"));
  ASSERT_EQ(mkfifo(path("a_fifo").c_str(), 0600), 0);

  struct file_case {
    std::function<void()> make;  // puts something at cafe.conf
    std::string outcome;         // part of the message, or "taken"
  };
  auto link_to = [this](const char* target) { return [=, this] { std::filesystem::create_symlink(target, path("cafe.conf")); }; };
  auto with_mode = [this](mode_t mode) { return [=, this] { write(path("cafe.conf"), login, mode); }; };
  const std::vector<file_case> cases = {
      {with_mode(0600), "taken"},
      {with_mode(0400), "taken"},
      {with_mode(0644), "taken"},
      {with_mode(0620), fix},
      {with_mode(0602), fix},
      {with_mode(0666), fix},
      {with_mode(0777), fix},
      {link_to("private.conf"), "taken"},
      {link_to("largest.conf"), "taken"},
      {link_to("larger.conf"), "cafe.conf: larger than 64 KiB"},
      {link_to("a_fifo"), "cafe.conf: not a regular file"},  // never opened, so never waited on
      {link_to("/dev/zero"), "cafe.conf: not a regular file"},
      {link_to("/dev/null"), "cafe.conf: not a regular file"},
      {link_to("a_directory"), "cafe.conf: not a regular file"},
      {link_to("nowhere"), "cafe.conf: cannot be read"},
      {[this] { ASSERT_EQ(mkfifo(path("cafe.conf").c_str(), 0600), 0); }, "cafe.conf: not a regular file"},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    std::filesystem::remove(path("cafe.conf"));
    cases[i].make();
    std::string message = loaded();
    EXPECT_NE(message.find(cases[i].outcome), std::string::npos) << "case " << i << ": " << message;
  }
  // The group- or world-writable target of a link counts, not the link.
  std::filesystem::remove(path("cafe.conf"));
  write(path("shared.conf"), login, 0666);
  std::filesystem::create_symlink("shared.conf", path("cafe.conf"));
  EXPECT_NE(loaded().find(fix), std::string::npos);
}

TEST_F(settings_file, another_users_file_is_refused) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give the file away";
  write(path("cafe.conf"), login);
  ASSERT_EQ(chown(path("cafe.conf").c_str(), 12345, 12345), 0);
  EXPECT_EQ(loaded(), "cafe.conf: belongs to another user (uid 12345); it must be yours or root's");
  ASSERT_EQ(chown(path("cafe.conf").c_str(), 0, 12345), 0);
  EXPECT_EQ(loaded(), "taken");
}

TEST_F(settings_file, the_cbms_password_is_taken_only_from_a_file_of_mode_0600_holding_it_alone) {
  const std::string secret = path("cbms.secret");
  EXPECT_EQ(config::read_cbms_secret(site).what, store::cause::not_found);
  struct secret_case {
    std::string text;
    mode_t mode;
    std::string outcome;  // the password taken, or part of the message
  };
  const std::string private_fix = "others may read or change it; make it private with chmod 600 cbms.secret";
  const std::vector<secret_case> cases = {
      {"s3cret pass\n", 0600, "s3cret pass"},
      {"s3cret\r\n", 0600, "s3cret"},
      {"s3cret", 0600, "s3cret"},
      {"पासवर्ड\n", 0600, "पासवर्ड"},
      {"s3cret\n", 0400, private_fix},  // even its owner's mistakes are not guessed at
      {"s3cret\n", 0640, private_fix},
      {"s3cret\n", 0604, private_fix},
      {"s3cret\n", 0700, private_fix},
      {"\n", 0600, "cbms.secret: holds no password"},
      {"", 0600, "cbms.secret: holds no password"},
      {"first\nsecond\n", 0600, "must be its one line"},
      {"tab\there\n", 0600, "must be its one line"},
      {"bad\xff\n", 0600, "must be its one line"},
      {std::string(1025, 'x'), 0600, "larger than 1 KiB"},
  };
  for (const secret_case& c : cases) {
    std::filesystem::remove(secret);
    write(secret, c.text, c.mode);
    store::result<std::string> read = config::read_cbms_secret(site);
    std::string got = read ? *read : read.message;
    EXPECT_NE(got.find(c.outcome), std::string::npos) << testing::PrintToString(c.text) << " " << got;
    const std::string first_line = c.text.substr(0, c.text.find_first_of("\r\n"));
    if (!read && !first_line.empty()) {
      EXPECT_EQ(got.find(first_line), std::string::npos) << "the password is never in a message: " << got;
    }
  }
  if (geteuid() == 0) {
    write(secret, "s3cret\n");
    ASSERT_EQ(chown(secret.c_str(), 0, 0), 0);
    ASSERT_EQ(chown(secret.c_str(), 12345, 12345), 0);
    EXPECT_EQ(config::read_cbms_secret(site).message, "cbms.secret: belongs to another user (uid 12345); it must be yours");
  }
}

TEST(settings, the_cbms_address_and_user_are_checked_and_default_to_the_published_address) {
  auto defaults = config::parse_settings(login);
  ASSERT_TRUE(defaults);
  EXPECT_EQ(defaults->cbms_url, "https://cbapi.ird.gov.np");
  EXPECT_EQ(defaults->cbms_user, "");
  struct url_case {
    std::string value;
    std::string taken;  // empty: refused
  };
  const std::vector<url_case> cases = {
      {"http://127.0.0.1:8080", "http://127.0.0.1:8080"},
      {"https://cbapi.example/", "https://cbapi.example"},
      {"https://cbapi.example/base//", "https://cbapi.example/base"},
      {"ftp://cbapi.example", ""},
      {"cbapi.example", ""},
      {"https://", ""},
      {"https:///", ""},
      {"https://a b", ""},
  };
  for (const url_case& c : cases) {
    auto parsed = config::parse_settings(login + "cbms_url = " + c.value + "\ncbms_user = shop1\n");
    if (c.taken.empty()) {
      EXPECT_FALSE(parsed) << c.value;
      EXPECT_NE(parsed.message.find("is not an http:// or https:// address"), std::string::npos) << parsed.message;
    } else {
      ASSERT_TRUE(parsed) << c.value << ": " << parsed.message;
      EXPECT_EQ(parsed->cbms_url, c.taken);
      EXPECT_EQ(parsed->cbms_user, "shop1");
    }
  }
  EXPECT_FALSE(config::parse_settings(login + "cbms_user = two words\n"));
}

TEST(password_matches, both_hash_kinds) {
  for (const std::string& hash : {yescrypt_pass, sha512_pass}) {
    EXPECT_TRUE(config::password_matches("pass", hash)) << hash;
    for (const char* wrong : {"Pass", "pas", "passs", "", "pass\n"})
      EXPECT_FALSE(config::password_matches(wrong, hash)) << hash << " " << wrong;
  }
}

}  // namespace
