#include "console/painter.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace console {
namespace {

constexpr const char* alt_screen_on = "\x1b[?1049h";   // own screen, keeps the user's
constexpr const char* alt_screen_off = "\x1b[?1049l";  // back to the user's screen
constexpr const char* cursor_hide = "\x1b[?25l";
constexpr const char* cursor_show = "\x1b[?25h";
constexpr const char* attributes_reset = "\x1b[0m";
constexpr const char* erase_all = "\x1b[H\x1b[2J";     // home, then blank the screen
constexpr const char* erase_line_rest = "\x1b[K";     // blank from the cursor to the end of its row
constexpr const char* erase_cells = "\x1b[%dX";       // blank n cells from the cursor, which stays
constexpr const char* cursor_to = "\x1b[%d;%dH";      // row, column; 1-based
constexpr const char* cursor_home = "\x1b[H";
constexpr const char* cursor_to_row = "\x1b[%dH";     // column 1 of a row
constexpr const char* cursor_to_column = "\x1b[%dG";  // a column of the cursor's row; 1-based
constexpr const char* cursor_up = "\x1b[%dA";
constexpr const char* cursor_down = "\x1b[%dB";
constexpr const char* reverse_index = "\x1bM";        // up one row
constexpr const char* cursor_forward = "\x1b[%dC";
constexpr const char* cursor_back = "\x1b[%dD";
// An update longer than this is drawn with the cursor hidden, so it does not
// flicker across the screen; a shorter one would only grow by hiding it.
constexpr size_t hide_cursor_above = 96;
// A blank run with at least this many changed cells is erased rather than
// written as spaces (the erase leaves the cursor where it was).
constexpr int erase_run_from = 8;
constexpr int erase_line_cost = 3;
// The rows the screens need in view at once (a menu's frame, a prompt with its notes).
constexpr int least_rows = 24;
constexpr const char* too_small_message = "Make the window at least 80 columns by 24 rows";

bool is_blank(const cell& c) { return c == blank_cell; }

// Bytes a cell takes on the wire.
size_t cell_bytes(const cell& c) {
  std::string bytes;
  append_utf8(bytes, c);
  return bytes.size();
}

std::string sequence(const char* format, int a, int b = 0) {
  char buf[32];
  int n = std::snprintf(buf, sizeof buf, format, a, b);
  return std::string(buf, static_cast<size_t>(n));
}

}  // namespace

void painter::enter_full_screen() {
  if (full_) return;
  full_ = true;
  valid_ = false;
}

void painter::update_restore_sequence() {
  std::string seq = attributes_reset;
  seq += cursor_show;
  if (alternate_shown_) seq += alt_screen_off;
  // The shell's prompt belongs on a line of its own.
  if (stream_mid_line_) seq += "\r\n";
  term_.set_restore_sequence(seq);
}

void painter::emit(const cell& c, int width) {
  append_utf8(out_, c);
  at_.x += width;
  if (at_.x >= width_) at_known_ = false;  // the terminal may be waiting to wrap
}

cell painter::shown_at(const grid& cells, int x, int grid_row) const {
  const cell& c = cells.at(x, grid_row);
  // A wide character cut off by a narrow terminal's edge is not shown.
  if (x + 1 < columns && cells.at(x + 1, grid_row).base() == continuation && x + 1 >= width_) return blank_cell;
  return c;
}

// The cheapest way from the cursor to column x of the same row, or nothing
// when the cursor's column is not known (a wrap is pending).
std::string painter::step_along(int x, const grid* cells, int grid_row) const {
  if (!at_known_) return {};
  int from = at_.x;
  if (x == from) return std::string();
  std::string best = sequence(cursor_to_column, x + 1);
  auto offer = [&](std::string way) {
    if (way.size() < best.size()) best = std::move(way);
  };
  if (x == 0) offer("\r");
  if (x < from) {
    offer(sequence(cursor_back, from - x));
    if (from - x <= 3) offer(std::string(static_cast<size_t>(from - x), '\b'));
    if (x > 0) offer("\r" + sequence(cursor_forward, x));
  } else {
    offer(sequence(cursor_forward, x - from));
    // The cells between, sent again as they are, where they are plain and few.
    if (cells && x - from < static_cast<int>(best.size())) {
      std::string again;
      for (int i = from; i < x; ++i) {
        const cell& c = cells->at(i, grid_row);
        if (c.base() >= 0x80 || c.c[1] != 0 || !(front_.at(i, at_.y) == c)) return best;
        append_utf8(again, c);
      }
      offer(again);
    }
  }
  return best;
}

void painter::move_to(int x, int y, const grid* cells, int grid_row) {
  if (at_known_ && at_.y == y && at_.x == x) return;
  std::string best = x == 0 ? (y == 0 ? std::string(cursor_home) : sequence(cursor_to_row, y + 1))
                            : sequence(cursor_to, y + 1, x + 1);
  auto offer = [&](std::string way) {
    if (way.size() < best.size()) best = std::move(way);
  };
  // Rows by line feeds (never on the bottom row, where one would scroll) or by count.
  std::string vertical;
  if (y > at_.y) {
    vertical = y - at_.y <= 3 ? std::string(static_cast<size_t>(y - at_.y), '\n') : sequence(cursor_down, y - at_.y);
  } else if (y < at_.y) {
    // Reverse index goes up a row, scrolling only on the top row, which it never leaves.
    vertical = at_.y - y == 1 ? std::string(reverse_index) : sequence(cursor_up, at_.y - y);
  }
  if (at_known_) {
    std::string along = step_along(x, y == at_.y ? cells : nullptr, grid_row);
    offer(vertical + along);
  }
  // From column 0, which a carriage return reaches whatever is pending.
  std::string from_start = x == 0 ? std::string() : sequence(cursor_forward, x);
  offer("\r" + vertical + from_start);
  out_ += best;
  at_ = {x, y};
  at_known_ = true;
}

void painter::bridge(const grid& cells, int grid_row, int x, int y) {
  constexpr int longest = 3;  // a cursor move costs at least four bytes
  if (!at_known_ || at_.y != y || x <= at_.x || x - at_.x > longest) return;
  for (int i = at_.x; i < x; ++i) {
    const cell& c = cells.at(i, grid_row);
    if (c.base() >= 0x80 || c.c[1] != 0) return;
  }
  for (int i = at_.x; i < x; ++i) emit(cells.at(i, grid_row), 1);
}

void painter::move_relative(int x, int y) {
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

void painter::flush_stream(const screen& s) {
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

void painter::flush_full(const screen& s) {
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
    too_small_ = size.columns < columns || size.rows < least_rows;
    // Alone on the cleared terminal until a resize brings the screen back.
    if (too_small_) out_ += too_small_message;
  }
  if (too_small_) return;
  // The viewport: the cursor's row always in view, and with it the screen's
  // lowest row where both fit (a frame's bottom, the last bill line below its
  // prompts), scrolling no further than needed.
  point cur = s.cursor();
  // A terminal grown taller shows the rows that were scrolled off again.
  top_ = std::min(top_, std::max(0, std::max(s.cells().rows(), cur.y + 1) - height_));
  int lowest = std::max(cur.y, s.cells().rows() - 1);
  int first_allowed = lowest - cur.y < height_ ? lowest - height_ + 1 : cur.y - height_ + 1;
  top_ = std::clamp(top_, std::max(0, first_allowed), cur.y);

  const grid& cells = s.cells();
  size_t before = out_.size();
  // Most of the screen changing (a new screen): clearing it and drawing what
  // it holds is cheaper than blanking the old text cell by cell.
  const size_t erase_all_bytes = std::char_traits<char>::length(erase_all);
  size_t changed = 0, shown = 0;
  for (int row = 0; row < height_; ++row) {
    if (unchanged(cells, top_ + row, row)) continue;
    for (int x = 0; x < width_; ++x) {
      cell c = shown_at(cells, x, top_ + row);
      if (c.base() != continuation && !(front_.at(x, row) == c)) changed += cell_bytes(c);
    }
  }
  // What the screen shows is counted only while it could still be the cheaper way.
  for (int row = 0; row < height_ && !repaint && shown + erase_all_bytes < changed; ++row) {
    for (int x = 0; x < width_; ++x) {
      cell c = shown_at(cells, x, top_ + row);
      if (c.base() != continuation && !is_blank(c)) shown += cell_bytes(c);
    }
  }
  if (!repaint && shown + erase_all_bytes < changed) {
    out_ += erase_all;
    front_.clear();
    at_ = {};
    at_known_ = true;
  }
  // The cursor's own row last, so the update ends near where the cursor stays.
  int cursor_row = cur.y - top_;
  for (int row = 0; row < height_; ++row)
    if (row != cursor_row) draw_row(cells, top_ + row, row);
  draw_row(cells, cur.y, cursor_row);
  move_to(std::min(cur.x, width_ - 1), cursor_row, nullptr, 0);
  if (out_.size() - before > hide_cursor_above) {
    out_.insert(before, cursor_hide);
    out_ += cursor_show;
  }
}

int painter::changed_in(const grid& cells, int grid_row, int row, int from, int to) const {
  int n = 0;
  for (int x = from; x < to; ++x)
    if (!(front_.at(x, row) == shown_at(cells, x, grid_row))) ++n;
  return n;
}

bool painter::unchanged(const grid& cells, int grid_row, int row) const {
  // On a terminal narrower than the grid a cell may be shown otherwise than held.
  return width_ == columns && cells.same_row(grid_row, front_, row);
}

void painter::draw_row(const grid& cells, int grid_row, int row) {
  if (unchanged(cells, grid_row, row)) return;
  // Where the row's text ends on the terminal: past it all is blank.
  int text_end = width_;
  while (text_end > 0 && is_blank(shown_at(cells, text_end - 1, grid_row))) --text_end;
  for (int x = 0; x < width_;) {
    cell c = shown_at(cells, x, grid_row);
    if (c.base() == continuation || front_.at(x, row) == c) {
      ++x;
      continue;
    }
    // A blank tail is erased in one go, unless a few spaces cost less.
    if (is_blank(c) && x >= text_end && changed_in(cells, grid_row, row, x, width_) > erase_line_cost) {
      move_to(x, row, &cells, grid_row);
      out_ += erase_line_rest;
      for (int i = x; i < width_; ++i) front_.set(i, row, blank_cell);
      return;
    }
    if (is_blank(c)) {
      int end = x;
      while (end < text_end && is_blank(shown_at(cells, end, grid_row))) ++end;
      if (changed_in(cells, grid_row, row, x, end) >= erase_run_from) {
        move_to(x, row, &cells, grid_row);
        out_ += sequence(erase_cells, end - x);
        for (int i = x; i < end; ++i) front_.set(i, row, blank_cell);
        x = end;
        continue;
      }
    }
    bool wide = cells.at(x + 1, grid_row).base() == continuation && c == cells.at(x, grid_row);
    move_to(x, row, &cells, grid_row);
    emit(c, wide ? 2 : 1);
    front_.set(x, row, c, wide);
    x += wide ? 2 : 1;
  }
}

void painter::continued() {
  invalidate();
  if (full_) return;
  // The restore left the terminal at the start of a line of its own.
  for (int x = 0; x < columns; ++x) stream_front_.set(x, at_.y, U'\0');
  at_.x = 0;
  at_known_ = true;
}

void painter::finish(const screen& s) {
  if (!full_ || alternate_shown_) flush(s);
}

void painter::flush(const screen& s) {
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
