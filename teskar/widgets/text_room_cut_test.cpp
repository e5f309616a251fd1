// Seeded random views whose texts run past what a display list holds, drawn
// with every run in pieces and cut to the list's room as a refresh cuts
// them: every kind of text, of 1 byte to 64 KB in short and long lines,
// scaled, moved, flipped, turned a quarter or any angle on the node and on
// its ancestors, in nested scroll views and clipping panels, rows of texts
// side by side on one baseline, with carets and selections anywhere. For
// every view: each text is noted as drawn by its own widget; each line of
// a text (one widget's texts on one baseline) goes whole or not at all, and
// every line drawn is one the full form draws there; a text being edited is
// drawn by lines whatever its length, its caret's line and its selected
// lines are drawn when the room holds them; and the room is filled from the
// top, stopping only at a line that does not fit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "teskar/canvas/model/render_bounds.hpp"
#include "teskar/text/model/text_run.hpp"
#include "teskar/text/model/text_span.hpp"
#include "teskar/text/text_layout.hpp"
#include "teskar/text/text_utf8.hpp"
#include "teskar/widgets/measured_theme_fixture.hpp"
#include "teskar/widgets/model/widget_kinds.hpp"
#include "teskar/widgets/text_draw_form.hpp"
#include "teskar/widgets/widget_drawing.hpp"
#include "tests/support/command_text.hpp"
#include "tests/support/widget_tree_builder.hpp"

namespace teskar {
namespace {

using enum WidgetKind;

// ---------------------------------------------------------------- views

// Kinds that draw text, the text inputs and labels among them.
constexpr WidgetKind kOtherTextKinds[] = {button, select, badge, list_item, menu_item, data_cell, tooltip, checkbox};
constexpr WidgetKind kEditedKinds[] = {text, text, text_field, input_field, text_area, text_area, search_field,
                                       search_input};

bool editsText(WidgetKind kind) {
  return kind == text || kind == text_field || kind == input_field || kind == text_area || kind == search_field ||
         kind == search_input;
}

struct Generator {
  std::mt19937 random;
  std::uniform_real_distribution<float> unit{0, 1};

  float between(float low, float high) { return low + (high - low) * unit(random); }
  bool chance(float p) { return unit(random) < p; }
  std::size_t below(std::size_t n) { return static_cast<std::size_t>(random() % n); }

  // About `bytes` bytes of words, with a line break every `per_line` words
  // (none when 0); a few characters of two and three bytes among them.
  std::string words(std::size_t bytes, std::size_t per_line) {
    static const char* const pieces[] = {"lorem", "ipsum", "dolor", "sit", "amet", "\xCE\xBB\xCF\x8C\xCE\xB3",
                                         "W",     "consectetur", "\xE6\xBC\xA2\xE5\xAD\x97", "adipiscing"};
    std::string out;
    for (std::size_t i = 1; out.size() < bytes; ++i) {
      out += pieces[below(std::size(pieces))];
      out += per_line != 0 && i % per_line == 0 ? '\n' : ' ';
    }
    out.resize(textCharacterStart(out, bytes));
    return out;
  }

  // 1 byte to 64 KB, most of them short.
  std::string someText() {
    const auto bytes = static_cast<std::size_t>(std::exp(between(0, std::log(65536.0f))));
    const std::size_t per_line = chance(0.25f) ? 0 : 1 + below(chance(0.5f) ? 4 : 60);
    return words(std::max<std::size_t>(bytes, 1), per_line);
  }

  // No transform, or a scale and a move, a flip, a quarter turn or any
  // angle about the frame's centre.
  void transform(WidgetNode& node, Rect frame) {
    float m[6] = {1, 0, 0, 1, 0, 0};
    const float cx = frame.x + frame.width / 2;
    const float cy = frame.y + frame.height / 2;
    const auto about = [&](float a, float b, float c, float d) {
      const float t[6] = {a, b, c, d, cx - (a * cx + c * cy), cy - (b * cx + d * cy)};
      std::copy(t, t + 6, m);
    };
    switch (below(7)) {
      case 0:
      case 1: break;
      case 2: {
        const float s = between(0.3f, 1.2f);
        about(s, 0, 0, s);
        m[4] += between(-200, 200);
        m[5] += between(-200, 200);
        break;
      }
      case 3: chance(0.5f) ? about(1, 0, 0, -1) : about(-1, 0, 0, 1); break;
      case 4: {
        const int quarter = 1 + static_cast<int>(below(3));
        const float c = quarter == 2 ? -1.0f : 0.0f;
        const float s = quarter == 1 ? 1.0f : quarter == 3 ? -1.0f : 0.0f;
        about(c, s, -s, c);
        break;
      }
      default: {
        const float angle = between(-3.14159f, 3.14159f);
        const float s = chance(0.3f) ? between(0.4f, 1.0f) : 1.0f;
        about(s * std::cos(angle), s * std::sin(angle), -s * std::sin(angle), s * std::cos(angle));
        break;
      }
    }
    std::copy(m, m + 6, node.transform);
  }
};

// A generated view: its surface, its tree, and the texts the tree views.
struct View {
  Rect surface{};
  std::vector<std::unique_ptr<std::string>> texts;
  std::vector<std::unique_ptr<std::vector<TextSpan>>> spans;
  std::vector<WidgetLayoutNode> tree;
  CanvasWidgetRenderState state{};
  std::optional<std::size_t> focused;
};

View generateView(Generator& g) {
  View v;
  v.surface = {0, 0, std::round(g.between(600, 3840)), std::round(g.between(400, 2160))};
  v.tree = layoutTree({{0, column, 1, v.surface}});
  // A smaller scale packs more text onto a surface.
  if (g.chance(0.8f)) {
    const float s = g.between(0.08f, 0.3f);
    const float m[6] = {s, 0, 0, s, 0, 0};
    std::copy(m, m + 6, v.tree[0].node.transform);
  }
  std::uint64_t id = 2;
  // Nested clipping panels and scroll views, each in the one before.
  std::vector<std::size_t> holders = {0};
  for (std::size_t depth = 1, count = g.below(3); depth <= count; ++depth) {
    const Rect frame{g.between(-200, 600), g.between(-200, 400), g.between(400, 4000), g.between(300, 3000)};
    WidgetLayoutNode holder = layoutTree({{depth, g.chance(0.5f) ? scroll_view : panel, id++, frame}})[0];
    holder.parent_index = {holders.back(), true};
    holder.node.clips_children = 1;
    if (holder.node.kind == scroll_view) holder.node.value = g.between(0, 800);
    if (g.chance(0.5f)) g.transform(holder.node, frame);
    holders.push_back(v.tree.size());
    v.tree.push_back(holder);
  }
  const auto add = [&](WidgetKind kind, Rect frame, std::string content, std::size_t parent, float turned) {
    v.texts.push_back(std::make_unique<std::string>(std::move(content)));
    const std::string_view shown = *v.texts.back();
    WidgetLayoutNode node = layoutTree({{v.tree[parent].depth + 1, kind, id++, frame, shown}})[0];
    node.parent_index = {parent, true};
    if (g.chance(turned)) g.transform(node.node, frame);
    if (editsText(kind) && g.chance(0.7f)) {
      const std::uint64_t a = textCharacterStart(shown, g.below(shown.size() + 1));
      const std::uint64_t b = g.chance(0.5f) ? a : textCharacterStart(shown, g.below(shown.size() + 1));
      node.node.selection_range = {{a, b}, true};
    }
    if (kind == text && g.chance(0.3f) && !shown.empty()) {
      // Rich spans: the text cut in three, the middle bold.
      const std::size_t a = textCharacterStart(shown, g.below(shown.size() + 1));
      const std::size_t b = textCharacterStart(shown, a + g.below(shown.size() - a + 1));
      v.spans.push_back(std::make_unique<std::vector<TextSpan>>(std::vector<TextSpan>{
          {.text = shown.substr(0, a)}, {.text = shown.substr(a, b - a), .weight = TextSpanWeight::bold},
          {.text = shown.substr(b)}}));
      node.node.spans = *v.spans.back();
    }
    v.tree.push_back(node);
  };
  // Often a long label that makes the view hold more than a list's room.
  if (g.chance(0.9f)) {
    add(text, {g.between(-100, 200), g.between(-100, 300), g.between(6000, 20000), 20},
        g.words(static_cast<std::size_t>(g.between(30000, 65536)), 20 + g.below(80)), 0, 0.15f);
  }
  for (std::size_t i = 0, count = 1 + g.below(6); i < count; ++i) {
    const bool edited = g.chance(0.7f);
    const WidgetKind kind = edited ? kEditedKinds[g.below(std::size(kEditedKinds))]
                                   : kOtherTextKinds[g.below(std::size(kOtherTextKinds))];
    const bool tall = kind == text_area || (kind == text && g.chance(0.5f));
    const Rect frame{g.between(-100, v.surface.width), g.between(-100, v.surface.height), g.between(60, 2400),
                     tall ? g.between(40, 2400) : g.between(20, 44)};
    add(kind, frame, g.someText(), holders[g.below(holders.size())], 0.4f);
  }
  // Now and then a row of texts of one kind side by side, their lines on
  // the same baselines, each a text of its own.
  if (g.chance(0.4f)) {
    const bool edited = g.chance(0.5f);
    const WidgetKind kind = edited ? kEditedKinds[g.below(std::size(kEditedKinds))]
                                   : kOtherTextKinds[g.below(std::size(kOtherTextKinds))];
    const float width = g.between(60, 1200);
    const Rect row{g.between(-100, v.surface.width / 2), g.between(-100, v.surface.height), width,
                   kind == text_area || kind == text ? g.between(40, 2400) : g.between(20, 44)};
    const std::size_t holder = holders[g.below(holders.size())];
    for (std::size_t k = 0, count = 2 + g.below(9); k < count; ++k) {
      const Rect frame{row.x + static_cast<float>(k) * (width + 4), row.y, width, row.height};
      add(kind, frame, g.words(1 + g.below(4000), 1 + g.below(12)), holder, 0);
    }
  }
  // Now and then one of the texts being edited holds focus.
  std::vector<std::size_t> edited;
  for (std::size_t i = 0; i < v.tree.size(); ++i) {
    if (v.tree[i].node.selection_range.set) edited.push_back(i);
  }
  if (!edited.empty() && g.chance(0.5f)) {
    v.focused = edited[g.below(edited.size())];
    v.state.focused = {v.tree[*v.focused].node.widget_id, true};
    v.state.focus_visible = v.state.focused;
  }
  return v;
}

// ---------------------------------------------------------------- lists

// A list drawn from a tree in a text form.
std::unique_ptr<CommandTarget> drawnList(const View& v, const WidgetRenderTheme& theme,
                                         const WidgetTextDrawForm& form) {
  auto target = std::make_unique<CommandTarget>();
  if (!emitWidgetTreeDisplayList(*target->builder, v.tree, theme, v.state, form)) return nullptr;
  return target;
}

// The transform each command of a list is drawn under, as every walk over
// a list follows it.
std::vector<Affine> transformsOf(std::span<const CanvasCommand> list) {
  std::vector<Affine> out;
  TransformTrail t;
  for (const CanvasCommand& c : list) {
    if (c.kind == CanvasCommandKind::transform) t.apply(c.transform);
    out.push_back(t.current());
  }
  return out;
}

bool nearlyEqual(const Affine& a, const Affine& b) {
  for (int i = 0; i < 6; ++i) {
    if (std::fabs(a.m[i] - b.m[i]) > 1e-3f * (1 + std::fabs(a.m[i]) + std::fabs(b.m[i]))) return false;
  }
  return true;
}

bool within(std::string_view outer, std::string_view inner) {
  const std::less_equal<const char*> le;
  return !inner.empty() && le(outer.data(), inner.data()) && le(inner.data() + inner.size(), outer.data() + outer.size());
}

// One line of a run the full form draws: its baseline, its bytes up to
// where it is shown, and its reach across.
struct FullLine {
  float baseline = 0;
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  float x = 0;
  float width = 0;
};

// A text the full form draws (its selected glyphs drawn again are the same
// text), its lines walked as far as asked.
struct FullText {
  const CanvasCommand* command = nullptr;
  Affine transform{};
  std::vector<FullLine> lines;
  std::optional<TextLineIterator> walk;
  bool walked = false;

  const TextRun& run() const { return command->text; }

  // One more line; false when there is none.
  bool more() {
    const TextRun& r = run();
    if (walked) return false;
    if (r.has_options == 0 || !r.glyphs.empty()) {
      lines.push_back({r.y, 0, r.text.size(), r.x, INFINITY});
      walked = true;
      return true;
    }
    if (!walk) walk = TextLineIterator::start(r, r.options);
    const std::optional<TextLine> line = walk->next();
    if (!line) {
      walked = true;
      return false;
    }
    lines.push_back({line->baseline, line->byte_start, textLineShownEnd(r.text, *line), line->x, line->width});
    return true;
  }

  // Lines down to `baseline`, or every line.
  void walkTo(float baseline) {
    while ((lines.empty() || lines.back().baseline <= baseline) && more()) {
    }
  }

  // The line holding byte `at`: the last starting at or before it.
  std::size_t lineOf(std::uint64_t at) {
    while ((lines.empty() || lines.back().start <= at) && more()) {
    }
    std::size_t k = 0;
    while (k + 1 < lines.size() && lines[k + 1].start <= at) ++k;
    return k;
  }
};

// Which line of which full text a drawn text shows: (text, line), the line
// kWholeRun for a run of several lines drawn as one.
constexpr std::size_t kWholeRun = SIZE_MAX;
using UnitKey = std::pair<std::size_t, std::size_t>;

// The texts of one row of a list: drawn by one node at one baseline with
// no transform command between them, as a cut keeps or empties them
// together (a line's pieces, its ellipsis, its fragments in rich spans, the
// redraws of its selected glyphs; a run of several lines drawn whole). The
// node is the tree's index of the node whose text the row shows.
using RowKey = std::tuple<std::size_t, std::uint32_t, float>;

struct Row {
  std::size_t bytes = 0;
  std::size_t first = SIZE_MAX;
  float top = INFINITY;
  std::size_t count = 0;
  std::size_t kept = 0;
};

float startTop(const Affine& t, const TextRun& run) {
  const float a = t.m[1] * run.x + t.m[3] * (run.y - run.size) + t.m[5];
  const float b = t.m[1] * run.x + t.m[3] * run.y + t.m[5];
  const float top = std::min(a, b);
  return std::isnan(top) ? INFINITY : top;
}

// What one view showed: "" when it keeps the rule, else the first fault.
struct Checked {
  std::string fault;
  bool left_out = false;
  std::size_t carets = 0;
};

class ViewCheck {
 public:
  ViewCheck(std::span<const CanvasCommand> full, std::span<const CanvasCommand> uncut,
            std::span<const CanvasCommand> cut, std::span<const std::uint32_t> drawn_by)
      : full_(full), uncut_(uncut), cut_(cut), drawn_by_(drawn_by) {}

  Checked run(const View& v, std::span<const TextKeepBand> bands) {
    Checked out;
    surface_ = v.surface;
    bands_ = bands;
    if (cut_.size() != uncut_.size()) return fail("the cut changed the count of commands");
    gatherFullTexts();
    const std::vector<Affine> transforms = transformsOf(uncut_);
    std::uint32_t moves = 0;
    std::size_t uncut_bytes = 0;
    for (std::size_t i = 0; i < uncut_.size(); ++i) {
      const CanvasCommand& c = uncut_[i];
      moves += c.kind == CanvasCommandKind::transform ? 1 : 0;
      if (cut_[i].kind != c.kind || cut_[i].diff_id != c.diff_id) return fail("the cut changed command " + at(i));
      if (c.kind != CanvasCommandKind::draw_text || (c.text.text.empty() && c.text.glyphs.empty())) continue;
      if (!cut_[i].text.text.empty() && cut_[i].text.text != c.text.text) return fail("text " + at(i) + " changed");
      uncut_bytes += c.text.text.size();
      const std::optional<UnitKey> line = lineOf(i, transforms[i]);
      if (!line) return fail(fault_);
      const std::optional<std::size_t> node = nodeOf(v, i);
      if (!node) return fail(fault_);
      const RowKey key{*node, moves, c.text.y};
      rows_of_[*line].push_back(key);
      // The rows the bands hold before the rest, each band its own node's:
      // those of carets, then of selections.
      const Point start = textStartInView(transforms[i], c.text.x, c.text.y - c.text.size);
      for (const TextKeepBand& band : bands_) {
        if (band.drawn_by != *node + 1 || !textKeepBandHolds(band, start.x, start.y)) continue;
        std::vector<RowKey>& held = band.rank == 0 ? held_by_carets_ : held_by_selections_;
        if (std::find(held.begin(), held.end(), key) == held.end()) held.push_back(key);
      }
      Row& r = rows_[key];
      r.bytes += c.text.text.size();
      r.first = std::min(r.first, i);
      r.top = std::min(r.top, startTop(transforms[i], c.text));
      ++r.count;
      r.kept += cut_[i].text.text.empty() ? 0 : 1;
    }
    out.left_out = uncut_bytes > kDisplayListTextBytes;
    std::size_t drawn = 0;
    for (const auto& [key, r] : rows_) {
      if (r.kept != 0 && r.kept != r.count) return fail("the line of text " + at(r.first) + " is drawn in part");
      drawn += r.kept != 0 ? r.bytes : 0;
    }
    if (drawn > kDisplayListTextBytes) return fail("past the room");
    if (!roomFilledFromTheTop(drawn) || !editedLinesDrawn(v, out.carets)) return fail(fault_);
    return out;
  }

 private:
  Checked fail(std::string why) { return {why}; }
  static std::string at(std::size_t i) { return "at " + std::to_string(i); }
  bool fault(std::string why) {
    fault_ = std::move(why);
    return false;
  }

  // The node whose text the text at `i` shows (its characters lie in the
  // node's text), which the walk must have noted as the node drawing it; an
  // ellipsis, in no node's text, is the node's the walk noted. None, with
  // the fault, when the two differ.
  std::optional<std::size_t> nodeOf(const View& v, std::size_t i) {
    const std::string_view shown = uncut_[i].text.text;
    const std::uint32_t noted = i < drawn_by_.size() ? drawn_by_[i] : 0;
    for (std::size_t n = 0; n < v.tree.size(); ++n) {
      if (!within(v.tree[n].node.text, shown)) continue;
      if (noted == n + 1) return n;
      fault_ = "text " + at(i) + " of node " + std::to_string(n) + " is noted as drawn by " + std::to_string(noted);
      return std::nullopt;
    }
    if (noted != 0) return noted - 1;
    fault_ = "text " + at(i) + " is noted as drawn by no node";
    return std::nullopt;
  }

  void gatherFullTexts() {
    const std::vector<Affine> transforms = transformsOf(full_);
    for (std::size_t i = 0; i < full_.size(); ++i) {
      const CanvasCommand& c = full_[i];
      if (c.kind != CanvasCommandKind::draw_text || c.text.text.empty()) continue;
      const bool again = std::any_of(texts_.begin(), texts_.end(), [&](const FullText& f) {
        return f.run().text.data() == c.text.text.data() && f.run().text.size() == c.text.text.size() &&
               f.run().x == c.text.x && f.run().y == c.text.y;
      });
      if (again) continue;
      FullText& text = texts_.emplace_back();
      text.command = &c;
      text.transform = transforms[i];
    }
  }

  // The full text and line a drawn text shows; none, with the fault, when
  // the full form draws no such line there. A shortened line's ellipsis
  // stands alone.
  std::optional<UnitKey> lineOf(std::size_t i, const Affine& transform) {
    const TextRun& p = uncut_[i].text;
    const bool held = std::any_of(texts_.begin(), texts_.end(), [&](const FullText& f) {
      return within(f.run().text, p.text);
    });
    if (p.text == kTextEllipsis && !held) return UnitKey{SIZE_MAX, i};
    for (std::size_t t = 0; t < texts_.size(); ++t) {
      FullText& f = texts_[t];
      if (!within(f.run().text, p.text) || !nearlyEqual(f.transform, transform)) continue;
      if (f.run().font_id != p.font_id || f.run().size != p.size) continue;
      const auto offset = static_cast<std::uint64_t>(p.text.data() - f.run().text.data());
      if (offset == 0 && p.text.size() == f.run().text.size() && p.y == f.run().y && p.x == f.run().x) {
        f.walkTo(INFINITY);
        return UnitKey{t, f.lines.size() == 1 ? 0 : kWholeRun};
      }
      const float slack = 0.01f * std::max(1.0f, std::fabs(p.y));
      f.walkTo(p.y + slack);
      for (std::size_t k = 0; k < f.lines.size(); ++k) {
        const FullLine& line = f.lines[k];
        if (std::fabs(line.baseline - p.y) > slack) continue;
        if (offset < line.start || offset + p.text.size() > line.end) continue;
        if (p.x < line.x - 1 || p.x > line.x + line.width + 1) continue;
        return UnitKey{t, k};
      }
    }
    fault_ = "text " + at(i) + " \"" + std::string(p.text.substr(0, 24)) + "\" is no line the full form draws there";
    return std::nullopt;
  }

  // The first row left out, taken from the top as the room is filled, does
  // not fit in what is left of it.
  bool roomFilledFromTheTop(std::size_t drawn) {
    const Row* first_out = nullptr;
    for (const auto& [key, r] : rows_) {
      if (r.kept != 0) continue;
      if (first_out == nullptr || std::tie(r.top, r.first) < std::tie(first_out->top, first_out->first)) {
        first_out = &r;
      }
    }
    if (first_out == nullptr || drawn + first_out->bytes > kDisplayListTextBytes) return true;
    return fault("the room holds " + std::to_string(kDisplayListTextBytes - drawn) +
                 " bytes more, and the first line left out, " + at(first_out->first) + ", takes " +
                 std::to_string(first_out->bytes));
  }

  // The rows drawing the lines `lines`, each once.
  std::vector<RowKey> rowsOf(const std::vector<UnitKey>& lines) {
    std::vector<RowKey> out;
    for (const UnitKey& line : lines) {
      const auto found = rows_of_.find(line);
      if (found == rows_of_.end()) continue;
      for (const RowKey& row : found->second) {
        if (std::find(out.begin(), out.end(), row) == out.end()) out.push_back(row);
      }
    }
    return out;
  }

  // The lines of the caret and the selection of each text being edited,
  // where they lie on the surface: each cut by lines, and drawn when they
  // fit in the room with the lines the bands of their rank and those before
  // hold.
  bool editedLinesDrawn(const View& v, std::size_t& carets) {
    std::vector<UnitKey> caret_lines;
    std::vector<UnitKey> selected_lines;
    for (const WidgetLayoutNode& n : v.tree) {
      const WidgetNode& node = n.node;
      if (!node.selection_range.set || !editsText(node.kind) || node.text.empty()) continue;
      const std::uint64_t caret = textCharacterStart(node.text, node.selection_range.value.end);
      const std::uint64_t anchor = textCharacterStart(node.text, node.selection_range.value.start);
      const std::uint64_t low = std::min(caret, anchor);
      const std::uint64_t high = std::max(caret, anchor);
      if (!node.spans.empty()) {
        richLines(node.text, caret, low, high, caret_lines, selected_lines);
        continue;
      }
      for (std::size_t t = 0; t < texts_.size(); ++t) {
        if (texts_[t].run().text.data() != node.text.data()) continue;
        if (rows_of_.contains({t, kWholeRun})) {
          return fault("the edited text " + std::to_string(node.widget_id) + " is drawn whole");
        }
        const std::size_t line = texts_[t].lineOf(caret);
        if (onSurface(t, line)) caret_lines.push_back({t, line});
        for (std::size_t k = texts_[t].lineOf(low); k <= texts_[t].lineOf(high); ++k) {
          if (onSurface(t, k)) selected_lines.push_back({t, k});
        }
      }
    }
    const std::vector<RowKey> caret_rows = rowsOf(caret_lines);
    std::vector<UnitKey> both = caret_lines;
    both.insert(both.end(), selected_lines.begin(), selected_lines.end());
    const std::vector<RowKey> edited_rows = rowsOf(both);
    // The bytes of the rows `rows` and those the bands of `ranks` hold,
    // each once.
    const auto bytes = [&](std::vector<RowKey> rows, int ranks) {
      for (int rank = 0; rank < ranks; ++rank) {
        for (const RowKey& r : rank == 0 ? held_by_carets_ : held_by_selections_) {
          if (std::find(rows.begin(), rows.end(), r) == rows.end()) rows.push_back(r);
        }
      }
      std::size_t total = 0;
      for (const RowKey& r : rows) total += rows_[r].bytes;
      return total;
    };
    const auto drawnAll = [&](const std::vector<RowKey>& rows, const char* what) {
      for (const RowKey& r : rows) {
        if (rows_[r].kept == 0) return fault(std::string(what) + " line, " + at(rows_[r].first) + ", is left out");
      }
      return true;
    };
    carets += caret_rows.size();
    if (bytes(caret_rows, 1) <= kDisplayListTextBytes && !drawnAll(caret_rows, "a caret's")) return false;
    if (bytes(edited_rows, 2) <= kDisplayListTextBytes && !drawnAll(edited_rows, "a selected")) return false;
    return true;
  }

  // Whether line `k` of full text `t` lies on the surface: its box, a line
  // height high, through the transform it is drawn under.
  bool onSurface(std::size_t t, std::size_t k) {
    FullText& f = texts_[t];
    while (f.lines.size() <= k && f.more()) {
    }
    if (k >= f.lines.size()) return false;
    const FullLine& line = f.lines[k];
    const float size = f.run().size;
    const Rect box =
        transformedBox(f.transform, {line.x, line.baseline - size, std::min(line.width, 1e6f), 1.25f * size});
    const Rect on = intersectRects(box, surface_);
    return on.width > 0 && on.height > 0;
  }

  // A text in rich spans: its fragments are full texts of their own, and
  // an offset lies on the line of the last fragment starting at or before
  // it (the first when none does).
  void richLines(std::string_view whole, std::uint64_t caret, std::uint64_t low, std::uint64_t high,
                 std::vector<UnitKey>& caret_lines, std::vector<UnitKey>& selected_lines) {
    std::vector<std::size_t> fragments;
    for (std::size_t t = 0; t < texts_.size(); ++t) {
      if (within(whole, texts_[t].run().text)) fragments.push_back(t);
    }
    if (fragments.empty()) return;
    const auto baselineOf = [&](std::uint64_t at) {
      float baseline = texts_[fragments.front()].run().y;
      for (const std::size_t t : fragments) {
        if (static_cast<std::uint64_t>(texts_[t].run().text.data() - whole.data()) <= at) {
          baseline = texts_[t].run().y;
        }
      }
      return baseline;
    };
    const float on = baselineOf(caret);
    const float from = baselineOf(low);
    const float to = baselineOf(high);
    for (const std::size_t t : fragments) {
      const float y = texts_[t].run().y;
      if (!onSurface(t, 0)) continue;
      if (y == on) caret_lines.push_back({t, 0});
      if (y >= from && y <= to) selected_lines.push_back({t, 0});
    }
  }

  std::span<const CanvasCommand> full_;
  std::span<const CanvasCommand> uncut_;
  std::span<const CanvasCommand> cut_;
  std::span<const std::uint32_t> drawn_by_;
  std::vector<FullText> texts_;
  std::map<RowKey, Row> rows_;
  std::map<UnitKey, std::vector<RowKey>> rows_of_;
  std::string fault_;
  Rect surface_{};
  std::span<const TextKeepBand> bands_;
  std::vector<RowKey> held_by_carets_;
  std::vector<RowKey> held_by_selections_;
};

// The views are cut into shards of kShardViews, run as tests of their own;
// view k is generated from seed 105,000 + k whatever shard runs it.
constexpr int kShards = 10;
constexpr int kShardViews = 500;

class TextRoomCut : public testing::TestWithParam<int> {};

TEST_P(TextRoomCut, RandomViewsLeavingTextOutKeepTheEditedLinesAndFillTheRoom) {
  MeasuredTheme measured;
  const WidgetRenderTheme& theme = measured.theme;
  std::size_t drawn_views = 0;
  std::size_t leaving_out = 0;
  std::size_t carets = 0;
  std::size_t failed = 0;
  std::vector<TextTop> tops(kDisplayListCommandCapacity);
  std::vector<TextKeepBand> bands(2 * kWidgetNodeCapacity);
  std::vector<std::uint32_t> drawn_by(kDisplayListCommandCapacity);
  const int first = GetParam() * kShardViews;
  for (int round = first; round < first + kShardViews; ++round) {
    Generator g{std::mt19937(105'000 + static_cast<std::uint32_t>(round))};
    const View v = generateView(g);
    const WidgetTextDrawForm form{.reduced = true, .every_run = true, .surface = v.surface, .drawn_by = drawn_by};
    const auto uncut = drawnList(v, theme, form);
    const auto full = drawnList(v, theme, {});
    // A tree the platform would refuse (too many commands) is not a view.
    if (!uncut || !full) continue;
    ++drawn_views;
    std::vector<CanvasCommand> cut(uncut->commands().begin(), uncut->commands().end());
    const std::size_t band_count =
        editedTextBands(v.tree, theme, v.state, v.focused, v.surface.y + v.surface.height, bands);
    const std::span<const TextKeepBand> edited = std::span(bands).first(band_count);
    const std::span<const std::uint32_t> by = std::span(drawn_by).first(cut.size());
    cutTextsToRoom(cut, kDisplayListTextBytes, tops, edited, by);
    const Checked checked = ViewCheck(full->commands(), uncut->commands(), cut, by).run(v, edited);
    leaving_out += checked.left_out ? 1 : 0;
    carets += checked.carets;
    if (!checked.fault.empty()) {
      ++failed;
      if (failed <= 10) ADD_FAILURE() << "view " << round << ": " << checked.fault;
    }
  }
  EXPECT_EQ(failed, 0u) << "views failing the rule, of " << drawn_views;
  EXPECT_GT(drawn_views, kShardViews * 9 / 10);
  EXPECT_GT(leaving_out, drawn_views * 2 / 5) << "views leaving text out";
  EXPECT_GT(carets, static_cast<std::size_t>(kShardViews)) << "carets' lines seen";
}

INSTANTIATE_TEST_SUITE_P(Shards, TextRoomCut, testing::Range(0, kShards));

}  // namespace
}  // namespace teskar
