#pragma once
// Keeps what the terminal shows and sends it only what changed in the screen.
#include <string>
#include <vector>

#include "console/screen.h"
#include "console/terminal.h"

namespace console {

class painter {
 public:
  explicit painter(terminal& t) : term_(t) {}
  // Brings the terminal up to date with the screen in one write.
  void flush(const screen& s);
  // Until the first clear the text streams into the terminal's normal screen;
  // from then on the program owns the alternate screen.
  void enter_full_screen();
  // The last flush, as the program ends: a screen cleared and never shown is
  // not put up only to be taken down again.
  void finish(const screen& s);
  // Forget what the terminal shows: the next flush repaints everything.
  void invalidate() { valid_ = false; }
  // Back after the terminal was put back for a stop: a full screen is
  // repainted; streamed text goes on from a fresh line, its current row again.
  void continued();
  // A cleared screen is viewed from its top again.
  void reset_viewport() { top_ = 0; }
  // The full screen is hidden behind a request for a larger window: the
  // screens are laid out for 80 columns by 24 rows.
  bool too_small() const { return too_small_; }

 private:
  void flush_full(const screen& s);
  void flush_stream(const screen& s);
  // Moves the terminal's cursor to (x, y) the cheapest way; cells holds the
  // row grid_row being drawn, whose unchanged cells may be sent again for it.
  void move_to(int x, int y, const grid* cells, int grid_row);
  std::string step_along(int x, const grid* cells, int grid_row) const;
  void draw_row(const grid& cells, int grid_row, int row);
  // Whether the terminal's row shows grid_row as it is: nothing to send for it.
  bool unchanged(const grid& cells, int grid_row, int row) const;
  // How many cells of row from..to-1 the terminal shows otherwise than the grid.
  int changed_in(const grid& cells, int grid_row, int row, int from, int to) const;
  void move_relative(int x, int y);
  // Re-sends a short run of unchanged cells where that is cheaper than a cursor move.
  void bridge(const grid& cells, int grid_row, int x, int y);
  void emit(const cell& c, int width);
  // The cell as the terminal can show it.
  cell shown_at(const grid& cells, int x, int grid_row) const;
  void update_restore_sequence();

  terminal& term_;
  bool full_ = false;
  bool alternate_shown_ = false;  // the alternate screen's bytes have gone out
  bool stream_mid_line_ = false;  // the streamed text ends inside a line
  bool valid_ = false;
  bool too_small_ = false;
  int width_ = 0;
  int height_ = 0;
  int top_ = 0;
  grid front_;                   // full screen: the terminal's cells
  grid stream_front_;            // streaming: the text already sent
  point at_;                     // where the terminal's cursor is
  bool at_known_ = true;
  std::string out_;
};

}  // namespace console
