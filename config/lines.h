#pragma once
// The line grammar cafe.conf shares between reading it and rewriting its login.
#include <optional>
#include <string_view>

namespace config {

// s without the spaces, tabs and carriage returns around it.
std::string_view trim(std::string_view s);
// text without a UTF-8 byte order mark at its start.
std::string_view without_bom(std::string_view text);
// Takes the next line off text, without its '\n'.
std::string_view next_line(std::string_view& text);
bool comment_or_blank(std::string_view trimmed);
// The name before the '=' of a trimmed setting line; nothing when there is no '='.
std::optional<std::string_view> name_of(std::string_view trimmed);

}  // namespace config
