#pragma once

namespace console {

// Clears the screen and draws the banner, the title band on rows 17 to 19
// and a box from (left, top) to (right, bottom).
void window(int left, int right, int top, int bottom);

}  // namespace console
