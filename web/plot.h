#pragma once
// Plots drawn as SVG: round ticks that cover the data, bars in proportion to
// their values, a line, horizontal bars and a step line with a marker per
// kind of point. Every text given is escaped here; a plot scales by its viewBox.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace web::plot {

// A value axis from low to high (both ticks) in steps of 1, 2 or 5 times a
// power of ten of unit, covering every value given.
struct axis {
  std::int64_t low = 0;
  std::int64_t high = 0;
  std::int64_t step = 1;
  std::vector<std::int64_t> ticks() const;
};
// Zero is always on the axis, so a bar starts from it.
axis axis_over(std::int64_t least, std::int64_t most, std::int64_t unit);

// Where the plot is drawn inside the viewBox.
struct frame {
  double left = 58, top = 30, width = 412, height = 214;
};
// Narrow enough that a label still reads on a 390-pixel phone.
inline constexpr double view_width = 480;
inline constexpr double view_height = 276;

// The y of value on the axis in the frame (SVG's y grows downwards).
double y_of(const axis& a, const frame& f, std::int64_t value);

struct box {
  double x = 0, y = 0, width = 0, height = 0;
};
// Bar i of n from zero to values[i], side by side across the frame.
std::vector<box> bar_boxes(const axis& a, const frame& f, const std::vector<std::int64_t>& values);

// How a value reads on the axis: money (cents, shown as NRs. with
// separators) or a count.
enum class unit { money, count };

struct bars {
  std::string title;               // said to screen readers
  std::vector<std::string> labels;  // one per bar, under the axis (some left out when crowded)
  std::vector<std::int64_t> values;
  std::string values_name;
  // A second series drawn as a line over the bars (last week's, say).
  std::optional<std::vector<std::int64_t>> line;
  std::string line_name;
  unit of = unit::money;
};
std::string bars_svg(const bars& b);

struct bar_row {
  std::string label;
  std::int64_t value = 0;  // cents
};
// Largest first, as given; the labels to the left of the bars.
std::string rows_svg(const std::string& title, const std::vector<bar_row>& rows);

// One point of a step line: at time t (seconds) the level becomes value.
struct step {
  std::int64_t t = 0;
  std::int64_t value = 0;
  int kind = 0;  // an index into kinds, which sets its marker
};
struct steps {
  std::string title;
  std::vector<std::string> kinds;  // names in the legend, one marker each (at most 6)
  std::vector<step> points;        // oldest first
  std::int64_t start = 0;          // the level before the first point
  std::int64_t from = 0, to = 0;   // the times the x axis spans
  std::string from_label, to_label;
};
std::string steps_svg(const steps& s);

// Money as the pages show it: 12,450.00.
std::string money(std::int64_t cents);
// A count with separators: 12,450.
std::string count(std::int64_t n);

}  // namespace web::plot
