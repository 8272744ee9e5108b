/*
 * Pins the 28-byte layout of a stored record (15 bytes of name, 5 of code, a 4-byte float, a
 * 4-byte integer) and the rules for its two text fields. Byte literals pass through bytes_of and
 * are either compared with what store::encode makes or handed to store::decode. The later tests
 * work on the record in memory: text is stored whole or refused, and codes match only when case,
 * spaces and length agree.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "store/items.h"
#include "store/record.h"
#include "tests/unit/support.h"

namespace {

using store::record;
using store::record_bytes;

// Copies 28 bytes whatever the length of text, so text must hold at least that many. The literals
// contain NULs, so callers build their strings with an explicit length; without it the string
// would stop after "Tea".
record_bytes bytes_of(std::string_view text) {
  record_bytes out{};
  std::memcpy(out.data(), text.data(), out.size());
  return out;
}

TEST(record_format, tea_is_stored_as_the_documented_bytes) {
  record_bytes bytes = store::encode(cafe_test::make_record("Tea", "T1", 2.5f, 10));
  const record_bytes expected = bytes_of(std::string(
      "Tea\0\0\0\0\0\0\0\0\0\0\0\0"  // name, offsets 0 to 14
      "T1\0\0\0"                      // code, 15 to 19
      "\x00\x00\x20\x40"              // 2.5f, little-endian
      "\x0a\x00\x00\x00",             // 10
      28));
  EXPECT_EQ(bytes, expected);

  // A negative quantity is two's complement, low byte first: -3 is fd ff ff ff, starting at offset
  // 15 + 5 + 4 = 24.
  bytes = store::encode(cafe_test::make_record("Tea", "T1", 2.5f, -3));
  EXPECT_EQ(std::string(bytes.begin() + 24, bytes.end()), "\xfd\xff\xff\xff");

  record back = store::decode(expected.data());
  EXPECT_EQ(store::name_of(back), "Tea");
  EXPECT_EQ(store::code_of(back), "T1");
  EXPECT_EQ(back.rate, 2.5f);
  EXPECT_EQ(back.quantity, 10);
}

TEST(record_format, decoding_trusts_neither_missing_nor_trailing_bytes) {
  // No NUL in either text field: each ends where its field ends.
  record full = store::decode(bytes_of(std::string("ABCDEFGHIJKLMNO" "VWXYZ" "\0\0\x20\x40" "\1\0\0\0", 28)).data());
  EXPECT_EQ(store::name_of(full), "ABCDEFGHIJKLMNO");
  EXPECT_EQ(store::code_of(full), "VWXYZ");
  EXPECT_EQ(full.rate, 2.5f);
  EXPECT_EQ(full.quantity, 1);

  // Whatever follows a NUL means nothing.
  record noisy = store::decode(bytes_of(std::string("Tea\0junk\x1b[2Jxyz" "T1\0Q\x1b" "\0\0\0\0" "\0\0\0\0", 28)).data());
  EXPECT_EQ(store::name_of(noisy), "Tea");
  EXPECT_EQ(store::code_of(noisy), "T1");
  EXPECT_TRUE(store::has_code(noisy, "T1"));
}

// Each field keeps a byte for its closing NUL, so a name takes at most 14 bytes and a code 4:
// ABCDE fits the first only. Text with a NUL inside is refused by both. Every case starts from a
// fresh record, so a refusal must leave "Old" or "OLD" in place.
TEST(record_format, set_field_refuses_text_that_does_not_fit) {
  struct field_case {
    std::string text;
    bool name_fits;
    bool code_fits;
  };
  const field_case cases[] = {
      {"", true, true},
      {"A1", true, true},
      {"ABCD", true, true},
      {"ABCDE", true, false},
      {"Fourteen_chars", true, false},
      {"Fifteen_chars__", false, false},
      {std::string("A\0B", 3), false, false},
  };
  for (const auto& c : cases) {
    record r = cafe_test::make_record("Old", "OLD", 1, 1);
    const record before = r;
    EXPECT_EQ(store::set_field(r.name, c.text), c.name_fits) << c.text;
    EXPECT_EQ(store::name_of(r), c.name_fits ? std::string_view(c.text) : store::name_of(before)) << c.text;
    EXPECT_EQ(store::set_field(r.code, c.text), c.code_fits) << c.text;
    EXPECT_EQ(store::code_of(r), c.code_fits ? std::string_view(c.text) : store::code_of(before)) << c.text;
    if (c.code_fits) {
      EXPECT_EQ(r.code[c.text.size()], '\0');
    }
  }
}

TEST(record_format, codes_match_exactly) {
  record a1 = cafe_test::make_record("Tea", "A1", 1, 1);
  EXPECT_TRUE(store::has_code(a1, "A1"));
  for (std::string_view other : {"a1", "A1 ", " A1", "A", "A10", ""}) EXPECT_FALSE(store::has_code(a1, other)) << other;

  // A field filled to its end by another tool still matches nothing longer than a code.
  record five = store::decode(bytes_of(std::string("Tea\0\0\0\0\0\0\0\0\0\0\0\0" "ABCDE" "\0\0\0\0" "\0\0\0\0", 28)).data());
  EXPECT_FALSE(store::has_code(five, "ABCDE"));
  EXPECT_FALSE(store::has_code(five, "ABCD"));
}

}  // namespace
