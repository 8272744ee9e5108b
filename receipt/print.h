#pragma once
// Hands text to a command such as a print spooler.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/result.h"
#include "store/site.h"

namespace receipt {

// Runs command (a program found on PATH and its arguments, no shell) with text
// on its standard input and its output and errors discarded; true when it
// read its input and exited with status 0 within the site's print timeout.
bool print_with(const store::site& s, const std::vector<std::string>& command, std::string_view text);

// A station's slip (text or ESC/POS bytes) handed to the station's command,
// nothing when cafe.conf names none for it, as print_with hands a receipt;
// not_saved with "Order Slip Not Printed: NAME", for the screen, when it did not print.
store::result<> print_slip(const store::site& s, std::string_view station,
                           const std::optional<std::vector<std::string>>& command, std::string_view bytes);

}  // namespace receipt
