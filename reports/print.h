#pragma once
// Hands text to a command such as a print spooler.
#include <string>
#include <string_view>
#include <vector>

namespace reports {

// How long a command may take before it is given up and stopped (tests shorten it).
extern int print_timeout_ms;

// Runs command (a program found on PATH and its arguments, no shell) with text
// on its standard input and its output and errors discarded; true when it
// read its input and exited with status 0 within print_timeout_ms.
bool print_with(const std::vector<std::string>& command, std::string_view text);

}  // namespace reports
