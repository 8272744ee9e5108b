#include "console/width.h"

#include <langinfo.h>

#include <cwchar>
#include <string_view>

namespace console {
namespace {

charset active = charset::utf8;

struct range {
  char32_t first;
  char32_t last;
};

// Every format character (category Cf): the bidi controls, joiners and the
// like, which a terminal would act on or draw as nothing.
constexpr range format_characters[] = {
    {0x00AD, 0x00AD},   {0x0600, 0x0605},   {0x061C, 0x061C},   {0x06DD, 0x06DD},   {0x070F, 0x070F},
    {0x0890, 0x0891},   {0x08E2, 0x08E2},   {0x180E, 0x180E},   {0x200B, 0x200F},   {0x202A, 0x202E},
    {0x2060, 0x2064},   {0x2066, 0x206F},   {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD},
    {0x110CD, 0x110CD}, {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0001, 0xE0001},
    {0xE0020, 0xE007F},
};

// Private use: what they look like is anybody's guess.
constexpr range private_use[] = {{0xE000, 0xF8FF}, {0xF0000, 0xFFFFD}, {0x100000, 0x10FFFD}};

template <size_t n>
bool in(const range (&ranges)[n], char32_t c) {
  for (const range& r : ranges)
    if (c >= r.first && c <= r.last) return true;
  return false;
}

bool never_shown(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c < 0xA0) || in(format_characters, c) || in(private_use, c);
}

}  // namespace

charset locale_charset() { return std::string_view(nl_langinfo(CODESET)) == "UTF-8" ? charset::utf8 : charset::ascii; }

void use_charset(charset c) { active = c; }

charset current_charset() { return active; }

glyph glyph_of(char32_t c) {
  // No width 0 here: a combining mark becomes a '?' with its own cell, which cell_width counts on.
  if (active == charset::ascii) return {c >= 0x20 && c < 0x7F ? c : U'?', 1};
  if (never_shown(c)) return {replacement, 1};
  // Unassigned code points and the line and paragraph separators have no width.
  int width = wcwidth(static_cast<wchar_t>(c));
  if (width < 0 || width > 2) return {replacement, 1};
  return {c, width};
}

// Needs at least one byte. A malformed sequence consumes only its first byte, so decoding resumes
// at the next: E2 82 41 gives two replacements, then 'A'.
size_t decode(std::string_view bytes, char32_t& c) {
  auto b0 = static_cast<unsigned char>(bytes[0]);
  if (b0 < 0x80) {
    c = b0;
    return 1;
  }
  size_t len = 0;
  char32_t value = 0;
  char32_t min = 0;
  if ((b0 & 0xE0) == 0xC0) {
    len = 2, value = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3, value = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4, value = b0 & 0x07, min = 0x10000;
  } else {
    c = replacement;
    return 1;
  }
  if (bytes.size() < len) {
    c = replacement;
    return 1;
  }
  for (size_t i = 1; i < len; ++i) {
    auto b = static_cast<unsigned char>(bytes[i]);
    if ((b & 0xC0) != 0x80) {
      c = replacement;
      return 1;
    }
    value = (value << 6) | (b & 0x3F);
  }
  // Rejects overlong forms, surrogates and values past Unicode's end: C0 AF yields 0x2F, below the
  // two-byte minimum 0x80.
  if (value < min || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
    c = replacement;
    return 1;
  }
  c = value;
  return len;
}

}  // namespace console
