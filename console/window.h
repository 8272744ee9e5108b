#pragma once

namespace console {

// The title band on rows 17 to 19 and a box from (left, top) to (right,
// bottom), both from column left to column right, drawn in blocks.
void frame(int left, int right, int top, int bottom);

}  // namespace console
