// The login dialogue: its texts as they stream, the three attempts, and how
// the user name and password are read.
#include <crypt.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "console/console.h"
#include "menus/login.h"
#include "tests/unit/support.h"

namespace {

using cafe_test::screen_test;
using cafe_test::snapshot;

// "pass" for user "user": the shipped yescrypt hash and an `openssl passwd -6` one.
const config::settings shipped{"user", "$y$j9T$9UvUlP8IcMlAUbwSHx/lv.$WX6wFJYzlhSqyofNtZfL6qOdluzCWTBs9ldRWS6TSV/"};
const config::settings sha512{
    "user", "$6$saltsalt$KN.twvCyfwE67paW76hS2/bacYkY9PxIhxqYG9vL5bZmIwWBGDJ6mu4HlCosKUBfQwVXKXxXVXPcqdwd1Ip0X/"};

// Builds a login for a chosen password, so a case need not carry a ready-made hash. The salt is
// fixed, which gives the same hash on each run.
config::settings login_of(const std::string& user, const std::string& password) {
  // crypt_data is a large structure, so it goes on the heap. The hash returned points into it, and
  // it is freed on return, so the settings must take their own copy while the result is built.
  auto data = std::make_unique<crypt_data>();
  const char* hash = crypt_rn(password.c_str(), "$6$testsalt$", data.get(), sizeof *data);
  return {user, hash};
}

// These texts are compared letter for letter with the dialogue's own, spelling and spacing
// included. A change of wording there has to be made here too.
const std::string form = "  " + console::blocks(17) + "  LOGIN FORM  " + console::blocks(17);
const std::string user_prompt = std::string(18, ' ') + "ENTER USERNAME:-";
const std::string password_prompt = std::string(18, ' ') + "ENTER PASSWORD:-";
const std::string refused = "        SORRY !!!!  LOGIN IS UNSUCESSFUL";
const std::string welcome = "       WELCOME TO CAFETERIA ORDER SYSTEM !!!! LOGIN IS SUCCESSFUL";
const std::string press = std::string(32, ' ') + "Press any key to continue...";
const std::string last_refusal = "Sorry you have entered the wrong username and password for four times!!!";

bool shows(const snapshot& shot, const std::string& text) {
  for (const auto& r : shot.rows)
    if (r.find(text) != std::string::npos) return true;
  return false;
}

class login_test : public screen_test {};

// The snapshot is taken while the dialogue waits for its key, when the whole screen still stands.
// The x then ends the wait, and the screen is empty once login returns.
TEST_F(login_test, success_at_the_first_attempt) {
  term.keys("user\rpass\r").snap().keys("x");
  EXPECT_TRUE(menus::login(shipped));
  EXPECT_TRUE(term.script_done());
  const snapshot& s = snap(0);
  const std::vector<std::string> rows = {
      "", form, "", user_prompt + "user", "", "", password_prompt + "****", "", "", welcome, "", "", press};
  EXPECT_EQ(s.rows, rows);
  EXPECT_EQ(console::current_screen().cells().rows(), 0) << "the screen is cleared for the menu";
}

TEST_F(login_test, three_failures_end_after_the_last_message) {
  // The three attempts fail in different ways: a wrong password, a wrong name, and a name that
  // differs only in its capital.
  term.keys("user\rpas\r").keys("x");
  term.keys("usr\rpass\r").keys("x");
  // The third refusal takes x like the two before it. Only then does the last message appear, and
  // it waits for y, so the two snapshots show the screen before and after it.
  term.keys("User\rpass\r").snap().keys("x").snap().keys("y");
  EXPECT_FALSE(menus::login(shipped));
  EXPECT_TRUE(term.script_done());
  const snapshot& s = snap(1);
  for (int attempt = 0; attempt < 3; ++attempt) {
    // An attempt takes seven rows, so the forms start on rows 1, 8 and 15. The name is two rows
    // further down, the password five and the refusal six, which puts the last message on row 22.
    int f = 1 + 7 * attempt;
    EXPECT_EQ(s.row(f), form) << attempt;
    // Only the prompt's part of the row is compared, because the number of stars differs: three
    // for "pas" and four for "pass".
    EXPECT_EQ(s.row(f + 5).substr(0, password_prompt.size()), password_prompt) << attempt;
    EXPECT_EQ(s.row(f + 6), refused) << attempt;
  }
  EXPECT_EQ(s.row(3), user_prompt + "user");
  EXPECT_EQ(s.row(6), password_prompt + "***");
  EXPECT_EQ(s.row(10), user_prompt + "usr");
  EXPECT_EQ(s.row(17), user_prompt + "User");
  EXPECT_EQ(s.row(22), last_refusal);
  EXPECT_EQ(snap(0).row(22), "") << "the last message comes after the third refusal's key";
  EXPECT_FALSE(shows(s, welcome));
  EXPECT_EQ(console::current_screen().cells().rows(), 0);
}

TEST_F(login_test, success_at_the_third_attempt_shows_no_last_message) {
  term.keys("user\rx\r").keys("a").keys("user\ry\r").keys("b").keys("user\rpass\r").snap().keys("c");
  EXPECT_TRUE(menus::login(sha512));
  EXPECT_TRUE(term.script_done());
  const snapshot& s = snap(0);
  EXPECT_EQ(s.row(14), refused);
  EXPECT_EQ(s.row(15), form);
  EXPECT_EQ(s.row(20), password_prompt + "****");
  // The welcome stands three rows below the password, 20 + 3, where a refusal would stand one
  // below. The key prompt follows at 23 + 3.
  EXPECT_EQ(s.row(23), welcome);
  EXPECT_EQ(s.row(26), press);
  EXPECT_FALSE(shows(s, last_refusal));
}

TEST_F(login_test, how_the_name_and_password_are_taken) {
  struct attempt {
    std::string what;
    config::settings expected;
    std::string keys;
    bool success;
  };
  const std::string long_user(32, 'u');
  // Each attempt's keys end with the one taken by the key wait after the password.
  const std::vector<attempt> attempts = {
      {"shipped", shipped, "user\rpass\rk", true},
      {"sha-512", sha512, "user\rpass\rk", true},
      {"wrong password", sha512, "user\rpasS\rk", false},
      {"wrong user", shipped, "usera\rpass\rk", false},
      {"ten keys end the password", login_of("user", "0123456789"), "user\r0123456789\r", true},
      {"ten keys, one wrong", login_of("user", "0123456789"), "user\r012345678x\r", false},
      {"the eleventh key is no part of it", login_of("user", "0123456789"), "user\r01234567890", true},
      {"backspace erases", shipped, "user\rpasx\x7fs\rk", true},
      {"ctrl-h erases", shipped, "user\rpasx\x08s\rk", true},
      {"backspace on nothing erases nothing", shipped, "user\r\x7fpass\rk", true},
      {"an erased key leaves room for ten", login_of("user", "0123456789"), "user\r0x\x7f" "1234567890", true},
      {"ctrl-c is a character", login_of("user", "a\x03"), "user\ra\x03\rk", true},
      {"empty password", login_of("user", ""), "user\r\rk", true},
      {"empty is not pass", shipped, "user\r\rk", false},
      {"longest user", login_of(long_user, "pass"), long_user + "\rpass\rk", true},
      {"one byte longer", login_of(long_user, "pass"), long_user + "u\rpass\rk", false},
      {"far longer", login_of(long_user, "pass"), std::string(200, 'u') + "\rpass\rk", false},
  };
  for (const auto& a : attempts) {
    console::detach();
    console::attach(term);
    // A good attempt is typed once. A bad one is typed three times, since login keeps asking, and
    // z answers the last message. With the script used up exactly, a key taken too many or too few
    // shows as a failure.
    if (a.success) {
      term.keys(a.keys);
    } else {
      for (int i = 0; i < 3; ++i) term.keys(a.keys);
      term.keys("z");
    }
    EXPECT_EQ(menus::login(a.expected).has_value(), a.success) << a.what;
    EXPECT_TRUE(term.script_done()) << a.what;
  }
}

// Two users: each logs in with their own password only, and the screens of a
// name nobody has are those of a wrong password, row for row.
TEST_F(login_test, each_user_with_their_own_password) {
  // The settings' own pair logs in as a manager, and bob is added beside it as a cashier. Swapped
  // passwords, an unknown name and "Bob" with a capital must all fail.
  config::settings two = shipped;
  two.staff.push_back({"bob", config::role::cashier, login_of("bob", "bob1").password_hash});
  struct attempt {
    std::string keys;
    std::optional<std::string> who;  // the user logged in, "name role"
  };
  const std::vector<attempt> attempts = {
      {"bob\rbob1\rk", "bob cashier"},
      {"user\rpass\rk", "user manager"},
      {"bob\rpass\rk", std::nullopt},
      {"user\rbob1\rk", std::nullopt},
      {"zed\rbob1\rk", std::nullopt},
      {"Bob\rbob1\rk", std::nullopt},
  };
  for (const auto& a : attempts) {
    console::detach();
    console::attach(term);
    for (int i = 0; i < (a.who ? 1 : 3); ++i) term.keys(a.keys);
    if (!a.who) term.keys("z");
    std::optional<config::user> who = menus::login(two);
    ASSERT_EQ(who.has_value(), a.who.has_value()) << a.keys;
    if (who) {
      EXPECT_EQ(who->name + " " + std::string(config::role_text(who->role)), *a.who);
    }
    EXPECT_TRUE(term.script_done()) << a.keys;
  }
  // Only the name typed differs between the screens of an unknown name and of a wrong password.
  console::detach();
  console::attach(term);
  // Both names have three letters and both passwords four, so the rows can differ only in the
  // name. The last attempt succeeds so that the dialogue ends.
  term.keys("zed\rbob1\r").snap().keys("x").keys("bob\rbob2\r").snap().keys("x").keys("bob\rbob1\rx");
  ASSERT_TRUE(menus::login(two).has_value());
  // Each attempt's form starts on the row after the last refusal.
  std::vector<std::string> unknown(snap(0).rows.begin() + 1, snap(0).rows.end());
  // The first attempt fills rows 1 to 7 and the second rows 8 to 14, seven each.
  std::vector<std::string> wrong(snap(1).rows.begin() + 8, snap(1).rows.end());
  ASSERT_EQ(unknown.size(), 7u);
  // Row 2 of each part holds the typed name. It is replaced by the bare prompt in both, so that
  // the comparison covers everything else.
  unknown[2] = wrong[2] = user_prompt;
  EXPECT_EQ(unknown, wrong);
}

TEST_F(login_test, users_with_lines_of_their_own_and_no_pair) {
  config::settings staff_only;
  staff_only.staff = {{"anna", config::role::manager, login_of("anna", "a").password_hash},
                      {"bob", config::role::cashier, login_of("bob", "b").password_hash}};
  // The password b is right for bob but is typed under anna's name first. It must be checked
  // against the named user's hash alone, so the first attempt fails and the second returns bob.
  term.keys("anna\rb\r").keys("x").keys("bob\rb\rx");
  std::optional<config::user> who = menus::login(staff_only);
  ASSERT_TRUE(who.has_value());
  EXPECT_EQ(who->name, "bob");
  EXPECT_TRUE(term.script_done()) << "anna's name with bob's password is refused";
}

// If the name stopped at the blank, "user" would be left over as the password. The whole line is
// taken as one unknown name, "pass" goes to the password prompt, and the second attempt starts
// clean.
TEST_F(login_test, a_name_with_a_space_is_the_whole_name_and_no_later_answer) {
  term.keys("bob user\rpass\r").keys("x").keys("user\rpass\r").snap().keys("y");
  EXPECT_TRUE(menus::login(shipped));
  EXPECT_TRUE(term.script_done());
  const snapshot& s = snap(0);
  EXPECT_EQ(s.row(3), user_prompt + "bob user");
  EXPECT_EQ(s.row(7), refused);
  EXPECT_EQ(s.row(10), user_prompt + "user");
  EXPECT_EQ(s.row(13), password_prompt + "****");
  EXPECT_EQ(s.row(16), welcome);
}

TEST_F(login_test, backspace_takes_back_a_star) {
  // The first snapshot falls in the middle of the password: three keys and one erased leave two
  // stars, with the cursor just after them. Typing "ss" completes the word.
  term.keys("user\rpax\x7f").snap().keys("ss\r").snap().keys("x");
  EXPECT_TRUE(menus::login(shipped));
  EXPECT_EQ(snap(0).row(6), password_prompt + "**");
  EXPECT_EQ(snap(0).cursor.x, static_cast<int>(password_prompt.size()) + 2);
  EXPECT_EQ(snap(1).row(6), password_prompt + "****");
}

TEST_F(login_test, the_password_is_never_shown) {
  // The password row shows p, é, two s and the arrow's two codes: 1 + 1 + 2 + 2 = 6 stars. That is
  // under the ten that end a password, so Enter still ends it and x answers the refusal.
  term.keys("user\rp\xc3\xa9ss\x1b[A\r").snap().keys("x").keys("user\rpass\r").keys("x");
  EXPECT_TRUE(menus::login(shipped));
  // Every keystroke is one star, é too; the arrow counts as its two codes.
  EXPECT_EQ(snap(0).row(6), password_prompt + "******");
}

}  // namespace
