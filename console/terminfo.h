#pragma once
// What the terminal named by TERM can do, as far as the screens need it.
#include <string>

namespace console {

// Why the screens cannot be drawn on a terminal of this TERM value (null when
// unset), or empty when they can: one with no cursor addressing cannot place
// text. A name without a terminfo entry is taken for an ANSI terminal.
std::string unusable_terminal(const char* term);

}  // namespace console
