/*
 * Draws a packet's text in one of three ways. TeskarPacketDrawText resolves colour, font and
 * origin, then draws a single string if there is no layout, the given lines if the packet lists
 * them, or else a wrapped box. Origins are baselines, while the drawing calls take the top, so the
 * font size is subtracted on each path. TeskarPacketConfineText is separate: it narrows the
 * target's clip and so affects only what is drawn after it.
 */
#include <cmath>
#include <limits>

#include "teskar/host/macos/stand_in/text_drawing.hpp"
#include "teskar/host/macos/surface/font_registry.hpp"
#include "teskar/host/macos/surface/packet_content.hpp"
#include "teskar/host/macos/surface/packet_readers.hpp"
#include "teskar/host/macos/surface/present_math.hpp"
#include "teskar/text/text_drawn_bounds.hpp"

namespace teskar {
namespace {

// A value of another type is treated like a missing one. The view refers to the packet's text, so
// the packet must outlive it.
std::string_view stringOr(const PacketValue* value, std::string_view fallback) {
  return value != nullptr && value->isString() ? value->text() : fallback;
}

// Missing or unknown names fall back to word wrapping, just as alignment falls back to start.
TextWrap lineBreakOf(std::string_view wrap) {
  if (wrap == "none") return TextWrap::none;
  if (wrap == "character") return TextWrap::character;
  return TextWrap::word;
}

TextAlignment alignmentOf(std::string_view align) {
  if (align == "center") return TextAlignment::center;
  if (align == "end") return TextAlignment::end;
  return TextAlignment::start;
}

bool drawLines(const PacketValue& lines, const stand_in::Font& font, PacketPoint origin,
               const stand_in::DeviceColor& color, stand_in::BitmapContext& context) {
  for (const PacketValue& line : lines.items()) {
    // Lines before a malformed one are already drawn when this returns false.
    if (!line.isRecord()) return false;
    const std::string_view text = stringOr(line.find("text"), {});
    if (text.empty()) continue;
    // Each coordinate falls back to the origin on its own, so a line may give only its baseline.
    const double x = packetNumberOr(line.find("x"), origin.x);
    const double baseline = packetNumberOr(line.find("baseline"), origin.y);
    (void)stand_in::drawStringAtPoint(context, font, text, x, baseline - font.size, color);
  }
  return true;
}

void drawBox(const PacketValue& layout, std::string_view text, const stand_in::Font& font, PacketPoint origin,
             const stand_in::DeviceColor& color, stand_in::BitmapContext& context) {
  stand_in::ParagraphStyle style;
  style.line_break = lineBreakOf(stringOr(layout.find("wrap"), {}));
  style.alignment = alignmentOf(stringOr(layout.find("align"), {}));
  const double line_height = packetNumberOr(layout.find("lineHeight"), 0);
  if (line_height > 0) style.line_height = line_height;
  const double size = font.size;
  const double width =
      textBoxWidth(size, stand_in::singleLineWidth(font, text), packetNumberOr(layout.find("maxWidth"), 0));
  // The height depends on the width and style, so both must be settled first.
  const double laid_out = stand_in::boundingHeight(font, text, width, style);
  const double height = textBoxHeight(textBoxRowHeight(size, style.line_height), laid_out);
  const Rect box{static_cast<float>(origin.x), static_cast<float>(origin.y - size), static_cast<float>(width),
                 static_cast<float>(height)};
  (void)stand_in::drawStringInRect(context, font, text, box, style, color);
}

}  // namespace

bool TeskarPacketConfineText(const PacketValue& command, std::string_view kind, double scale,
                             const stand_in::GraphicsContext& target) {
  if (kind != "draw_text") return true;
  const PacketValue* bounds = TeskarPacketArray(command.find("bounds"), 4);
  if (bounds == nullptr) return true;
  const stand_in::Rect b = standardizedRect(TeskarPacketRect(bounds));
  // A zero, negative or NaN scale becomes 1, which keeps the divisions below defined.
  const double s = scale > 0 ? scale : 1;
  // The surface size is not known here, so only the lower side is limited, at 0 by snapOutward.
  constexpr double kNoLimit = std::numeric_limits<double>::infinity();
  const PixelSpan x = snapOutward(b.x, b.width, s, kNoLimit);
  const PixelSpan y = snapOutward(b.y, b.height, s, kNoLimit);
  return stand_in::clipRect(x.lo / s, y.lo / s, (x.hi - x.lo) / s, (y.hi - y.lo) / s, target).has_value();
}

bool TeskarPacketDrawText(const PacketValue* text, double opacity, const stand_in::GraphicsContext& target) {
  if (text == nullptr || !text->isRecord()) return false;
  const std::optional<stand_in::DeviceColor> color = TeskarPacketColor(text->find("color"), opacity);
  if (!color) return false;
  // A missing size gives 12. Sizes below 1 are raised to 1, and so is NaN, because fmax returns
  // its other argument.
  const double size = std::fmax(packetNumberOr(text->find("size"), 12), 1);
  const std::uint64_t font_id = packetKey(text->find("font")).value_or(1);
  const stand_in::Font font = TeskarFontForFontId(font_id, size);
  const PacketPoint origin = TeskarPacketPoint(text->find("origin"));
  const std::string_view string = stringOr(text->find("text"), {});
  stand_in::BitmapContext& context = target.cgContext();
  const PacketValue* layout = text->find("layout");
  if (layout == nullptr || !layout->isRecord()) {
    (void)stand_in::drawStringAtPoint(context, font, string, origin.x, origin.y - size, *color);
    return true;
  }
  const PacketValue* lines = text->find("lines");
  // Given lines take precedence over the layout's wrapping and alignment, which are then not read.
  if (lines != nullptr && lines->isArray()) return drawLines(*lines, font, origin, *color, context);
  drawBox(*layout, string, font, origin, *color, context);
  return true;
}

}  // namespace teskar
