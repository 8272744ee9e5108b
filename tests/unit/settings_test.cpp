// cafe.conf: what the parser refuses and accepts, and the crypt check.
#include <filesystem>
#include <fstream>
#include <string>
#include <variant>
#include <vector>

#include "config/settings.h"
#include "tests/unit/support.h"

namespace {

// "pass", as cafe-passwd and `openssl passwd -6` make it.
const std::string yescrypt_pass = "$y$j9T$9UvUlP8IcMlAUbwSHx/lv.$WX6wFJYzlhSqyofNtZfL6qOdluzCWTBs9ldRWS6TSV/";
const std::string sha512_pass =
    "$6$saltsalt$KN.twvCyfwE67paW76hS2/bacYkY9PxIhxqYG9vL5bZmIwWBGDJ6mu4HlCosKUBfQwVXKXxXVXPcqdwd1Ip0X/";

std::string conf(const std::string& user, const std::string& hash) {
  return "user = " + user + "\npassword_hash = " + hash + "\n";
}

TEST(settings, refusals) {
  struct refusal {
    std::string text;
    std::string why;  // part of the message
  };
  const std::string hash_line = "password_hash = " + yescrypt_pass + "\n";
  const std::vector<refusal> refusals = {
      {"", "user is not set"},
      {"# nothing here\n\n", "user is not set"},
      {"user = user\n", "password_hash is not set"},
      {hash_line, "user is not set"},
      {"user = user\n" + hash_line + "colour = red\n", "line 3: unknown setting 'colour'"},
      {"user = user\nuser = other\n" + hash_line, "line 2: user is set twice"},
      {"user = user\n" + hash_line + hash_line, "line 3: password_hash is set twice"},
      {"user user\n" + hash_line, "line 1"},
      {"user = \n" + hash_line, "line 1"},
      {"user = us er\n" + hash_line, "line 1"},
      {"user = " + std::string(33, 'u') + "\n" + hash_line, "line 1"},
      {"user = a\x01" "b\n" + hash_line, "line 1"},
      {"user = a\x7f" "b\n" + hash_line, "line 1"},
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
      // Costs that would make every login, and the start, look like a hang.
      {conf("user", "$2b$31$" + std::string(53, 'a')), "line 2"},
      {conf("user", "$6$rounds=999999999$saltsalt$" + std::string(86, 'a')), "line 2"},
  };
  for (const auto& r : refusals) {
    auto parsed = config::parse_settings(r.text);
    if (!std::holds_alternative<std::string>(parsed)) {
      ADD_FAILURE() << "taken: " << testing::PrintToString(r.text);
      continue;
    }
    EXPECT_NE(std::get<std::string>(parsed).find(r.why), std::string::npos)
        << std::get<std::string>(parsed) << " for " << testing::PrintToString(r.text);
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
      {"# login\n\n   \n\tuser=bob\r\n  # the hash\npassword_hash   =   " + sha512_pass + "  \r\n", "bob",
       sha512_pass},
      {"password_hash = " + yescrypt_pass + "\nuser = " + std::string(32, 'u'), std::string(32, 'u'),
       yescrypt_pass},
  };
  for (const auto& c : cases) {
    auto parsed = config::parse_settings(c.text);
    ASSERT_TRUE(std::holds_alternative<config::settings>(parsed))
        << std::get<std::string>(parsed) << " for " << testing::PrintToString(c.text);
    EXPECT_EQ(std::get<config::settings>(parsed).expected_user, c.user);
    EXPECT_EQ(std::get<config::settings>(parsed).password_hash, c.hash);
  }
}

TEST(settings, format_reads_back) {
  config::settings s{"anna", sha512_pass};
  auto parsed = config::parse_settings(config::format_settings(s));
  ASSERT_TRUE(std::holds_alternative<config::settings>(parsed));
  EXPECT_EQ(std::get<config::settings>(parsed).expected_user, "anna");
  EXPECT_EQ(std::get<config::settings>(parsed).password_hash, sha512_pass);
}

class settings_file : public cafe_test::screen_test {};

TEST_F(settings_file, load_reads_the_file_and_names_it_in_errors) {
  auto missing = config::load_settings("cafe.conf");
  ASSERT_TRUE(std::holds_alternative<std::string>(missing));
  EXPECT_EQ(std::get<std::string>(missing).rfind("cafe.conf: ", 0), 0u);

  std::filesystem::create_directory("a_directory");
  EXPECT_TRUE(std::holds_alternative<std::string>(config::load_settings("a_directory")));

  std::ofstream("cafe.conf") << conf("user", "pass");
  auto clear_text = config::load_settings("cafe.conf");
  ASSERT_TRUE(std::holds_alternative<std::string>(clear_text));
  EXPECT_EQ(std::get<std::string>(clear_text).rfind("cafe.conf: line 2: ", 0), 0u);

  std::ofstream("cafe.conf") << conf("user", yescrypt_pass);
  auto good = config::load_settings("cafe.conf");
  ASSERT_TRUE(std::holds_alternative<config::settings>(good));
  EXPECT_EQ(std::get<config::settings>(good).expected_user, "user");
}

TEST(password_matches, both_hash_kinds) {
  for (const std::string& hash : {yescrypt_pass, sha512_pass}) {
    EXPECT_TRUE(config::password_matches("pass", hash)) << hash;
    for (const char* wrong : {"Pass", "pas", "passs", "", "pass\n"})
      EXPECT_FALSE(config::password_matches(wrong, hash)) << hash << " " << wrong;
  }
}

}  // namespace
