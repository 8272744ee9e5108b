#pragma once
// The receipt as an ESC/POS thermal printer takes it: text in the printer's own
// font where its code page has every character of a line, any other line drawn
// as a raster image at its 203 dpi.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "printer/raster.h"
#include "receipt/receipt.h"
#include "store/result.h"

namespace printer {

struct printer {
  int paper_mm = 80;  // 58 or 80
  // The one font for what the code page lacks (printer_font); empty: the usual places.
  std::string font{};
  // Whether the receipt opens the cash drawer wired to the printer.
  bool cash_drawer = false;
};

// Font A (12 by 24 dots) columns across the paper: 48 on 80 mm, 32 on 58 mm.
int printer_columns(const printer& p);
// The dots across the paper: 576 on 80 mm, 384 on 58 mm.
int printer_dots(const printer& p);

// The em that draws a script font at font A's size, and a 0.6-em monospaced one at font A's width.
inline constexpr int script_em = 24;
inline constexpr int mono_em = 20;
// A text line's height in dots at the printer's default line spacing of 1/6 inch.
inline constexpr int line_dots = 34;

// The blank lines fed after the last line, so the cut does not fall on its last words.
inline constexpr int margin_lines = 3;
// A QR module's dots: a 40-byte text comes out about 25 mm square.
inline constexpr int qr_module_dots = 6;

// text in the code page sent (WPC1252), or nothing when it holds a character the page lacks.
std::optional<std::string> encoded(std::string_view text);

// Opens the fonts for what the code page lacks into faces, unless they are open already.
store::result<> open_script_faces(std::unique_ptr<typefaces>& faces, const printer& p);

// The line drawn across the whole paper, as the printer would print it: em dots to
// font A's height, placed as its look places it (a title centred), shrunk to fit.
dots line_image(typefaces& faces, const receipt::receipt_line& line, const printer& p, int em);

// The bill's receipt laid out across the printer's columns, whatever the text receipt's width.
receipt::receipt_layout printer_lines(const journal::bill_record& b, receipt::receipt_style style, const printer& p);

// The receipt as ESC/POS; a failure when a line needs a font and none opens.
store::result<std::string> escpos(const receipt::receipt_layout& r, const printer& p);

// An order slip as its station's printer takes it: plain text at the style's
// width, or, given a printer, ESC/POS across its columns (the drawer stays shut).
store::result<std::string> slip_bytes(const journal::kot& k, const receipt::receipt_style& style,
                                      const std::optional<printer>& escpos_printer);

}  // namespace printer
