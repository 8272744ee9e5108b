// Any bytes as a bill's names and figures: the receipt is valid UTF-8 without
// a control character, and no line is wider than the receipt; the printer's
// ESC/POS for it is made, drawing whatever it holds, from the reset to the cut.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "printer/escpos.h"
#include "receipt/receipt.h"
#include "text/cells.h"

namespace {

std::int64_t take_number(const std::uint8_t*& data, std::size_t& size) {
  std::int64_t n = 0;
  std::size_t k = size < sizeof n ? size : sizeof n;
  std::memcpy(&n, data, k);
  data += k;
  size -= k;
  return n;
}

std::string take_text(const std::uint8_t*& data, std::size_t& size) {
  std::size_t length = size == 0 ? 0 : data[0] % 24;
  if (size > 0) {
    ++data;
    --size;
  }
  if (length > size) length = size;
  std::string out(reinterpret_cast<const char*>(data), length);
  data += length;
  size -= length;
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // As cafe-report runs: wcwidth in a UTF-8 locale.
  static const bool utf8 = (text::use_utf8_locale(), true);
  (void)utf8;
  receipt::receipt_style style;
  if (size > 0) {
    style.width = 32 + data[0] % 49;
    ++data;
    --size;
  }
  style.shop_name = take_text(data, size);
  journal::bill_record b;
  b.number = take_number(data, size);
  b.opened = take_text(data, size);
  b.operator_name = take_text(data, size);
  while (size > 0 && b.lines.size() < 8) {
    journal::bill_line l;
    l.name = take_text(data, size);
    l.quantity = take_number(data, size) % 3'000'000'000LL;
    l.rate = take_number(data, size) % 10'000'000;
    l.amount = l.quantity * l.rate;
    b.total += l.amount;
    b.lines.push_back(l);
  }
  std::string text = receipt::receipt(b, style);
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) std::abort();  // every line ends
    // Shown text is shown unchanged: valid UTF-8 with nothing that acts on a terminal or printer.
    std::string line = text.substr(start, end - start);
    if (text::shown(line) != line || text::cells(line) > style.width) std::abort();
    start = end + 1;
  }
  printer::printer p{style.width % 2 == 0 ? 58 : 80};
  store::result<std::string> sent = printer::escpos(printer::printer_lines(b, style, p), p);
  if (!sent || sent->substr(0, 2) != "\x1b@" || sent->substr(sent->size() - 4, 3) != "\x1dV\x42") std::abort();
  return 0;
}
