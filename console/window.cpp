/*
 * Draws outlines one block at a time through put, the corners once with the rows and again with
 * the sides.
 */
#include "console/window.h"

#include "console/console.h"

namespace console {
namespace {
void block_at(int x, int y) { put(x, y, blocks(1)); }
}  // namespace

void frame(int left, int right, int top, int bottom) {
  for (int x = left; x <= right; ++x) {
    block_at(x, 17);
    block_at(x, 19);
    block_at(x, top);
    block_at(x, bottom);
  }
  // Only row 18 gains blocks here when left <= right, as rows 17 and 19 are already full.
  for (int y = 17; y <= 19; ++y) {
    block_at(left, y);
    block_at(right, y);
  }
  for (int y = top; y <= bottom; ++y) {
    block_at(left, y);
    block_at(right, y);
  }
}

}  // namespace console
