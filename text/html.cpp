/*
 * Escapes what shown returns, not the raw bytes, and covers both kinds of quote, so the result
 * also fits inside a quoted attribute.
 */
#include "text/html.h"

#include "text/cells.h"

namespace text {

std::string html(std::string_view bytes) {
  std::string out;
  for (char c : shown(bytes)) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace text
