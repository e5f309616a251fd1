#pragma once

// What a focused text input owes the user about its caret, checked from
// what is drawn: the caret whole inside the input's clip (as much of its
// height as the clip holds), on the line where a character typed at it
// goes, as the text is laid out.
#include <algorithm>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "teskar/text/text_layout.hpp"
#include "teskar/text/text_utf8.hpp"
#include "teskar/widgets/text_input_geometry.hpp"

namespace teskar {

inline std::string describeRect(Rect r) {
  char text[96];
  std::snprintf(text, sizeof text, "(%.2f, %.2f, %.2f, %.2f)", r.x, r.y, r.width, r.height);
  return text;
}

// The line of `run` on which a character typed at `offset` stands: the
// line holding the character after the offset, when one holds it (a line
// break, or blanks a wrap skips, are on no line); else the line holding the
// character before, unless that is a line break; else the last line
// starting at or before the offset, or the first starting after it when a
// line break stands between that line's end and the offset.
inline std::size_t lineOfNextCharacter(const TextRun& run, std::span<const TextLine> lines, std::uint64_t offset) {
  const auto holding = [&](std::uint64_t byte) -> std::optional<std::size_t> {
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (byte >= lines[i].byte_start && byte < lines[i].byte_start + lines[i].byte_length) return i;
    }
    return std::nullopt;
  };
  if (offset < run.text.size()) {
    if (const auto after = holding(offset)) return *after;
  }
  if (offset > 0 && run.text[offset - 1] != '\n') {
    if (const auto before = holding(offset - 1)) return *before;
  }
  std::size_t last = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].byte_start <= offset) {
      last = i;
      continue;
    }
    const std::uint64_t end = lines[last].byte_start + lines[last].byte_length;
    const bool broken = end < offset && run.text.substr(end, offset - end).find('\n') != std::string_view::npos;
    return broken ? i : last;
  }
  return last;
}

// What is wrong with `caret` (the input's coordinates) as the caret of
// `node`, an input with a selection whose focus end the caret stands at,
// shown in `clip`; empty when nothing is. `line` (optional) receives the
// line the next character goes to.
inline std::string caretRuleBreaks(const WidgetNode& node, const WidgetRenderTheme& theme, Rect caret, Rect clip,
                                   TextLine* line = nullptr) {
  constexpr float kEpsilon = 0.01f;
  std::string wrong;
  if (caret.x < clip.x - kEpsilon || caret.x + caret.width > clip.x + clip.width + kEpsilon) {
    wrong += " the caret " + describeRect(caret) + " runs out of the clip " + describeRect(clip) + " sideways;";
  }
  const float overlap = std::min(caret.y + caret.height, clip.y + clip.height) - std::max(caret.y, clip.y);
  if (overlap < std::min(caret.height, clip.height) - kEpsilon) {
    wrong += " the caret " + describeRect(caret) + " reaches past the top or bottom of the clip " +
             describeRect(clip) + ";";
  }
  const TextRun run = textInputRun(node, theme);
  std::vector<TextLine> lines(node.text.size() + 1);
  const Result<TextRunPlan> plan = layoutTextRunPlan(run, run.options, lines);
  if (!plan) return wrong + " the text was not laid out;";
  const std::uint64_t at = textCharacterStart(node.text, node.selection_range.value.end);
  const TextLine& next = plan->lines[lineOfNextCharacter(run, plan->lines, at)];
  if (std::fabs(caret.y - next.y) > kEpsilon) {
    wrong += " the caret stands at y " + std::to_string(caret.y) + ", the line the next character goes to at " +
             std::to_string(next.y) + ";";
  }
  if (line != nullptr) *line = next;
  return wrong;
}

}  // namespace teskar
