#include "console/display.h"

#include <algorithm>
#include <cstdio>

namespace console {
namespace {

constexpr const char* alt_screen_on = "\x1b[?1049h";   // own screen, keeps the user's
constexpr const char* alt_screen_off = "\x1b[?1049l";  // back to the user's screen
constexpr const char* cursor_hide = "\x1b[?25l";
constexpr const char* cursor_show = "\x1b[?25h";
constexpr const char* attributes_reset = "\x1b[0m";
constexpr const char* erase_all = "\x1b[H\x1b[2J";     // home, then blank the screen
constexpr const char* cursor_to = "\x1b[%d;%dH";      // row, column; 1-based
constexpr const char* cursor_up = "\x1b[%dA";
constexpr const char* cursor_forward = "\x1b[%dC";
constexpr const char* cursor_back = "\x1b[%dD";

std::string sequence(const char* format, int a, int b = 0) {
  char buf[32];
  int n = std::snprintf(buf, sizeof buf, format, a, b);
  return std::string(buf, static_cast<size_t>(n));
}

}  // namespace

void display::enter_full_screen() {
  if (full_) return;
  full_ = true;
  valid_ = false;
}

void display::update_restore_sequence() {
  std::string seq = attributes_reset;
  seq += cursor_show;
  if (alternate_shown_) seq += alt_screen_off;
  // The shell's prompt belongs on a line of its own.
  if (stream_mid_line_) seq += "\r\n";
  term_.set_restore_sequence(seq);
}

void display::emit(const cell& c, int width) {
  append_utf8(out_, c);
  at_.x += width;
  if (at_.x >= width_) at_known_ = false;  // the terminal may be waiting to wrap
}

cell display::shown_at(const grid& cells, int x, int grid_row) const {
  const cell& c = cells.at(x, grid_row);
  // A wide character cut off by a narrow terminal's edge is not shown.
  if (x + 1 < columns && cells.at(x + 1, grid_row).base() == continuation && x + 1 >= width_) return blank_cell;
  return c;
}

void display::move_absolute(int x, int y) {
  if (at_known_ && at_.y == y && at_.x == x) return;
  std::string jump = sequence(cursor_to, y + 1, x + 1);
  if (at_known_ && at_.y == y && x > at_.x) {
    std::string step = sequence(cursor_forward, x - at_.x);
    if (step.size() < jump.size()) jump = step;
  }
  out_ += jump;
  at_ = {x, y};
  at_known_ = true;
}

void display::bridge(const grid& cells, int grid_row, int x, int y) {
  constexpr int longest = 3;  // a cursor move costs at least four bytes
  if (!at_known_ || at_.y != y || x <= at_.x || x - at_.x > longest) return;
  for (int i = at_.x; i < x; ++i) {
    const cell& c = cells.at(i, grid_row);
    if (c.base() >= 0x80 || c.c[1] != 0) return;
  }
  for (int i = at_.x; i < x; ++i) emit(cells.at(i, grid_row), 1);
}

void display::move_relative(int x, int y) {
  if (!at_known_) {
    out_ += '\r';
    at_.x = 0;
    at_known_ = true;
  }
  if (y > at_.y) {
    out_ += '\r';
    out_.append(static_cast<size_t>(y - at_.y), '\n');
    at_.x = 0;
  } else if (y < at_.y) {
    out_ += sequence(cursor_up, at_.y - y);
  }
  if (x == 0 && at_.x != 0) {
    out_ += '\r';
  } else if (x > at_.x) {
    out_ += sequence(cursor_forward, x - at_.x);
  } else if (x < at_.x) {
    out_ += sequence(cursor_back, at_.x - x);
  }
  at_ = {x, y};
}

void display::flush_stream(const screen& s) {
  if (!valid_) {
    width_ = std::min(term_.size().columns, columns);
    valid_ = true;
  }
  const grid& cells = s.cells();
  for (int y = 0; y < cells.rows(); ++y) {
    for (int x = 0; x < width_; ++x) {
      cell c = shown_at(cells, x, y);
      if (c.base() == continuation || stream_front_.at(x, y) == c) continue;
      bool wide = cells.at(x + 1, y).base() == continuation && c == cells.at(x, y);
      bridge(cells, y, x, y);
      move_relative(x, y);
      emit(c, wide ? 2 : 1);
      stream_front_.set(x, y, c, wide);
    }
  }
  point cur = s.cursor();
  move_relative(std::min(cur.x, width_ - 1), cur.y);
}

void display::flush_full(const screen& s) {
  bool repaint = !valid_;
  if (repaint) {
    terminal_size size = term_.size();
    width_ = std::clamp(size.columns, 1, columns);
    height_ = std::max(size.rows, 1);
    front_.clear();
    out_ += alt_screen_on;
    out_ += erase_all;
    if (!alternate_shown_) {
      // In place before the bytes go out, so that a signal never leaves the user there.
      alternate_shown_ = true;
      update_restore_sequence();
    }
    at_ = {};
    at_known_ = true;
    valid_ = true;
  }
  // The viewport: the cursor's row always in view, and with it the screen's
  // lowest row where both fit (a frame's bottom, the last bill line below its
  // prompts), scrolling no further than needed.
  point cur = s.cursor();
  // A terminal grown taller shows the rows that were scrolled off again.
  top_ = std::min(top_, std::max(0, std::max(s.cells().rows(), cur.y + 1) - height_));
  int lowest = std::max(cur.y, s.cells().rows() - 1);
  int first_allowed = lowest - cur.y < height_ ? lowest - height_ + 1 : cur.y - height_ + 1;
  top_ = std::clamp(top_, std::max(0, first_allowed), cur.y);

  size_t before = out_.size();
  out_ += cursor_hide;
  size_t hidden = out_.size();
  const grid& cells = s.cells();
  for (int row = 0; row < height_; ++row) {
    for (int x = 0; x < width_; ++x) {
      cell c = shown_at(cells, x, top_ + row);
      if (c.base() == continuation || front_.at(x, row) == c) continue;
      bool wide = cells.at(x + 1, top_ + row).base() == continuation && c == cells.at(x, top_ + row);
      bridge(cells, top_ + row, x, row);
      move_absolute(x, row);
      emit(c, wide ? 2 : 1);
      front_.set(x, row, c, wide);
    }
  }
  bool changed = out_.size() != hidden;
  if (!changed) out_.resize(before);
  move_absolute(std::min(cur.x, width_ - 1), cur.y - top_);
  if (changed || repaint) out_ += cursor_show;
}

void display::continued() {
  invalidate();
  if (full_) return;
  // The restore left the terminal at the start of a line of its own.
  for (int x = 0; x < columns; ++x) stream_front_.set(x, at_.y, U'\0');
  at_.x = 0;
  at_known_ = true;
}

void display::finish(const screen& s) {
  if (!full_ || alternate_shown_) flush(s);
}

void display::flush(const screen& s) {
  if (full_) {
    flush_full(s);
  } else {
    flush_stream(s);
    stream_mid_line_ = !at_known_ || at_.x != 0;
    update_restore_sequence();
  }
  if (!out_.empty()) term_.write(out_);
  out_.clear();
}

}  // namespace console
