/*
 * Turns one line of UTF-8 text into a 1-bit image. Font paths go to typefaces::open, which keeps a
 * FreeType face and a HarfBuzz font at the same index of two vectors. draw sizes those faces,
 * splits the line into runs by face, shapes each run, then renders the glyphs onto one baseline.
 * Since draw changes the size of the shared faces, calls using one typefaces object must not
 * overlap.
 */
#include "printer/raster.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_SYNTHESIS_H
#include <hb-ft.h>
#include <hb.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>

#include "text/utf8.h"

namespace printer {

// Blank dots in from leave this image as it was, so neighbouring glyphs whose boxes overlap do not
// erase each other. With x = -2, columns 0 and 1 of from are dropped and column 2 lands at 0.
void dots::put(const dots& from, int x, int y) {
  for (int row = 0; row < from.height; ++row)
    for (int col = 0; col < from.width; ++col)
      if (from.at(col, row) && x + col >= 0 && x + col < width && y + row >= 0 && y + row < height) set(x + col, y + row);
}

bool dots::inked() const { return std::find(ink.begin(), ink.end(), 1) != ink.end(); }

// The order matters twice: runs_of takes the first face that has a character, and draw takes the
// line's metrics from the first face that opened. A path given in printer_font is not checked
// here, so a bad one comes back as unreadable from typefaces::open.
std::vector<std::string> script_fonts(const std::string& printer_font) {
  if (!printer_font.empty()) return {printer_font};
  // Debian's fonts-noto-core and fonts-lohit-deva, then what covers Latin and CJK.
  std::vector<std::string> usual = {
      "/usr/share/fonts/truetype/noto/NotoSansDevanagari-Regular.ttf",
      "/usr/share/fonts/truetype/lohit-devanagari/Lohit-Devanagari.ttf",
      "/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf",
      "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
      "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc",
      "/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf",
  };
  std::vector<std::string> there;
  for (const std::string& path : usual)
    if (access(path.c_str(), R_OK) == 0) there.push_back(path);
  return there;
}

std::vector<std::string> mono_fonts() {
  std::vector<std::string> there;
  for (const char* path : {"/usr/share/fonts/truetype/noto/NotoSansMono-Regular.ttf",
                           "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf"})
    if (access(path, R_OK) == 0) there.emplace_back(path);
  return there;
}

struct typefaces::state {
  FT_Library library = nullptr;
  std::vector<FT_Face> faces;
  std::vector<hb_font_t*> shapers;
};

typefaces::typefaces() : held(std::make_unique<state>()) {}

typefaces::~typefaces() {
  // Each HarfBuzz font holds its own reference to its face, so it goes first, then our reference,
  // and the library last because the faces live in it.
  for (hb_font_t* f : held->shapers) hb_font_destroy(f);
  for (FT_Face f : held->faces) FT_Done_Face(f);
  if (held->library) FT_Done_FreeType(held->library);
}

store::result<std::unique_ptr<typefaces>> typefaces::open(const std::vector<std::string>& paths) {
  std::unique_ptr<typefaces> t(new typefaces());
  if (FT_Init_FreeType(&t->held->library) != 0) return store::failure{store::cause::unreadable, "FreeType cannot start"};
  std::string tried;
  for (const std::string& path : paths) {
    FT_Face face = nullptr;
    // A font with only fixed-size bitmaps opens but cannot be set to any em, so it is closed here,
    // before the destructor would know of it, and listed as tried.
    if (FT_New_Face(t->held->library, path.c_str(), 0, &face) != 0 || !FT_IS_SCALABLE(face)) {
      if (face) FT_Done_Face(face);
      tried += (tried.empty() ? "" : ", ") + path;
      continue;
    }
    t->held->faces.push_back(face);
    t->held->shapers.push_back(hb_ft_font_create_referenced(face));
  }
  if (paths.empty())
    return store::failure{store::cause::not_found,
                          "no font for text the printer's code page lacks: install fonts-noto-core or set printer_font"};
  if (t->held->faces.empty()) return store::failure{store::cause::unreadable, "no font opens: " + tried};
  return t;
}

namespace {

struct character {
  char32_t c;
  unsigned offset;  // of its first byte in the line
};

std::vector<character> characters_of(std::string_view s) {
  std::vector<character> out;
  for (std::size_t at = 0; at < s.size();) {
    char32_t c = 0;
    std::size_t n = text::decode(s.substr(at), c);
    // Offsets count bytes, not characters, because HarfBuzz takes the run's place in the line in
    // bytes.
    out.push_back({c, static_cast<unsigned>(at)});
    at += n;
  }
  return out;
}

// A stretch of the line that one face shapes.
struct run {
  std::size_t face;
  unsigned start, length;  // bytes
};

// Each character goes to the first face that has it, and the characters after it
// stay with that face while it has them, so a cluster is never split between faces.
std::vector<run> runs_of(const std::vector<FT_Face>& faces, std::string_view s) {
  std::vector<character> cs = characters_of(s);
  std::vector<run> out;
  for (const character& ch : cs) {
    bool kept = !out.empty() && FT_Get_Char_Index(faces[out.back().face], ch.c) != 0;
    if (!kept) {
      std::size_t face = 0;
      while (face < faces.size() && FT_Get_Char_Index(faces[face], ch.c) == 0) ++face;
      // Nobody has it: the run before draws it as its missing glyph, or the first face does.
      if (face == faces.size()) face = out.empty() ? 0 : out.back().face;
      // A character that no face has gets the last run's face, so that run just grows. Length
      // stays 0 until all the starts are known.
      if (out.empty() || out.back().face != face) out.push_back({face, ch.offset, 0});
    }
  }
  // A run ends where the next one starts, and the last at the end of the line: starts 0 and 6 in a
  // 10-byte line give lengths 6 and 4.
  for (std::size_t i = 0; i < out.size(); ++i)
    out[i].length = static_cast<unsigned>((i + 1 < out.size() ? out[i + 1].start : s.size()) - out[i].start);
  return out;
}

struct placed_glyph {
  std::size_t face;
  unsigned id;
  long x, y;  // 26.6 dots from the pen's start, y up
};

}  // namespace

drawn_line draw(typefaces& faces, std::string_view s, int em_x, int em_y, int height, bool bold) {
  typefaces::state& t = *faces.held;
  long ascent = 0;
  long descent = 0;
  for (std::size_t i = 0; i < t.faces.size(); ++i) {
    FT_Set_Pixel_Sizes(t.faces[i], static_cast<FT_UInt>(em_x), static_cast<FT_UInt>(em_y));
    // The HarfBuzz font keeps a scale taken from its face, so without this call the advances would
    // be those of an earlier size.
    hb_ft_font_changed(t.shapers[i]);
  }
  // The first face sets the line's ascent and descent; the others fit in it.
  ascent = t.faces[0]->size->metrics.ascender;
  // FreeType gives the descender as a negative number below the baseline; here it becomes a
  // positive depth. Face 0 exists because open refuses an empty set.
  descent = -t.faces[0]->size->metrics.descender;
  std::vector<placed_glyph> glyphs;
  long pen = 0;
  hb_buffer_t* buffer = hb_buffer_create();
  for (const run& r : runs_of(t.faces, s)) {
    hb_buffer_clear_contents(buffer);
    // The whole line goes in with the run's range marked, so HarfBuzz can see the text on either
    // side of the run.
    hb_buffer_add_utf8(buffer, s.data(), static_cast<int>(s.size()), r.start, static_cast<int>(r.length));
    // Clearing the buffer also dropped its script and direction, so they are guessed again from
    // each run's text.
    hb_buffer_guess_segment_properties(buffer);
    hb_shape(t.shapers[r.face], buffer, nullptr, 0);
    unsigned count = 0;
    hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &count);
    hb_glyph_position_t* position = hb_buffer_get_glyph_positions(buffer, &count);
    for (unsigned i = 0; i < count; ++i) {
      // After shaping, codepoint holds a glyph index of the run's face and no longer a character.
      // The pen carries on from run to run.
      glyphs.push_back({r.face, info[i].codepoint, pen + position[i].x_offset, position[i].y_offset});
      pen += position[i].x_advance;
    }
  }
  hb_buffer_destroy(buffer);
  drawn_line out;
  out.glyphs = static_cast<int>(glyphs.size());
  // Rounded up to whole dots: a pen at 130 (just over 2 dots) gives width 3. Empty text gives
  // width 0.
  out.image = dots(static_cast<int>((pen + 63) / 64), height);
  // In 64ths of a dot from the top. Height 30 with ascent 20 and descent 6 leaves 4 dots, 2 above
  // and 2 below, so the baseline is at 22 dots, or 1408.
  const long baseline = (static_cast<long>(height) * 64 - (ascent + descent)) / 2 + ascent;
  for (const placed_glyph& g : glyphs) {
    FT_Face face = t.faces[g.face];
    // A glyph that fails to load is left out, but its advance stays in the pen, so the rest keep
    // their places. NO_BITMAP asks for the outline, which emboldening needs.
    if (FT_Load_Glyph(face, g.id, FT_LOAD_DEFAULT | FT_LOAD_NO_BITMAP) != 0) continue;
    // The strength is in 64ths of a dot: an em of 24 gives 72, about 1.1 dots. Advances were fixed
    // by shaping, so bold does not widen the line.
    if (bold && face->glyph->format == FT_GLYPH_FORMAT_OUTLINE) FT_Outline_Embolden(&face->glyph->outline, static_cast<FT_Pos>(em_x) * 3);
    if (FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) != 0) continue;
    const FT_Bitmap& b = face->glyph->bitmap;
    // Grey levels from the antialiased drawing, cut at half: a thermal dot is on or off.
    dots glyph(static_cast<int>(b.width), static_cast<int>(b.rows));
    for (int y = 0; y < glyph.height; ++y)
      for (int x = 0; x < glyph.width; ++x)
        if (b.buffer[y * b.pitch + x] >= 128) glyph.set(x, y);
    int left = static_cast<int>(std::lround(static_cast<double>(g.x) / 64)) + face->glyph->bitmap_left;
    // Image rows count downwards while glyph heights count upwards, hence the subtractions:
    // baseline 1408, y 0 and bitmap_top 15 put the glyph's top at row 7.
    int top = static_cast<int>(std::lround(static_cast<double>(baseline - g.y) / 64)) - face->glyph->bitmap_top;
    out.image.put(glyph, left, top);
  }
  return out;
}

}  // namespace printer
