/*
 * Picks how characters are drawn: UTF-8 until use_charset says otherwise, while in ASCII glyph_of
 * shows anything outside printable ASCII as a one-cell '?'.
 */
#include "console/charset.h"

#include <langinfo.h>

#include <string_view>

namespace console {
namespace {

charset active = charset::utf8;

}  // namespace

charset locale_charset() { return std::string_view(nl_langinfo(CODESET)) == "UTF-8" ? charset::utf8 : charset::ascii; }

void use_charset(charset c) { active = c; }

charset current_charset() { return active; }

text::glyph glyph_of(char32_t c) {
  if (active == charset::ascii) return {c >= 0x20 && c < 0x7F ? c : U'?', 1};
  return text::glyph_of(c);
}

}  // namespace console
