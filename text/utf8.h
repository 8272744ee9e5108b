#pragma once
// UTF-8 as every part of the program reads it.
#include <cstddef>
#include <string_view>

namespace text {

// Shown in place of anything that is not text or must not reach a terminal as it is.
inline constexpr char32_t replacement = U'\uFFFD';
inline constexpr std::string_view replacement_bytes = "\xEF\xBF\xBD";

// Decodes one UTF-8 character at the front of bytes (not empty): its length,
// with c set. A byte that starts no well-formed sequence (overlong, a
// surrogate, past U+10FFFF, cut short) gives replacement and a length of one.
std::size_t decode(std::string_view bytes, char32_t& c);
// Whether decode found a well-formed character rather than a stray byte.
inline bool well_formed(std::size_t length, char32_t c) { return length > 1 || c != replacement; }

}  // namespace text
