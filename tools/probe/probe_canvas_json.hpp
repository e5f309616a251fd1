#pragma once

// The one JSON form of a canvas command that every probe mode reads and
// prints: {"kind": "<kind name>", "id": diff id, fields by name}. Rectangles
// are [x, y, width, height], points [x, y], colours [r, g, b, a], corner radii
// [top-left, top-right, bottom-right, bottom-left]; a paint is {"color": [...]}
// or {"start": [x, y], "end": [x, y], "stops": [{"offset", "color"}, ...]}.
// Numbers are written in the bridge number format; a non-finite number is
// read from the strings "nan", "inf" and "-inf".
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "teskar/canvas/model/canvas_command.hpp"
#include "tools/probe/probe_members.hpp"

namespace teskar::probe {

// Owns the slices of the commands read from input.
struct CanvasCommandStore {
  std::deque<std::string> texts;
  std::deque<std::vector<GradientStop>> stops;
  std::deque<std::vector<PathElement>> elements;
  std::deque<std::vector<TextGlyph>> glyphs;
};

// Reads one command object; on failure says why in `problem`.
bool readCanvasCommand(std::string_view object, CanvasCommandStore& store, CanvasCommand& command,
                       std::string& problem);
// Reads a JSON array of command objects.
bool readCanvasCommands(std::string_view array, CanvasCommandStore& store, std::vector<CanvasCommand>& commands,
                        std::string& problem);

bool readF32(std::string_view raw, float& value);
// An array of exactly `count` numbers.
bool readFloats(std::string_view raw, float* out, std::size_t count);
bool readRect(std::string_view raw, Rect& rect);
// A rectangle or null.
bool readOptionalRect(std::string_view raw, std::optional<Rect>& rect);
bool readPaint(std::string_view raw, CanvasCommandStore& store, Paint& paint, std::string& problem);
bool readPathElements(std::string_view raw, CanvasCommandStore& store, std::span<const PathElement>& elements,
                      std::string& problem);

void writeCanvasCommand(JsonLine& line, const CanvasCommand& command);
void writeRect(JsonLine& line, Rect rect);
void writeOptionalRect(JsonLine& line, const std::optional<Rect>& rect);

// 16 lowercase hexadecimal digits.
std::string hex64(std::uint64_t value);
std::optional<std::uint64_t> parseHex64(std::string_view text);

}  // namespace teskar::probe
