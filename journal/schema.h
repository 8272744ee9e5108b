#pragma once
// sales.db's schema as a numbered list of steps: step n takes a journal of
// version n - 1 to version n, so a new journal and an upgraded one are made
// by the same statements.
#include <cstdint>
#include <span>

namespace journal::schema {

// The statements of each step, in order; the version after step n is n + 1.
std::span<const char* const> steps();

}  // namespace journal::schema
