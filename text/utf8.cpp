/*
 * Decodes one character: the lead byte sets the length and the least value allowed, and the bytes
 * after it add six bits apiece. A failure uses up a single byte, so a caller's loop moves on and
 * can pick up at the next lead byte.
 */
#include "text/utf8.h"

namespace text {

std::size_t decode(std::string_view bytes, char32_t& c) {
  auto b0 = static_cast<unsigned char>(bytes[0]);
  if (b0 < 0x80) {
    c = b0;
    return 1;
  }
  std::size_t len = 0;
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
  for (std::size_t i = 1; i < len; ++i) {
    auto b = static_cast<unsigned char>(bytes[i]);
    if ((b & 0xC0) != 0x80) {
      c = replacement;
      return 1;
    }
    value = (value << 6) | (b & 0x3F);
  }
  // The least value catches overlong forms: C0 AF would decode to 0x2F, below 0x80.
  if (value < min || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
    c = replacement;
    return 1;
  }
  c = value;
  return len;
}

}  // namespace text
