// Key decoding: the terminal's bytes in, the codes getch hands the screens out.
#include <string>
#include <vector>

#include "console/console.h"
#include "console/keys.h"
#include "tests/unit/support.h"

namespace {

using codes = std::vector<int>;

// Marks a read that timed out in a byte string of the table.
constexpr char quiet = '\xff';

// The codes getch would return for the keys the decoder has ready.
void drain(console::key_decoder& d, codes& out) {
  while (auto k = d.next()) {
    if (k->kind != console::key::byte) out.push_back(console::key_prefix);
    out.push_back(k->value);
  }
}

codes decode(const std::string& bytes, bool drain_each = false) {
  console::key_decoder d;
  codes out;
  for (char c : bytes) {
    if (c == quiet) {
      d.timeout();
    } else {
      d.feed(static_cast<unsigned char>(c));
    }
    if (drain_each) drain(d, out);
  }
  drain(d, out);
  return out;
}

struct key_case {
  std::string bytes;
  codes expected;
};

const std::vector<key_case> key_cases = {
    {"\x1b[A", {224, 72}},
    {"\x1bOA", {224, 72}},
    {"\x1b[B", {224, 80}},
    {"\x1bOB", {224, 80}},
    {"\x1b[1;5A", {224, 72}},  // with a modifier it is still Up
    {"H", {72}},
    {"P", {80}},
    {"\r", {13}},
    {"\n", {13}},
    {"\r\n", {13}},
    {"\r\r", {13, 13}},
    {"\n\n", {13, 13}},
    {"\n\r", {13, 13}},
    {"\r\n\r\n", {13, 13}},
    {"\x1b\xff", {27}},
    {"\x1b\x1b\xff", {27, 27}},
    {"\x1b\xff[A", {27, '[', 'A'}},  // typed one by one: three keys
    {"\x03\x1a\x7f", {3, 26, 127}},  // Ctrl-C, Ctrl-Z and Backspace are plain keys
    // A character of several bytes is one key, its first byte the code.
    {"\xc3\xa9" "a", {0xc3, 'a'}},
    {"\xe2\x82\xac", {0xe2}},
    {"\xf0\x9f\x8d\xb5", {0xf0}},
    {"\xe9" "a", {0xe9, 'a'}},      // not UTF-8: each byte a key
    {"\xc3\xff", {0xc3}},          // cut short by a quiet spell
    // Other extended keys come with the prefix too, so that any key is a key.
    {"a\x1b[Cb", {'a', 224, 77, 'b'}},
    {"\x1b[D", {224, 75}},
    {"\x1bOH", {224, 71}},
    {"\x1b[4~", {224, 79}},
    {"\x1b[2~", {224, 82}},
    {"\x1b[3~", {224, 83}},
    {"\x1b[6~", {224, 81}},
    {"\x1b[15;2~", {224, 63}},  // F5, with Shift
    {"\x1b[24~", {224, 134}},   // F12
    {"\x1bOP", {224, 59}},      // F1
    {"\x1b[[B", {224, 60}},     // F2 on the Linux console
    // Sequences of keys we do not know vanish whole.
    {"\x1b[<0;12;7M", {}},
    {"\x1b[99~", {}},
    {"\x1b[2J", {}},
    {"\x1b[" + std::string(40, '1') + "A", {224, 72}},
    {"\x1b[" + std::string(40, '1') + "~x", {'x'}},
    {"\x1bx", {}},  // an Alt chord
    {"\x1b[\xff\xff" "A", {224, 72}},  // the rest of a sequence may come late
    {"\x1bO\xff" "B", {224, 80}},
    // A broken sequence gives way to the control key that interrupted it.
    {"\x1b[1\r", {13}},
    {"\x1bO\r", {13}},
    {"\x1b\r", {13}},
    {"\x1b\x1b[A", {27, 224, 72}},
};

TEST(key_decoder, table_of_sequences) {
  for (const auto& c : key_cases) {
    EXPECT_EQ(decode(c.bytes), c.expected) << testing::PrintToString(c.bytes);
    EXPECT_EQ(decode(c.bytes, true), c.expected) << "taken key by key: " << testing::PrintToString(c.bytes);
  }
}

TEST(key_decoder, split_at_every_point_between_two_cases) {
  // Two cases back to back, the reader waking up at every byte: a quiet spell
  // where no sequence is open changes nothing.
  for (const auto& a : key_cases) {
    for (const auto& b : key_cases) {
      std::string bytes = a.bytes + b.bytes;
      if (bytes.find('\x1b') == std::string::npos) continue;
      codes expected = a.expected;
      expected.insert(expected.end(), b.expected.begin(), b.expected.end());
      if (a.bytes.back() == '\r' && b.bytes.front() == '\n') continue;  // one Enter, as CR LF
      EXPECT_EQ(decode(bytes, true), expected) << testing::PrintToString(bytes);
      for (size_t cut = 0; cut <= bytes.size(); ++cut) {
        console::key_decoder d;
        codes out;
        for (size_t i = 0; i < bytes.size(); ++i) {
          if (i == cut && !d.in_sequence()) d.timeout();
          if (bytes[i] == quiet) {
            d.timeout();
          } else {
            d.feed(static_cast<unsigned char>(bytes[i]));
          }
          drain(d, out);
        }
        if (!d.in_sequence()) d.timeout();
        drain(d, out);
        EXPECT_EQ(out, expected) << testing::PrintToString(bytes) << " quiet before byte " << cut;
      }
    }
  }
}

TEST(key_decoder, only_a_lone_escape_asks_for_a_timed_read) {
  console::key_decoder d;
  EXPECT_FALSE(d.in_sequence());
  d.feed(0x1b);
  EXPECT_TRUE(d.in_sequence());
  // Once the sequence has begun, its rest comes however late it arrives.
  for (char c : std::string("[1;5")) {
    d.feed(static_cast<unsigned char>(c));
    EXPECT_FALSE(d.in_sequence());
  }
  d.timeout();
  EXPECT_FALSE(d.next());
  d.feed('A');
  EXPECT_EQ(d.next(), (console::key{console::key::extended, console::key_up}));
}

class getch_test : public cafe_test::screen_test {};

TEST_F(getch_test, an_arrow_is_two_codes_on_two_calls) {
  term.keys("\x1b[AH\x1bOBP\r\n\x1b").pause().keys("q");
  for (int expected : codes{224, 72, 72, 224, 80, 80, 13, 27, 'q'}) EXPECT_EQ(console::getch(), expected);
  EXPECT_TRUE(term.script_done());
}

TEST_F(getch_test, a_sequence_that_arrives_in_pieces_is_one_key) {
  // A slow link may split a sequence; its rest is never taken as typed letters.
  term.keys("\x1b[").pause().keys("A").pause().keys("\x1bO").pause().pause().keys("Bx");
  for (int expected : codes{224, 72, 224, 80, 'x'}) EXPECT_EQ(console::getch(), expected);
}

TEST_F(getch_test, a_resize_while_waiting_is_not_a_key) {
  term.resize({80, 24}).keys("k");
  EXPECT_EQ(console::getch(), 'k');
}

TEST_F(getch_test, getche_echoes_a_typed_character_only) {
  console::gotoxy(5, 2);
  term.keys("y").keys("\r").keys("\x1b[A").keys("\xc3\xa9").keys("n");
  EXPECT_EQ(console::getche(), 'y');
  EXPECT_EQ(console::getche(), 13);
  EXPECT_EQ(console::getche(), 224);  // the arrow is one key, its second code taken with it
  EXPECT_EQ(console::getche(), 0xc3);  // one keystroke, one wait, shown whole
  EXPECT_EQ(console::getche(), 'n');
  EXPECT_EQ(row(2), "     y\u00e9n");
}

TEST_F(getch_test, input_that_ends_ends_the_wait) {
  EXPECT_THROW(console::getch(), cafe_test::script_ended);
}

}  // namespace
