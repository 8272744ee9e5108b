#pragma once
// Text drawn as a printer's dots: shaped by HarfBuzz (conjuncts, vowel signs in
// place) and drawn by FreeType, for lines a printer's code page cannot print.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "store/result.h"

namespace printer {

// A 1-bit image, row by row, one byte per dot: 1 for ink.
struct dots {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> ink;
  dots() = default;
  dots(int w, int h) : width(w), height(h), ink(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), 0) {}
  std::uint8_t at(int x, int y) const { return ink[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)]; }
  void set(int x, int y) { ink[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)] = 1; }
  // Copies what is inked in from onto this image with its top left corner at (x, y), cut at the edges.
  void put(const dots& from, int x, int y);
  bool inked() const;
};

// The fonts for lines the code page lacks: the given font alone when there is
// one, else those of the usual places that are there (Devanagari, then Latin and
// CJK fallbacks).
std::vector<std::string> script_fonts(const std::string& printer_font);
// Monospaced fonts whose advance is 0.6 em, to draw what the printer prints in its own font.
std::vector<std::string> mono_fonts();

struct drawn_line {
  dots image;      // as wide as the shaped text, height dots high
  int glyphs = 0;  // after shaping: fewer than the characters where they joined
};

class typefaces;

// text in one line at an em of em_x by em_y dots, its baseline placed so that the
// first face's ascent and descent sit in the middle of height; emboldened when bold.
// A character no face has is drawn as a face's missing-glyph box.
drawn_line draw(typefaces& faces, std::string_view text, int em_x, int em_y, int height, bool bold);

// FreeType faces with their HarfBuzz fonts, asked in order for each character.
class typefaces {
 public:
  // The faces of the paths that open; not_found when there is no path, unreadable when none opens.
  static store::result<std::unique_ptr<typefaces>> open(const std::vector<std::string>& paths);
  ~typefaces();
  typefaces(const typefaces&) = delete;
  typefaces& operator=(const typefaces&) = delete;

 private:
  typefaces();
  struct state;
  std::unique_ptr<state> held;
  friend drawn_line draw(typefaces& faces, std::string_view text, int em_x, int em_y, int height, bool bold);
};

}  // namespace printer
