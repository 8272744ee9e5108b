#pragma once
// A password asked on the terminal without echo, or read as a line of
// standard input when that is no terminal, so that scripts can give one.
#include <string>

namespace tools {

// False when there is no line to read.
bool read_secret(const char* prompt, std::string& out);
// Overwrites s where it lies, so that no password outlives its use.
void wipe(std::string& s);

}  // namespace tools
