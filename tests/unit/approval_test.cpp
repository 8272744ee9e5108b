// A cashier's corrections and returns let through by a manager's password at the bill.
#include <crypt.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "config/settings.h"
#include "screens/screens.h"
#include "tests/unit/journal_support.h"
#include "tests/unit/support.h"
#include "till/till.h"

namespace {

using cafe_test::make_record;
using cafe_test::pad;

// crypt_rn writes its result into the crypt_data it is given and returns a pointer into it, so the
// string must be copied out before data is freed, which the return does. The $6$ prefix picks
// SHA-512 crypt, and the fixed salt gives the same hash on each run.
std::string hash_of(const std::string& password) {
  auto data = std::make_unique<crypt_data>();
  return crypt_rn(password.c_str(), "$6$testsalt$", data.get(), sizeof *data);
}

// Two managers, so that the approver named is the one whose password was typed.
const std::vector<config::user> staff = {{"anna", config::role::manager, hash_of("anna1")},
                                         {"bob", config::role::cashier, hash_of("bob1")},
                                         {"carl", config::role::manager, hash_of("carl1")}};
// The first flag asks for a password on corrections, the second on returns; the two constants
// below set one each.
const config::approval both{true, true, false};
const config::approval corrections_only{true, false, false};
const config::approval returns_only{false, true, false};

const std::string prompt = pad(25) + "Manager's Password:";

class approval_test : public cafe_test::journal_test {
 protected:
  struct outcome {
    std::string screen_output;  // every byte the bill wrote
    bool asked = false;         // a password was asked for
    int tea_left = 0;           // T1's stock in record.txt
    std::string approvers;      // each line's approved_by in order, "-" for none
    std::string refusal;        // row 21 as the screen stood at the snap
  };

  // One bill in a directory of its own, T1 at 10 and C1 at 20 in stock: the
  // keys, a look at the screen, and the keys after it.
  outcome run_bill(const std::string& name, config::role who, const config::approval& asks, const std::string& keys,
                   const std::string& after = "x") {
    // A copy of the fixture's site with only the directory changed, so stock and journal start
    // fresh. The name becomes the directory, so two bills in one test need different names.
    store::site here = site;
    here.dir = (dir / name).string();
    std::filesystem::create_directory(here.dir);
    cafe_test::write_data_file(here, {make_record("Tea", "T1", 2.5f, 10), make_record("Coffee", "C1", 3.0f, 20)});
    cafe_test::memory_terminal screen;
    // The bill draws on a terminal of its own; the fixture's is detached meanwhile and attached
    // again before the results are read.
    console::detach();
    console::attach(screen);
    outcome out;
    {
      // The till lives in this block only, so it is gone before the data file and the journal are
      // read back. The names match the roles given to them in staff.
      till::till t{here, who == config::role::manager ? "anna" : "bob"};
      screen.keys(keys).snap().keys(after);
      screens::bill(screens::counter{t, {}, {}, {}, {}, who, {}, asks, staff});
    }
    console::detach();
    console::attach(term);
    out.screen_output = screen.output;
    // The whole output is searched, not the last screen, as a prompt may be drawn over by then.
    out.asked = screen.output.find("Manager's Password:") != std::string::npos;
    out.refusal = screen.snapshots.at(0).row(21);
    out.tea_left = cafe_test::read_data_file(here).at(0).quantity;
    // group_concat leaves out NULLs, so without the IFNULL an unapproved line would vanish from
    // the list. A sale and a correction let through by carl read "-,carl".
    out.approvers = cafe_test::stored(here, "SELECT group_concat(a, ',') FROM (SELECT IFNULL(approved_by, '-') AS a "
                                             "FROM lines ORDER BY serial)");
    return out;
  }
};

TEST_F(approval_test, a_cashiers_negative_line_waits_for_a_managers_password) {
  struct row {
    const char* name;
    config::role who;
    config::approval asks;
    std::string keys;
    bool asked;
    int tea_left;
    std::string approvers;
    std::string refusal;
    // A refused line leaves its note up and the bill open, so those rows send "kend\rx" instead: k
    // answers the note, end closes the bill, and x is the last key as elsewhere.
    std::string after = "x";
  };
  const std::string sold_two = "T1\r2\r";
  // Tea starts at 10. Two sold leave 8, and one taken back makes 9; one taken back with nothing
  // sold makes 11. Taking back as many as the bill holds is still a correction (2 - 2 = 0), while
  // more is a return (2 - 3 = -1), and only sales of the same item count.
  const row cases[] = {
      {"correction_by_a_manager's_password", config::role::cashier, both, sold_two + "T1\r-1\rcarl1\rend\r", true, 9,
       "-,carl", ""},
      {"the_second_try_lets_it_through", config::role::cashier, both, sold_two + "T1\r-1\rnope\ranna1\rend\r", true, 9,
       "-,anna", ""},
      {"return_by_a_manager's_password", config::role::cashier, both, "T1\r-1\ranna1\rend\r", true, 11, "anna", ""},
      // Nothing recorded, the stock as the first line left it; the note waits for a key.
      {"three_wrong_refuse_the_line", config::role::cashier, both, sold_two + "T1\r-1\rx\ry\rz\r", true, 8, "-",
       pad(25) + "Line Not Approved", "kend\rx"},
      {"a_cashier's_own_password_is_no_manager's", config::role::cashier, both, sold_two + "T1\r-1\rbob1\rbob1\rbob1\r",
       true, 8, "-", pad(25) + "Line Not Approved", "kend\rx"},
      {"a_manager's_own_line", config::role::manager, both, sold_two + "T1\r-1\rend\r", false, 9, "-,-", ""},
      {"a_sale_is_never_asked", config::role::cashier, both, sold_two + "end\r", false, 8, "-", ""},
      {"a_return_when_only_corrections_are_named", config::role::cashier, corrections_only, "T1\r-1\rend\r", false, 11,
       "-", ""},
      {"more_back_than_billed_is_a_return", config::role::cashier, corrections_only, sold_two + "T1\r-3\rend\r", false,
       11, "-,-", ""},
      {"a_correction_when_only_returns_are_named", config::role::cashier, returns_only, sold_two + "T1\r-2\rend\r",
       false, 10, "-,-", ""},
      {"another_item's_sale_makes_no_correction", config::role::cashier, returns_only,
       "C1\r2\rT1\r-1\rcarl1\rend\r", true, 11, "-,carl", ""},
  };
  for (const row& c : cases) {
    SCOPED_TRACE(c.name);
    outcome got = run_bill(c.name, c.who, c.asks, c.keys, c.after);
    EXPECT_EQ(got.asked, c.asked);
    EXPECT_EQ(got.tea_left, c.tea_left);
    EXPECT_EQ(got.approvers, c.approvers);
    EXPECT_EQ(got.refusal, c.refusal);
    EXPECT_EQ(got.screen_output.find("carl1"), std::string::npos) << "a password is never shown";
  }
}

// The snapshot falls after "car", three of the password's five characters, so exactly three stars
// are due. The rest of the password follows it and lets the bill finish.
TEST_F(approval_test, the_password_is_typed_as_stars_under_the_quantity) {
  cafe_test::write_data_file(site, {make_record("Tea", "T1", 2.5f, 10)});
  term.keys("T1\r2\rT1\r-1\rcar").snap().keys("l1\rend\r").keys("x");
  screens::bill(screens::counter{counter_till, {}, {}, {}, {}, config::role::cashier, {}, both, staff});
  EXPECT_EQ(snap(0).row(19), pad(25) + "Enter Quantity:-1");
  EXPECT_EQ(snap(0).row(20), prompt + "***");
}

// The keys hold both a correction (2 - 1) and a return (1 - 5), and the two roles must produce the
// same bytes on the screen. The stock runs 10 - 2 + 1 + 5 = 14.
TEST_F(approval_test, without_the_setting_a_cashiers_bill_is_drawn_as_before) {
  const std::string keys = "T1\r2\rT1\r-1\rT1\r-5\rend\r";
  outcome cashier = run_bill("cashier", config::role::cashier, {}, keys);
  outcome manager = run_bill("manager", config::role::manager, {}, keys);
  EXPECT_EQ(cashier.screen_output, manager.screen_output);
  EXPECT_FALSE(cashier.asked);
  EXPECT_EQ(cashier.tea_left, 14);
}

}  // namespace
