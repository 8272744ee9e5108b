/*
 * Draws a receipt layout as a black and white image and writes such an image as a PNG. printed()
 * turns each line into a band, adds one for the QR code if there is one and one for the bottom
 * margin, then stacks them from the top. A failure in either public function comes back as an
 * empty result or false, with the reason in error.
 */
#include "reports/receipt_image.h"

#include <png.h>
#include <qrencode.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace reports {
namespace {

// As escpos() asks the printer for it: model 2, error correction M.
std::optional<dots> qr_image(const std::string& payload, std::string& error) {
  // Version 0 lets libqrencode take the smallest code that holds the payload, and the length is
  // passed so the bytes need no terminator.
  std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
      QRcode_encodeData(static_cast<int>(payload.size()), reinterpret_cast<const unsigned char*>(payload.data()), 0,
                        QR_ECLEVEL_M),
      &QRcode_free);
  if (!code) {
    error = "the QR code cannot be made: " + std::string(std::strerror(errno));
    return std::nullopt;
  }
  constexpr int module = qr_module_dots;
  dots out(code->width * module, code->width * module);
  // The data is one byte per module, row by row, with the lowest bit set for a dark one; the other
  // bits describe the module and must be masked off. Each dark module becomes a square of module
  // by module dots.
  for (int y = 0; y < code->width; ++y)
    for (int x = 0; x < code->width; ++x)
      if (code->data[y * code->width + x] & 1)
        for (int dy = 0; dy < module; ++dy)
          for (int dx = 0; dx < module; ++dx) out.set(x * module + dx, y * module + dy);
  return out;
}

}  // namespace

std::optional<dots> printed(const receipt_layout& r, const printer& p, std::string& error) {
  std::unique_ptr<typefaces> mono = typefaces::open(mono_fonts(), error);
  if (!mono) return std::nullopt;
  // Opened at the first line that encoded() refuses and then reused, so a receipt without such a
  // line does not depend on the script fonts.
  std::unique_ptr<typefaces> script;
  std::vector<dots> bands;
  for (const receipt_line& l : r.lines) {
    if (encoded(l.text)) {
      bands.push_back(line_image(*mono, l, p, mono_em));
      continue;
    }
    if (!script && !(script = typefaces::open(script_fonts(p.font), error))) return std::nullopt;
    bands.push_back(line_image(*script, l, p, script_em));
  }
  if (r.qr) {
    std::optional<dots> qr = qr_image(*r.qr, error);
    if (!qr) return std::nullopt;
    // Leaves one blank line height above and below the code, and centres it: 200 dots on a width
    // of 576 start at 188.
    dots band(printer_dots(p), line_dots + qr->height + line_dots);
    band.put(*qr, (band.width - qr->width) / 2, line_dots);
    bands.push_back(std::move(band));
  }
  // The margin escpos() feeds before the cut.
  bands.emplace_back(printer_dots(p), margin_lines * line_dots);
  // The heights are added up first because the image gets its size when it is made.
  int height = 0;
  for (const dots& b : bands) height += b.height;
  dots out(printer_dots(p), height);
  int y = 0;
  for (const dots& b : bands) {
    out.put(b, 0, y);
    y += b.height;
  }
  return out;
}

bool write_png(const dots& image, const std::string& path, std::string& error) {
  std::unique_ptr<std::FILE, decltype(&std::fclose)> file(std::fopen(path.c_str(), "wb"), &std::fclose);
  if (!file) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  // A null info covers both failures, since it is also null when png could not be made.
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    error = path + ": libpng cannot start";
    return false;
  }
  // One row of grey bytes at a time: 0 where there is ink.
  std::vector<png_byte> row(static_cast<std::size_t>(image.width));
  // libpng reports an error by jumping back to here. The file and the row are made before this
  // point, because a jump past the destructor of a later C++ object would be undefined.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    error = path + ": cannot be written";
    return false;
  }
  png_init_io(png, file.get());
  png_set_IHDR(png, info, static_cast<png_uint_32>(image.width), static_cast<png_uint_32>(image.height), 8,
               PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // 203 dots per inch, so a viewer can show it at the paper's size.
  png_set_pHYs(png, info, 7992, 7992, PNG_RESOLUTION_METER);
  png_write_info(png, info);
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) row[static_cast<std::size_t>(x)] = image.at(x, y) ? 0 : 255;
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  // Closed by hand because buffered bytes may only be written now, so a full disk can first show
  // here. release() keeps the pointer from closing the file a second time.
  if (std::fclose(file.release()) != 0) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace reports
