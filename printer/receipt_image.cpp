/*
 * Rebuilds a receipt as one image and saves images as PNG. printed makes a band for each line,
 * choosing the monospaced or the script faces by what encoded says of its text, adds bands for the
 * QR code and the margin, then stacks them from the top. write_png works on any dots image.
 */
#include "printer/receipt_image.h"

#include <png.h>
#include <qrencode.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace printer {
namespace {

// As escpos() asks the printer for it: model 2, error correction M.
store::result<dots> qr_image(const std::string& payload) {
  // Version 0 lets libqrencode pick the smallest symbol that holds the payload. The payload goes
  // in as bytes with a length, so it need not be plain ASCII.
  std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
      QRcode_encodeData(static_cast<int>(payload.size()), reinterpret_cast<const unsigned char*>(payload.data()), 0,
                        QR_ECLEVEL_M),
      &QRcode_free);
  if (!code) return store::failure{store::cause::out_of_range, "the QR code cannot be made: " + std::string(std::strerror(errno))};
  constexpr int module = qr_module_dots;
  dots out(code->width * module, code->width * module);
  // Only the lowest bit of a data byte says whether the module is dark; the others describe its
  // role. Each dark module becomes a square of module by module dots.
  for (int y = 0; y < code->width; ++y)
    for (int x = 0; x < code->width; ++x)
      if (code->data[y * code->width + x] & 1)
        for (int dy = 0; dy < module; ++dy)
          for (int dx = 0; dx < module; ++dx) out.set(x * module + dx, y * module + dy);
  return out;
}

}  // namespace

store::result<dots> printed(const receipt::receipt_layout& r, const printer& p) {
  store::result<std::unique_ptr<typefaces>> mono = typefaces::open(mono_fonts());
  if (!mono) return mono.fault();
  std::unique_ptr<typefaces> script;
  std::vector<dots> bands;
  for (const receipt::receipt_line& l : r.lines) {
    if (encoded(l.text)) {
      bands.push_back(line_image(**mono, l, p, mono_em));
      continue;
    }
    // Script fonts are asked for only when a line needs them, so a receipt without such lines does
    // not fail for lack of them.
    if (store::result<> opened = open_script_faces(script, p); !opened) return opened.fault();
    bands.push_back(line_image(*script, l, p, script_em));
  }
  if (r.qr) {
    store::result<dots> qr = qr_image(*r.qr);
    if (!qr) return qr.fault();
    dots band(printer_dots(p), line_dots + qr->height + line_dots);
    // Centred: a 174-dot code on 576-dot paper starts at 201. A code wider than the paper would
    // start below 0 and be cut at both sides by put.
    band.put(*qr, (band.width - qr->width) / 2, line_dots);
    bands.push_back(std::move(band));
  }
  // The margin escpos() feeds before the cut.
  bands.emplace_back(printer_dots(p), margin_lines * line_dots);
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

store::result<> write_png(const dots& image, const std::string& path) {
  std::unique_ptr<std::FILE, decltype(&std::fclose)> file(std::fopen(path.c_str(), "wb"), &std::fclose);
  if (!file) {
    return store::failure{store::cause::not_saved, path + ": " + std::strerror(errno)};
  }
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return store::failure{store::cause::not_saved, path + ": libpng cannot start"};
  }
  // One row of grey bytes at a time: 0 where there is ink.
  std::vector<png_byte> row(static_cast<std::size_t>(image.width));
  // libpng reports an error by jumping back here. The file and row are made before this point, so
  // the return still releases them.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return store::failure{store::cause::not_saved, path + ": cannot be written"};
  }
  png_init_io(png, file.get());
  png_set_IHDR(png, info, static_cast<png_uint_32>(image.width), static_cast<png_uint_32>(image.height), 8,
               PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // 203 dots per inch, so a viewer can show it at the paper's size.
  png_set_pHYs(png, info, 7992, 7992, PNG_RESOLUTION_METER);
  // The size and resolution must be set before this call, and the rows can only follow it.
  png_write_info(png, info);
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) row[static_cast<std::size_t>(x)] = image.at(x, y) ? 0 : 255;
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  // Closing writes out what stdio still buffers, so a full disk may show only here. release()
  // keeps the unique_ptr from closing the file twice.
  if (std::fclose(file.release()) != 0) {
    return store::failure{store::cause::not_saved, path + ": " + std::strerror(errno)};
  }
  return {};
}

}  // namespace printer
