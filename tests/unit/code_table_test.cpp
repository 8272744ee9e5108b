// The import's table of codes: every code found again through its growth,
// the first value kept, and codes that share bytes kept apart.
#include <gtest/gtest.h>

#include <string>

#include "text/code_table.h"

namespace {

TEST(code_table, keeps_the_first_value_of_each_code_through_its_growth) {
  text::code_table table;
  auto code = [](int i) { return std::string{static_cast<char>('!' + i % 90), static_cast<char>('!' + i / 90 % 90), 'x'}; };
  for (int i = 0; i < 8000; ++i) EXPECT_TRUE(table.try_emplace(code(i), i).second);
  for (int i = 0; i < 8000; ++i) {
    EXPECT_EQ(table.find(code(i)), i);
    EXPECT_EQ(table.try_emplace(code(i), 99999), (std::pair<std::int64_t, bool>{i, false}));
  }
  // The same bytes at other lengths, the empty code and a full field are other codes.
  for (const std::string& other : {std::string("!!"), std::string("!!x!"), std::string(), std::string("!!x\0\0", 5)})
    EXPECT_EQ(table.find(other), std::nullopt) << other.size();
  EXPECT_TRUE(table.try_emplace("", 7).second);
  EXPECT_EQ(table.find(""), 7);
}

}  // namespace
