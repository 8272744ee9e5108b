#pragma once
// The receipt as the thermal printer prints it, as an image to look at without paper.
#include <optional>
#include <string>

#include "reports/escpos.h"
#include "reports/raster.h"
#include "reports/receipt.h"

namespace reports {

// The paper as printed, dot for dot: each line in font A's place and size (drawn
// with a monospaced font) or as the raster image sent for it, the QR code, the
// margin before the cut. Nothing, with error set, when a font is missing.
std::optional<dots> printed(const receipt_layout& r, const printer& p, std::string& error);

// image as a black-on-white PNG file at path; false with error set when it cannot be written.
bool write_png(const dots& image, const std::string& path, std::string& error);

}  // namespace reports
