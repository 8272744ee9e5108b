#pragma once
// Hands text to a command such as a print spooler.
#include <string>
#include <string_view>
#include <vector>

#include "store/site.h"

namespace receipt {

// Runs command (a program found on PATH and its arguments, no shell) with text
// on its standard input and its output and errors discarded; true when it
// read its input and exited with status 0 within the site's print timeout.
bool print_with(const store::site& s, const std::vector<std::string>& command, std::string_view text);

}  // namespace receipt
