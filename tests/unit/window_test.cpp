// The banner and frame every positioned screen starts with.
#include <string>

#include "console/console.h"
#include "screens/screens.h"
#include "tests/unit/support.h"

namespace {

using cafe_test::pad;
using cafe_test::screen_test;

// A full row of blocks from left to right.
std::string bar(int left, int right) { return pad(left) + console::blocks(right - left + 1); }
// The two side walls only.
std::string walls(int left, int right) {
  // Both walls stand on the given columns: for 20 and 58 the 37 spaces fill columns 21 to 57.
  return pad(left) + console::blocks(1) + pad(right - left - 1) + console::blocks(1);
}

class window_test : public screen_test {
 protected:
  void expect_banner() {
    EXPECT_EQ(row(10), pad(20) + console::blocks(10) + " WELCOME TO ZEM " + console::blocks(10));
    EXPECT_EQ(row(11), pad(30) + "CAFETERIA ORDER SYSTEM");
    // Rows 9 and 12 border the banner text and row 16 lies just above the band, so text drawn a
    // row off shows up here.
    for (int y : {0, 9, 12, 16}) EXPECT_EQ(row(y), "") << "row " << y;
  }
};

TEST_F(window_test, code_entry_frame_has_no_walls_between_band_and_box) {
  // Leftovers at the top and in the gap between band and box show that window clears what it does
  // not draw over.
  console::put(0, 0, "left over from the screen before");
  console::put(20, 21, "x");
  screens::window(20, 58, 23, 36);
  expect_banner();
  EXPECT_EQ(row(17), bar(20, 58));
  EXPECT_EQ(row(18), walls(20, 58));
  EXPECT_EQ(row(19), bar(20, 58));
  // The band ends at row 19 and the box starts at 23, which leaves these three rows blank.
  for (int y = 20; y <= 22; ++y) EXPECT_EQ(row(y), "") << "row " << y;
  EXPECT_EQ(row(23), bar(20, 58));
  for (int y = 24; y <= 35; ++y) EXPECT_EQ(row(y), walls(20, 58)) << "row " << y;
  EXPECT_EQ(row(36), bar(20, 58));
  EXPECT_EQ(row(37), "");
}

TEST_F(window_test, menu_frame_box_starts_right_under_the_band) {
  screens::window(25, 50, 20, 32);
  expect_banner();
  EXPECT_EQ(row(17), bar(25, 50));
  EXPECT_EQ(row(18), walls(25, 50));
  EXPECT_EQ(row(19), bar(25, 50));
  // With the top at 20 the box's upper bar follows the band's lower one, giving two full bars and
  // no gap.
  EXPECT_EQ(row(20), bar(25, 50));
  for (int y = 21; y <= 31; ++y) EXPECT_EQ(row(y), walls(25, 50)) << "row " << y;
  EXPECT_EQ(row(32), bar(25, 50));
  EXPECT_EQ(row(33), "");
}

}  // namespace
