#include "console/window.h"

#include "console/console.h"

namespace console {
namespace {
void block_at(int x, int y) { put(x, y, blocks(1)); }
}  // namespace

void window(int left, int right, int top, int bottom) {
  clear_screen();
  put(20, 10, blocks(10) + " WELCOME TO ZEM " + blocks(10) + "\n\n");
  put(30, 11, "CAFETERIA ORDER SYSTEM");
  for (int x = left; x <= right; ++x) {
    block_at(x, 17);
    block_at(x, 19);
    block_at(x, top);
    block_at(x, bottom);
  }
  for (int y = 17; y <= 19; ++y) {
    block_at(left, y);
    block_at(right, y);
  }
  for (int y = top; y <= bottom; ++y) {
    block_at(left, y);
    block_at(right, y);
  }
  block_at(left, top);
  block_at(left, bottom);
  block_at(right, top);
  block_at(right, bottom);
}

}  // namespace console
