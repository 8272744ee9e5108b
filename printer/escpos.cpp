#include "printer/escpos.h"

#include <algorithm>
#include <cstdint>
#include <memory>

#include "receipt/slip.h"
#include "text/cells.h"
#include "text/utf8.h"

namespace printer {
namespace {

using namespace std::string_view_literals;

// The commands sent, each named once.
constexpr std::string_view initialise = "\x1b@"sv;               // ESC @: settings back to the power-on ones
constexpr std::string_view font_a = "\x1bM\x00"sv;              // ESC M 0: font A, 12 by 24 dots, whatever the default
constexpr std::string_view code_page_1252 = "\x1bt\x10"sv;       // ESC t 16: WPC1252 for bytes 0x80 to 0xFF
constexpr std::string_view drawer_pulse = "\x1bp\x00\x19\xfa"sv;  // ESC p: pin 2, on 50 ms, off 500 ms
constexpr std::string_view align_left = "\x1b" "a\x00"sv;         // ESC a 0
constexpr std::string_view align_centre = "\x1b" "a\x01"sv;       // ESC a 1
constexpr std::string_view bold_on = "\x1b" "E\x01"sv;            // ESC E 1
constexpr std::string_view bold_off = "\x1b" "E\x00"sv;           // ESC E 0
constexpr std::string_view size_select = "\x1d!"sv;               // GS ! n: width and height multiples, less one
constexpr std::string_view size_normal = "\x1d!\x00"sv;           // GS ! 0
constexpr std::string_view raster_image = "\x1dv0\x00"sv;         // GS v 0, normal density; then xL xH yL yH
constexpr std::string_view qr_code = "\x1d(k"sv;                  // GS ( k pL pH cn fn ...
constexpr std::string_view feed_lines = "\x1b" "d"sv;             // ESC d n: print and feed n lines
constexpr std::string_view partial_cut = "\x1dV\x42"sv;           // GS V 66 n: feed to the cutter and n more, cut

// WPC1252's bytes 0x80 to 0x9F; 0 where it has none.
constexpr char32_t windows_1252_high[32] = {
    0x20AC, 0, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0, 0x017D, 0,
    0, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0, 0x017E, 0x0178};

// How many times font A's width and height a line of this look is printed at.
struct magnification {
  int x = 1;
  int y = 1;
};

magnification magnification_of(const receipt::receipt_line& l, int columns) {
  switch (l.look) {
    // Double width only when the name fits in half the columns, so it stays one line.
    case receipt::look::title: return {text::cells(l.text) * 2 <= columns ? 2 : 1, 2};
    case receipt::look::total: return {1, 2};
    default: return {1, 1};
  }
}

std::optional<char> in_code_page(char32_t c) {
  if ((c >= 0x20 && c < 0x7F) || (c >= 0xA0 && c <= 0xFF)) return static_cast<char>(c);
  for (int i = 0; i < 32; ++i)
    if (windows_1252_high[i] == c && c != 0) return static_cast<char>(0x80 + i);
  return std::nullopt;
}

std::string two_bytes(std::size_t n) {
  return {static_cast<char>(n & 0xFF), static_cast<char>((n >> 8) & 0xFF)};
}

// GS ( k with its parameter count, cn 49 (QR) and function fn.
std::string qr_function(char fn, std::string_view parameters) {
  return std::string(qr_code) + two_bytes(parameters.size() + 2) + '1' + fn + std::string(parameters);
}

// The image as GS v 0 takes it: rows of width / 8 bytes, the leftmost dot the top bit.
std::string raster(const dots& image) {
  const int row_bytes = (image.width + 7) / 8;
  std::string out = std::string(raster_image) + two_bytes(static_cast<std::size_t>(row_bytes)) +
                    two_bytes(static_cast<std::size_t>(image.height));
  for (int y = 0; y < image.height; ++y)
    for (int b = 0; b < row_bytes; ++b) {
      unsigned byte = 0;
      for (int bit = 0; bit < 8; ++bit)
        if (b * 8 + bit < image.width && image.at(b * 8 + bit, y)) byte |= 0x80u >> bit;
      out += static_cast<char>(byte);
    }
  return out;
}

// The line as text with its look's commands around it.
std::string text_line(const receipt::receipt_line& l, const std::string& bytes, int columns) {
  magnification m = magnification_of(l, columns);
  const char size = static_cast<char>(((m.x - 1) << 4) | (m.y - 1));
  std::string out;
  if (l.look == receipt::look::title) out += align_centre;
  if (l.look == receipt::look::title || l.look == receipt::look::bold) out += bold_on;
  if (size != 0) out += std::string(size_select) + size;
  out += bytes + "\n";
  if (size != 0) out += size_normal;
  if (l.look == receipt::look::title || l.look == receipt::look::bold) out += bold_off;
  if (l.look == receipt::look::title) out += align_left;
  return out;
}

}  // namespace

int printer_columns(const printer& p) { return p.paper_mm == 58 ? 32 : 48; }
int printer_dots(const printer& p) { return printer_columns(p) * 12; }

std::optional<std::string> encoded(std::string_view s) {
  std::string out;
  for (std::size_t at = 0; at < s.size();) {
    char32_t c = 0;
    at += text::decode(s.substr(at), c);
    std::optional<char> b = in_code_page(c);
    if (!b) return std::nullopt;
    out += *b;
  }
  return out;
}

store::result<> open_script_faces(std::unique_ptr<typefaces>& faces, const printer& p) {
  if (faces) return {};
  store::result<std::unique_ptr<typefaces>> opened = typefaces::open(script_fonts(p.font));
  if (!opened) return opened.fault();
  faces = std::move(*opened);
  return {};
}

dots line_image(typefaces& faces, const receipt::receipt_line& line, const printer& p, int em) {
  const int width = printer_dots(p);
  magnification m = magnification_of(line, printer_columns(p));
  const int height = line_dots * m.y;
  int em_x = em * m.x;
  int em_y = em * m.y;
  const bool bold = line.look == receipt::look::title || line.look == receipt::look::bold;
  drawn_line d = draw(faces, line.text, em_x, em_y, height, bold);
  if (d.image.width > width) {
    // Too wide for the paper: drawn again smaller rather than cut.
    em_x = std::max(1, em_x * width / d.image.width);
    em_y = std::max(1, em_y * width / d.image.width);
    d = draw(faces, line.text, em_x, em_y, height, bold);
  }
  dots out(width, height);
  out.put(d.image, line.look == receipt::look::title ? (width - d.image.width) / 2 : 0, 0);
  return out;
}

receipt::receipt_layout printer_lines(const journal::bill_record& b, receipt::receipt_style style, const printer& p) {
  style.width = printer_columns(p);
  return receipt::receipt_lines(b, style);
}

store::result<std::string> slip_bytes(const journal::kot& k, const receipt::receipt_style& style,
                                      const std::optional<printer>& escpos_printer) {
  if (!escpos_printer) return receipt::plain_text(receipt::slip_lines(k, style));
  receipt::receipt_style across = style;
  across.width = printer_columns(*escpos_printer);
  printer kitchen = *escpos_printer;
  kitchen.cash_drawer = false;
  return escpos(receipt::slip_lines(k, across), kitchen);
}

store::result<std::string> escpos(const receipt::receipt_layout& r, const printer& p) {
  std::string out = std::string(initialise) + std::string(font_a) + std::string(code_page_1252);
  // The drawer opens as the receipt starts, so the change can be counted while it prints.
  if (p.cash_drawer) out += drawer_pulse;
  std::unique_ptr<typefaces> faces;
  for (const receipt::receipt_line& l : r.lines) {
    if (std::optional<std::string> bytes = encoded(l.text)) {
      out += text_line(l, *bytes, printer_columns(p));
      continue;
    }
    if (store::result<> opened = open_script_faces(faces, p); !opened) return opened.fault();
    out += raster(line_image(*faces, l, p, script_em));
  }
  if (r.qr) {
    // Model 2, error correction M (15%), printed centred with a blank line above and below for its quiet zone.
    if (r.qr->size() > 7089)
      return store::failure{store::cause::out_of_range, "the QR code's text is longer than a QR code holds"};
    out += "\n" + std::string(align_centre) + qr_function('A', std::string("2\0", 2)) +
           qr_function('C', std::string(1, static_cast<char>(qr_module_dots))) + qr_function('E', "1") +
           qr_function('P', "0" + *r.qr) + qr_function('Q', "0") + "\n" + std::string(align_left);
  }
  out += std::string(feed_lines) + static_cast<char>(margin_lines) + std::string(partial_cut) + '\0';
  return out;
}

}  // namespace printer
