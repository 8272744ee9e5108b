#pragma once
// The receipt as the thermal printer prints it, as an image to look at without paper.
#include <string>

#include "printer/escpos.h"
#include "printer/raster.h"
#include "receipt/receipt.h"
#include "store/result.h"

namespace printer {

// The paper as printed, dot for dot: each line in font A's place and size (drawn
// with a monospaced font) or as the raster image sent for it, the QR code, the
// margin before the cut. A failure when a font is missing.
store::result<dots> printed(const receipt::receipt_layout& r, const printer& p);

// image as a black-on-white PNG file at path; not_saved when it cannot be written.
store::result<> write_png(const dots& image, const std::string& path);

}  // namespace printer
