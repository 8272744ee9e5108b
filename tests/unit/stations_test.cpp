// A station's slip handed to its command, as a receipt is to receipt_command.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "receipt/print.h"
#include "tests/unit/support.h"

namespace cafe_test {
namespace {

using stations_test = screen_test;

TEST_F(stations_test, the_slip_reaches_the_command_and_a_failure_names_the_station) {
  // The literal is split after \x1b because d is a hex digit and would otherwise join that escape.
  // The control bytes check that the slip is passed on byte for byte.
  const std::string slip = "KOT 17\n  2 Chicken Chowmein\n\x1b" "d\x03";
  ASSERT_TRUE(receipt::print_slip(site, "kitchen", std::vector<std::string>{"tee", "slip.bin"}, slip).done());
  EXPECT_EQ(read_file(path("slip.bin")), slip);

  struct a_case {
    const char* what;
    std::optional<std::vector<std::string>> command;
  };
  // Keeps the hanging case short: sleep 30 would run for 30 seconds, far past 300 ms.
  site.print_timeout_ms = 300;
  for (const a_case& c : {a_case{"fails", std::vector<std::string>{"false"}},
                          a_case{"cannot start", std::vector<std::string>{"no-such-program-here"}},
                          a_case{"hangs past the timeout", std::vector<std::string>{"sleep", "30"}},
                          a_case{"no station_ setting", std::nullopt}}) {
    SCOPED_TRACE(c.what);
    // The same slip goes to each case, and all four must end in the same cause and message,
    // whether or not a command ever ran.
    store::result<> printed = receipt::print_slip(site, "bar", c.command, slip);
    EXPECT_EQ(printed.what, store::cause::not_saved);
    EXPECT_EQ(printed.message, "Order Slip Not Printed: bar");
  }
}

}  // namespace
}  // namespace cafe_test
