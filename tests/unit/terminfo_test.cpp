// Which terminals the screens can be drawn on, by TERM and its terminfo entry.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "console/terminfo.h"
#include "tests/unit/support.h"

namespace {

using terminfo_test = cafe_test::screen_test;

// A compiled entry in the legacy format with eleven string capabilities, the
// last of them cursor_address: present or absent.
std::string entry(bool cursor_address, bool wide_numbers) {
  std::string e;
  auto le16 = [&](int v) {
    e += static_cast<char>(v & 0xFF);
    e += static_cast<char>((v >> 8) & 0xFF);
  };
  const std::string names = "test|a test terminal";
  const std::string cup = "\x1b[%i%p1%d;%p2%dH";
  le16(wide_numbers ? 01036 : 0432);
  le16(static_cast<int>(names.size() + 1));
  le16(2);  // two booleans: with the names they end on an odd byte, so a pad byte follows
  le16(1);  // one number
  le16(11);
  le16(static_cast<int>(cup.size() + 1));
  e += names + '\0';
  e += "\1\1";
  if (e.size() % 2) e += '\0';
  e.append(wide_numbers ? std::string("\x50\0\0\0", 4) : std::string("\x50\0", 2));
  for (int i = 0; i < 10; ++i) le16(-1);
  le16(cursor_address ? 0 : -1);
  e += cup + '\0';
  return e;
}

TEST_F(terminfo_test, a_terminal_must_place_the_cursor) {
  std::filesystem::create_directories(dir / "t");
  ::setenv("TERMINFO", dir.c_str(), 1);
  struct term_case {
    const char* name;
    bool usable;
  };
  std::ofstream(dir / "t" / "tcup") << entry(true, false);
  std::ofstream(dir / "t" / "tnocup") << entry(false, false);
  std::ofstream(dir / "t" / "twide") << entry(true, true);
  std::ofstream(dir / "t" / "twidenocup") << entry(false, true);
  std::ofstream(dir / "t" / "tjunk") << "not an entry";
  for (const auto& [name, usable] : std::vector<term_case>{{"tcup", true},
                                                          {"tnocup", false},
                                                          {"twide", true},
                                                          {"twidenocup", false},
                                                          {"tjunk", true},  // no entry: taken for ANSI
                                                          {"unknown-here", true},
                                                          {"dumb", false},
                                                          {"", false},
                                                          {nullptr, false},
                                                          {"../t/tcup", false}}) {
    EXPECT_EQ(console::unusable_terminal(name).empty(), usable) << (name ? name : "unset");
  }
  std::filesystem::create_directories(dir / "\x1b");
  std::ofstream(dir / "\x1b" / "\x1b[2J") << entry(false, false);
  std::string why = console::unusable_terminal("\x1b[2J");
  EXPECT_NE(why.find("TERM=\\x1b[2J cannot place the cursor"), std::string::npos) << "never shown raw: " << why;
  ::unsetenv("TERMINFO");
}

}  // namespace
