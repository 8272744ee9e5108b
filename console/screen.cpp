#include "console/screen.h"

#include <algorithm>

namespace console {
namespace {

// Characters known to take exactly one column in every terminal; the layout
// counts one cell per character, so anything wider or zero-width is replaced.
bool single_cell(char32_t c) {
  if (c >= 0x20 && c < 0x7F) return true;
  if (c >= 0xA0 && c <= 0x2FF) return true;    // Latin-1 and Latin extended
  if (c >= 0x370 && c <= 0x52F) return true;   // Greek, Cyrillic
  if (c >= 0x2010 && c <= 0x205E) return true; // punctuation
  if (c >= 0x20A0 && c <= 0x20BF) return true; // currency signs
  if (c >= 0x2500 && c <= 0x259F) return true; // box drawing and blocks
  return false;
}

// Decodes one UTF-8 character at the front of bytes; returns its length and
// sets c, or replacement for a malformed sequence (consuming one byte).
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
  if (value < min || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
    c = replacement;
    return 1;
  }
  c = value;
  return len;
}

}  // namespace

void screen::put(char32_t c) {
  grid_.set(cursor_.x, cursor_.y, c);
  if (++cursor_.x >= columns) {
    cursor_.x = 0;
    cursor_.y = std::min(cursor_.y + 1, max_rows - 1);
  }
}

void screen::write_decoded(std::string_view bytes, bool trusted) {
  while (!bytes.empty()) {
    char32_t c = 0;
    size_t used = decode(bytes, c);
    bytes.remove_prefix(used);
    if (trusted && c == U'\n') {
      cursor_.x = 0;
      cursor_.y = std::min(cursor_.y + 1, max_rows - 1);
    } else if (trusted && c == U'\t') {
      do put(U' ');
      while (cursor_.x % 8 != 0);
    } else {
      put(single_cell(c) ? c : replacement);
    }
  }
}

void screen::write(std::string_view utf8) { write_decoded(utf8, true); }

void screen::write_data(std::string_view bytes) { write_decoded(bytes, false); }

void screen::move_to(int x, int y) {
  cursor_.x = std::clamp(x, 0, columns - 1);
  cursor_.y = std::clamp(y, 0, max_rows - 1);
}

void screen::clear() {
  grid_.clear();
  cursor_ = {};
}

int cell_width(std::string_view bytes) {
  int cells = 0;
  while (!bytes.empty()) {
    char32_t c = 0;
    bytes.remove_prefix(decode(bytes, c));
    ++cells;
  }
  return cells;
}

std::string right_aligned(std::string_view text, int width) {
  std::string out(static_cast<size_t>(std::max(0, width - cell_width(text))), ' ');
  out += text;
  return out;
}

}  // namespace console
