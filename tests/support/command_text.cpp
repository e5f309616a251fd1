/*
 * Formats canvas commands as lines of text that tests can compare. commandText starts with the
 * kind's name, adds the diff id for kinds that have one, then picks by kind which members to
 * print; commandListText joins those lines. The small helpers turn colours, rectangles, radii and
 * paints into text and print their floats through number(), so one float format holds throughout.
 */
#include "tests/support/command_text.hpp"

#include <cmath>
#include <cstdio>

namespace teskar {
namespace {

std::string number(float v) {
  char buf[48];
  // Nine significant digits are enough to tell any two different finite floats apart, so a small
  // change in a value shows up in the text.
  std::snprintf(buf, sizeof buf, "%.9g", static_cast<double>(v));
  return buf;
}

// n/255 when the component is exactly that fraction in f32, else the float.
std::string component(float v) {
  // For v = 128/255 in f32, n is 128 and the division gives v back, so the text is 128/255. For
  // 0.5, 127.5 rounds to 128, 128/255 differs from 0.5, and the float itself is printed.
  const float n = std::round(v * 255.0f);
  // Values below 0 or above 1, and NaN, fail this test and are printed as plain numbers.
  if (n >= 0 && n <= 255 && n / 255.0f == v) {
    if (n == 0) return "0";
    if (n == 255) return "1";
    return number(n) + "/255";
  }
  return number(v);
}

std::string colorText(const Color& c) {
  return "(" + component(c.r) + ", " + component(c.g) + ", " + component(c.b) + ", " + component(c.a) + ")";
}

std::string rectText(const Rect& r) {
  return "(" + number(r.x) + ", " + number(r.y) + ", " + number(r.width) + ", " + number(r.height) + ")";
}

std::string radiiText(const CornerRadii& r) {
  // Four equal radii shrink to one number; otherwise the order runs clockwise from the top left.
  if (r.top_left == r.top_right && r.top_left == r.bottom_right && r.top_left == r.bottom_left) {
    return number(r.top_left);
  }
  return "(" + number(r.top_left) + ", " + number(r.top_right) + ", " + number(r.bottom_right) + ", " +
         number(r.bottom_left) + ")";
}

std::string paintText(const Paint& p) {
  // Every gradient prints as this one word, so the text cannot tell two of them apart.
  return p.kind == PaintKind::solid ? colorText(p.color) : std::string("gradient");
}

}  // namespace

std::string commandText(const CanvasCommand& c) {
  std::string line(canvasCommandKindName(c.kind));
  if (canvasCommandHasDiffId(c.kind)) line += " id=" + std::to_string(c.diff_id);
  using K = CanvasCommandKind;
  switch (c.kind) {
    case K::push_clip:
      line += " rect=" + rectText(c.rect) + " radii=" + radiiText(c.radii);
      break;
    case K::push_opacity:
      line += " opacity=" + number(c.opacity);
      break;
    case K::transform:
      line += " (";
      for (int i = 0; i < 6; ++i) line += (i ? ", " : "") + number(c.transform[i]);
      line += ")";
      break;
    case K::fill_rect:
      line += " rect=" + rectText(c.rect) + " color=" + paintText(c.paint);
      break;
    case K::fill_rounded_rect:
      line += " rect=" + rectText(c.rect) + " radii=" + radiiText(c.radii) + " color=" + paintText(c.paint);
      break;
    case K::stroke_rect:
      line += " rect=" + rectText(c.rect) + " radii=" + radiiText(c.radii) + " width=" + number(c.stroke.width) +
              " color=" + paintText(c.stroke.paint);
      break;
    case K::draw_line:
      line += " from=(" + number(c.from.x) + ", " + number(c.from.y) + ") to=(" + number(c.to.x) + ", " +
              number(c.to.y) + ") width=" + number(c.stroke.width) + " color=" + paintText(c.stroke.paint);
      break;
    case K::fill_path:
      // Shows just the number of elements, so paths of equal length read alike.
      line += " elements=" + std::to_string(c.elements.size()) + " color=" + paintText(c.paint);
      break;
    case K::stroke_path:
      line += " elements=" + std::to_string(c.elements.size()) + " width=" + number(c.stroke.width) +
              (c.round_cap ? " round" : "") + " color=" + paintText(c.stroke.paint);
      break;
    case K::draw_image:
      line += " image=" + std::to_string(c.image) + " dst=" + rectText(c.dst);
      break;
    case K::draw_text:
      line += " font=" + std::to_string(c.text.font_id) + " size=" + number(c.text.size) + " text=\"" +
              std::string(c.text.text) + "\" origin=(" + number(c.text.x) + ", " + number(c.text.y) +
              ") color=" + colorText(c.text.color);
      break;
    case K::shadow:
      line += " rect=" + rectText(c.rect) + " blur=" + number(c.blur) + " color=" + colorText(c.color);
      break;
    case K::blur:
      line += " rect=" + rectText(c.rect) + " radius=" + number(c.radius);
      break;
    case K::pop_clip:
    case K::pop_opacity:
      break;
  }
  return line;
}

std::string commandListText(std::span<const CanvasCommand> commands) {
  std::string text;
  for (const CanvasCommand& c : commands) text += commandText(c) + "\n";
  return text;
}

}  // namespace teskar
