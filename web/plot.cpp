/*
 * Builds SVG charts as strings: vertical bars with an optional line over them, horizontal rows,
 * and a stepped level with a marker at each change. Each chart first finds the least and most
 * value it must show, has axis_over round them to a scale, then maps values to coordinates through
 * that scale. SVG paints in document order, so the grid is written first and lies under the data.
 * Titles, labels and names from the caller pass through text::html before they enter the markup.
 * Money is held in cents throughout and is divided by 100 only when written as text.
 */
#include "web/plot.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>

#include "text/html.h"

namespace web::plot {
namespace {

// Told apart by colour-blind eyes (the Okabe-Ito set); every series also has its own shape or dash.
constexpr const char* bar_colour = "#0072B2";
constexpr const char* line_colour = "#D55E00";
// One colour for each shape that marker draws; the two repeat together after six kinds.
constexpr std::array<const char*, 6> kind_colours = {"#D55E00", "#0072B2", "#009E73", "#CC79A7", "#000000",
                                                     "#E69F00"};
constexpr const char* ink = "#222222";
constexpr const char* grid = "#d0d0d0";

// Coordinates are rounded to one decimal, which keeps the markup short.
std::string num(double v) {
  char out[32];
  std::snprintf(out, sizeof out, "%.1f", v);
  return out;
}

// A comma goes before a digit when the digits left, itself included, are a multiple of three:
// 1234567 gets one with six left and one with three left, giving 1,234,567. The sign is added last
// so that it is never counted as a digit.
std::string grouped(std::int64_t n) {
  std::string digits = std::to_string(n < 0 ? -n : n);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return n < 0 ? "-" + out : out;
}

std::string value_text(unit of, std::int64_t v) { return of == unit::money ? money(v) : count(v); }

// Dropping the cents loses nothing on a money axis, because its steps are multiples of 100.
std::string tick_text(unit of, std::int64_t v) { return of == unit::money ? grouped(v / 100) : count(v); }

std::string open_svg(const std::string& title) {
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 " + num(view_width) + " " + num(view_height) +
         "\" role=\"img\" font-family=\"sans-serif\" font-size=\"14\"><title>" + text::html(title) + "</title>";
}

// Puts the text into the markup as it is given, so the caller must have escaped it already.
std::string text_at(double x, double y, const std::string& anchor, const std::string& escaped) {
  return "<text x=\"" + num(x) + "\" y=\"" + num(y) + "\" text-anchor=\"" + anchor + "\" fill=\"" + ink + "\">" +
         escaped + "</text>";
}

// The grid lines and tick labels of a value axis, and its name along it.
std::string value_axis(const axis& a, const frame& f, unit of) {
  std::string out;
  for (std::int64_t t : a.ticks()) {
    double y = y_of(a, f, t);
    out += "<line class=\"grid\" x1=\"" + num(f.left) + "\" x2=\"" + num(f.left + f.width) + "\" y1=\"" + num(y) +
           "\" y2=\"" + num(y) + "\" stroke=\"" + (t == 0 ? ink : grid) + "\"/>";
    // The baseline sits 4 below the grid line so that the label looks centred on it.
    out += "<g class=\"tick\">" + text_at(f.left - 6, y + 4, "end", tick_text(of, t)) + "</g>";
  }
  double middle = f.top + f.height / 2;
  out += "<text transform=\"translate(14 " + num(middle) + ") rotate(-90)\" text-anchor=\"middle\" fill=\"" +
         std::string(ink) + "\">" + (of == unit::money ? "NRs." : "Quantity") + "</text>";
  return out;
}

// A legend entry at x along the top: a swatch drawn by swatch, then its name.
std::string legend(double x, const std::string& swatch, const std::string& name) {
  return swatch + text_at(x + 16, 17, "start", text::html(name));
}

// Marker kind at (x, y): circle, square, triangle, diamond, cross, triangle down.
std::string marker(int kind, double x, double y) {
  // The modulo keeps the index in range: kind 6 takes the first colour again, as it takes the
  // circle again below.
  std::string colour = kind_colours[static_cast<std::size_t>(kind) % kind_colours.size()];
  std::string paint = " fill=\"" + colour + "\" stroke=\"" + colour + "\"";
  // Corners are offsets from the centre, and y grows downwards in SVG, so a negative dy lies above
  // it.
  auto poly = [&](std::initializer_list<std::pair<double, double>> at) {
    std::string points;
    for (auto [dx, dy] : at) points += num(x + dx) + "," + num(y + dy) + " ";
    return "<polygon class=\"marker k" + std::to_string(kind) + "\" points=\"" + points + "\"" + paint + "/>";
  };
  switch (kind % 6) {
    case 0: return "<circle class=\"marker k0\" cx=\"" + num(x) + "\" cy=\"" + num(y) + "\" r=\"4\"" + paint + "/>";
    case 1: return poly({{-4, -4}, {4, -4}, {4, 4}, {-4, 4}});
    case 2: return poly({{0, -5}, {5, 4}, {-5, 4}});
    case 3: return poly({{0, -5}, {5, 0}, {0, 5}, {-5, 0}});
    // The cross is two open strokes with no area to fill, so it sets only a stroke.
    case 4:
      return "<path class=\"marker k4\" d=\"M" + num(x - 4) + " " + num(y - 4) + "L" + num(x + 4) + " " + num(y + 4) +
             "M" + num(x - 4) + " " + num(y + 4) + "L" + num(x + 4) + " " + num(y - 4) + "\" stroke=\"" + colour +
             "\" stroke-width=\"2\"/>";
    default: return poly({{0, 5}, {5, -4}, {-5, -4}});
  }
}

}  // namespace

// Includes both ends, since axis_over makes low and high multiples of step. The step must be above
// zero or the loop would not end.
std::vector<std::int64_t> axis::ticks() const {
  std::vector<std::int64_t> out;
  for (std::int64_t t = low; t <= high; t += step) out.push_back(t);
  return out;
}

// The range always takes in zero, so bars have a base to stand on. For 0 to 1234500 with unit 100,
// wanted is 246900, the first round step to reach it is 500000, and the axis runs from 0 to
// 1500000.
axis axis_over(std::int64_t least, std::int64_t most, std::int64_t unit) {
  std::int64_t lo = std::min<std::int64_t>(0, least);
  std::int64_t hi = std::max<std::int64_t>(0, most);
  // With nothing but zeros the range would be empty and y_of would divide by zero, so it is made
  // one unit high.
  if (lo == hi) hi = unit;
  // About five steps over the data, each a round number of units.
  std::int64_t wanted = (hi - lo + 4) / 5;
  std::int64_t step = unit;
  // Tries 1, 2 and 5 times each power of ten, in rising order, so the first that fits is the
  // smallest. The unit must be above zero for power to grow.
  for (std::int64_t power = unit;; power *= 10) {
    if (power >= wanted) { step = power; break; }
    if (2 * power >= wanted) { step = 2 * power; break; }
    if (5 * power >= wanted) { step = 5 * power; break; }
  }
  // Integer division cuts towards zero, so negative values are rounded on their magnitude: with
  // step 5, -7 becomes -10 here and would become -5 in ceil_to.
  auto floor_to = [&](std::int64_t v) { return v >= 0 ? v / step * step : -((-v + step - 1) / step * step); };
  auto ceil_to = [&](std::int64_t v) { return v >= 0 ? (v + step - 1) / step * step : -(-v / step * step); };
  return {floor_to(lo), ceil_to(hi), step};
}

// The highest value maps to the top of the frame and the lowest to the bottom. The axis must have
// high above low, which axis_over ensures.
double y_of(const axis& a, const frame& f, std::int64_t value) {
  return f.top + f.height * static_cast<double>(a.high - value) / static_cast<double>(a.high - a.low);
}

// Each value gets an equal slot of the frame, and its box is centred there with the same index as
// the value. The boxes also place the labels and line points in bars_svg.
std::vector<box> bar_boxes(const axis& a, const frame& f, const std::vector<std::int64_t>& values) {
  std::vector<box> out;
  if (values.empty()) return out;
  double slot = f.width / static_cast<double>(values.size());
  double zero = y_of(a, f, 0);
  for (std::size_t i = 0; i < values.size(); ++i) {
    double y = y_of(a, f, values[i]);
    // A bar or two stay bars, not blocks.
    double width = std::min(slot * 0.7, 40.0);
    // A rect needs its upper edge and a height that is not negative, so a value below zero starts
    // at the zero line and hangs down from it.
    out.push_back({f.left + slot * (static_cast<double>(i) + 0.5) - width / 2, std::min(y, zero), width,
                   std::abs(y - zero)});
  }
  return out;
}

std::string bars_svg(const bars& b) {
  frame f;
  std::int64_t least = 0, most = 0;
  // The line's values widen the scale as well, so that bars and line share one axis and neither
  // leaves the frame.
  for (std::int64_t v : b.values) least = std::min(least, v), most = std::max(most, v);
  if (b.line)
    for (std::int64_t v : *b.line) least = std::min(least, v), most = std::max(most, v);
  axis a = axis_over(least, most, b.of == unit::money ? 100 : 1);
  std::string out = open_svg(b.title) + value_axis(a, f, b.of);
  std::vector<box> boxes = bar_boxes(a, f, b.values);
  // At most seven labels under the axis, so they never overlap.
  std::size_t every = (boxes.size() + 6) / 7;
  for (std::size_t i = 0; i < boxes.size(); ++i) {
    const box& r = boxes[i];
    // There may be fewer labels than values; the bars beyond them get an empty one.
    std::string label = i < b.labels.size() ? b.labels[i] : "";
    out += "<rect class=\"bar\" x=\"" + num(r.x) + "\" y=\"" + num(r.y) + "\" width=\"" + num(r.width) +
           "\" height=\"" + num(r.height) + "\" fill=\"" + bar_colour + "\"><title>" + text::html(label) + ": " +
           value_text(b.of, b.values[i]) + "</title></rect>";
    // For 30 bars every is 36 / 7 = 5, so bars 0, 5, 10, 15, 20 and 25 are labelled. The tooltip
    // above still names each bar.
    if (every > 0 && i % every == 0)
      out += text_at(r.x + r.width / 2, f.top + f.height + 18, "middle", text::html(label));
  }
  out += legend(f.left, "<rect x=\"" + num(f.left) + "\" y=\"6\" width=\"12\" height=\"12\" fill=\"" + bar_colour + "\"/>",
                b.values_name);
  if (b.line && !boxes.empty()) {
    std::string points;
    // Points sit at the bar centres, matched by index. Points beyond the last bar are left out,
    // and a shorter line simply ends early.
    for (std::size_t i = 0; i < b.line->size() && i < boxes.size(); ++i)
      points += num(boxes[i].x + boxes[i].width / 2) + "," + num(y_of(a, f, (*b.line)[i])) + " ";
    out += "<polyline class=\"line\" points=\"" + points + "\" fill=\"none\" stroke=\"" + line_colour +
           "\" stroke-width=\"2.5\" stroke-dasharray=\"6 3\"/>";
    double x = f.left + f.width / 2;
    out += legend(x, "<line x1=\"" + num(x) + "\" x2=\"" + num(x + 12) + "\" y1=\"12\" y2=\"12\" stroke=\"" + line_colour +
                         "\" stroke-width=\"2.5\" stroke-dasharray=\"6 3\"/>",
                  b.line_name);
  }
  return out + "</svg>";
}

// Values are cents here, and the value axis runs across, so this chart has its own layout instead
// of the shared frame.
std::string rows_svg(const std::string& title, const std::vector<bar_row>& rows) {
  // Room on the left for a name of 14 bytes; the height grows with the rows.
  constexpr double row_height = 24, label_width = 140, top = 6, width = 300;
  // The 26 below the rows holds the tick labels; ten rows give 6 + 240 + 26 = 272.
  double height = top + row_height * static_cast<double>(rows.size()) + 26;
  std::int64_t most = 0;
  for (const bar_row& r : rows) most = std::max(most, r.value);
  axis a = axis_over(0, most, 100);
  auto x_of = [&](std::int64_t v) {
    return label_width + width * static_cast<double>(v - a.low) / static_cast<double>(a.high - a.low);
  };
  // The 40 on the right leaves room for half of the last tick label, which is centred on the edge
  // of the plot.
  std::string out = "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 " + num(label_width + width + 40) + " " +
                    num(height) + "\" role=\"img\" font-family=\"sans-serif\" font-size=\"14\"><title>" +
                    text::html(title) + "</title>";
  double bottom = top + row_height * static_cast<double>(rows.size());
  for (std::int64_t t : a.ticks()) {
    double x = x_of(t);
    out += "<line class=\"grid\" x1=\"" + num(x) + "\" x2=\"" + num(x) + "\" y1=\"" + num(top) + "\" y2=\"" +
           num(bottom) + "\" stroke=\"" + (t == 0 ? ink : grid) + "\"/>";
    out += "<g class=\"tick\">" + text_at(x, bottom + 16, "middle", grouped(t / 100)) + "</g>";
  }
  for (std::size_t i = 0; i < rows.size(); ++i) {
    double y = top + row_height * static_cast<double>(i);
    double zero = x_of(0);
    // A negative value gets a bar of no width, since the axis starts at zero, while its tooltip
    // still shows the real amount.
    double end = x_of(std::max<std::int64_t>(rows[i].value, 0));
    out += text_at(label_width - 6, y + 15, "end", text::html(rows[i].label));
    out += "<rect class=\"bar\" x=\"" + num(zero) + "\" y=\"" + num(y + 3) + "\" width=\"" + num(end - zero) +
           "\" height=\"" + num(row_height - 6) + "\" fill=\"" + bar_colour + "\"><title>" +
           text::html(rows[i].label) + ": " + money(rows[i].value) + "</title></rect>";
  }
  return out + "</svg>";
}

// Points must come in time order, because the path is drawn in the order given. The starting level
// counts towards the scale, so it is in view even when no point has that value.
std::string steps_svg(const steps& s) {
  frame f;
  std::int64_t least = s.start, most = s.start;
  for (const step& p : s.points) least = std::min(least, p.value), most = std::max(most, p.value);
  axis a = axis_over(least, most, 1);
  std::string out = open_svg(s.title) + value_axis(a, f, unit::count);
  // At least 1, so that a period with equal ends does not divide by zero.
  double span = static_cast<double>(std::max<std::int64_t>(s.to - s.from, 1));
  auto x_of = [&](std::int64_t t) {
    // Times outside the period are held at its edges; from must not be after to, as std::clamp
    // requires.
    return f.left + f.width * static_cast<double>(std::clamp(t, s.from, s.to) - s.from) / span;
  };
  // Level, then across to the next change, then up or down to its new level.
  std::string path = "M" + num(f.left) + " " + num(y_of(a, f, s.start));
  // Collected apart and added after the path, so the markers are painted on top of it.
  std::string markers;
  for (const step& p : s.points) {
    double x = x_of(p.t);
    double y = y_of(a, f, p.value);
    // From level 10 to a point of 7, H runs across at 10 up to the time of the change and V then
    // drops to 7.
    path += "H" + num(x) + "V" + num(y);
    markers += marker(p.kind, x, y);
  }
  // The last level holds to the end of the period; without points this is a flat line at the start
  // level.
  path += "H" + num(f.left + f.width);
  out += "<path class=\"stock\" d=\"" + path + "\" fill=\"none\" stroke=\"" + ink + "\" stroke-width=\"1.5\"/>" + markers;
  out += text_at(f.left, f.top + f.height + 18, "start", text::html(s.from_label));
  out += text_at(f.left + f.width, f.top + f.height + 18, "end", text::html(s.to_label));
  for (std::size_t k = 0; k < s.kinds.size(); ++k) {
    double x = f.left + static_cast<double>(k) * 70;
    // The position in kinds serves as the marker kind, so the names must stand in the order of the
    // kind numbers the points use.
    out += marker(static_cast<int>(k), x + 5, 14) + text_at(x + 14, 18, "start", text::html(s.kinds[k]));
  }
  return out + "</svg>";
}

// The sign comes from cents and not from whole, which is 0 for small amounts: -5 splits into 0 and
// 5 and is written -0.05.
std::string money(std::int64_t cents) {
  std::int64_t whole = cents / 100;
  std::int64_t part = std::llabs(cents % 100);
  char decimals[4];
  std::snprintf(decimals, sizeof decimals, "%02lld", static_cast<long long>(part));
  std::string out = grouped(whole < 0 ? -whole : whole) + "." + decimals;
  return cents < 0 ? "-" + out : out;
}

std::string count(std::int64_t n) { return grouped(n); }

}  // namespace web::plot
