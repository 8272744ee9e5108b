#pragma once
// What an item's code and name may be, at every prompt and in an import alike.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace text {

// The record's fields, less their NUL.
inline constexpr std::size_t max_code = 4;
inline constexpr std::size_t max_name = 14;
// What paper shows of an item beyond the record: its station and its full name.
inline constexpr std::size_t max_station = 12;
inline constexpr int max_full_name = 40;

// A blank, a line end or any other Unicode space separator: the no-break
// space too, which reads as a blank at the counter.
bool white_space(char32_t c);
// One word: every character shown as it is by the cell rule, none white space.
bool is_word(std::string_view text);

// Why a code is refused, or nothing: a code is a word of 1 to max_code bytes.
std::optional<std::string> code_fault(std::string_view code);
// Why an imported name is refused, or nothing: 1 to max_name bytes without a
// NUL, kept exactly as an old data file may hold it (a name typed at a prompt
// must also be shown as it is).
std::optional<std::string> name_fault(std::string_view name);
// Why a station's name is refused, or nothing: 1 to max_station of a-z, in
// the items file and in the station_NAME settings alike.
std::optional<std::string> station_fault(std::string_view station);
// Why a full name is refused, or nothing: 1 to max_full_name cells, every
// character shown as it is, since it goes to the printer as it stands.
std::optional<std::string> full_name_fault(std::string_view full_name);

}  // namespace text
