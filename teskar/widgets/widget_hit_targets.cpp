/*
 * Resolves a pointer hit to the node that takes the hover, and a focused widget id plus a
 * direction to the next focus target. Both work on the flat node array of a layout tree: hover
 * climbs parent links from the hit node, while focus scans indices and asks
 * focusTargetFromLayoutNode whether a node qualifies. focusTarget first turns the id into an
 * index, then either scans in tree order with wrap-around or scores candidates by their frames. No
 * state is kept between calls, so results depend on the arguments alone.
 */
#include "teskar/widgets/widget_hit_targets.hpp"

#include <cmath>

#include "teskar/widgets/model/widget_kinds.hpp"
#include "teskar/widgets/widget_targets.hpp"

namespace teskar {

namespace {

// Multiplies the distance along the move and the gap between the spans across it, while the centre
// offset across the move counts once. One unit nearer along the move therefore outweighs up to
// 4096 units of sideways offset.
constexpr float kCrossAxisWeight = 4096;

// The search starts at the parent, so node i itself is not returned even when it has the kind.
std::optional<std::size_t> nearestAncestorOfKind(WidgetLayoutTree tree, std::size_t i, WidgetKind kind) {
  for (auto a = widgetParentIndex(tree, i); a; a = widgetParentIndex(tree, *a)) {
    if (tree[*a].node.kind == kind) return a;
  }
  return std::nullopt;
}

std::optional<std::size_t> nodeWithId(WidgetLayoutTree tree, std::optional<std::uint64_t> id) {
  // Nodes without an identity carry id 0, so looking up 0 would match the first of them instead of
  // meaning no focus.
  if (!id || *id == 0) return std::nullopt;
  for (std::size_t i = 0; i < tree.size(); ++i) {
    if (tree[i].node.widget_id == *id) return i;
  }
  return std::nullopt;
}

// The range is half open, and an empty one gives nothing. nextTarget relies on that when the
// current node is the last and begin equals the tree size.
std::optional<WidgetFocusTarget> firstTargetIn(WidgetLayoutTree tree, Rect view, std::size_t begin, std::size_t end) {
  for (std::size_t i = begin; i < end; ++i) {
    if (auto target = focusTargetFromLayoutNode(tree, view, i)) return target;
  }
  return std::nullopt;
}

// Nodes [begin, end) from the last down.
std::optional<WidgetFocusTarget> lastTargetIn(WidgetLayoutTree tree, Rect view, std::size_t begin, std::size_t end) {
  // The index is unsigned, so the loop counts from end and reads i - 1; a test for i >= 0 would
  // not end.
  for (std::size_t i = end; i > begin; --i) {
    if (auto target = focusTargetFromLayoutNode(tree, view, i - 1)) return target;
  }
  return std::nullopt;
}

// Looks after the current node first, then wraps to the nodes before it. The current node is in
// neither range, so a lone focusable widget yields nothing rather than itself.
std::optional<WidgetFocusTarget> nextTarget(WidgetLayoutTree tree, Rect view, std::optional<std::size_t> current) {
  if (!current) return firstTargetIn(tree, view, 0, tree.size());
  if (auto after = firstTargetIn(tree, view, *current + 1, tree.size())) return after;
  return firstTargetIn(tree, view, 0, *current);
}

std::optional<WidgetFocusTarget> previousTarget(WidgetLayoutTree tree, Rect view, std::optional<std::size_t> current) {
  if (!current) return lastTargetIn(tree, view, 0, tree.size());
  if (auto before = lastTargetIn(tree, view, 0, *current)) return before;
  return lastTargetIn(tree, view, *current + 1, tree.size());
}

// A range on one axis. spanGap and beyondCentre take low as the smaller end.
struct Span {
  float low = 0;
  float high = 0;
};

float centre(Span s) { return (s.low + s.high) / 2; }

// Distance between two spans on one axis; 0 when they overlap.
float spanGap(Span a, Span b) {
  if (b.low > a.high) return b.low - a.high;
  if (a.low > b.high) return a.low - b.high;
  return 0;
}

struct Extents {
  Span x;
  Span y;
};

Extents extentsOf(const Rect& frame) {
  const Rect r = standardizedRect(frame);
  return {{r.x, r.x + r.width}, {r.y, r.y + r.height}};
}

bool horizontal(FocusDirection direction) {
  return direction == FocusDirection::left || direction == FocusDirection::right;
}

// Compares the candidate's near edge with the current centre, not the current edge, so a candidate
// that partly overlaps the current node can still qualify. A NaN edge fails the comparison and
// rules the candidate out.
bool beyondCentre(const Extents& current, const Extents& candidate, FocusDirection direction) {
  switch (direction) {
    case FocusDirection::left:
      return candidate.x.high <= centre(current.x);
    case FocusDirection::right:
      return candidate.x.low >= centre(current.x);
    case FocusDirection::up:
      return candidate.y.high <= centre(current.y);
    case FocusDirection::down:
      return candidate.y.low >= centre(current.y);
    default:
      return false;
  }
}

// Distance along the move, weighted far above the offset across it.
float directionalScore(const Extents& current, const Extents& candidate, FocusDirection direction) {
  // Moving right from centre (20, 50) to centre (120, 10), both 20 high, gives dx 100, dy 40 and a
  // vertical gap of 20, so the score is 40 + 4096 * 120 = 491560. The lowest score wins.
  const float dx = std::fabs(centre(candidate.x) - centre(current.x));
  const float dy = std::fabs(centre(candidate.y) - centre(current.y));
  if (horizontal(direction)) return dy + kCrossAxisWeight * (dx + spanGap(current.y, candidate.y));
  return dx + kCrossAxisWeight * (dy + spanGap(current.x, candidate.x));
}

std::optional<WidgetFocusTarget> directionalTarget(WidgetLayoutTree tree, Rect view, std::optional<std::size_t> current,
                                                   FocusDirection direction) {
  if (!current) return std::nullopt;
  // The starting node must itself be a focus target, because its frame is the origin for every
  // comparison below.
  const auto from = focusTargetFromLayoutNode(tree, view, *current);
  if (!from) return std::nullopt;
  const Extents here = extentsOf(from->frame);
  std::optional<WidgetFocusTarget> best;
  float best_score = 0;
  for (std::size_t i = 0; i < tree.size(); ++i) {
    if (i == *current) continue;
    const auto candidate = focusTargetFromLayoutNode(tree, view, i);
    if (!candidate) continue;
    const Extents there = extentsOf(candidate->frame);
    if (!beyondCentre(here, there, direction)) continue;
    const float score = directionalScore(here, there, direction);
    // The strict comparison leaves a tie with the lower index.
    if (!best || score < best_score) {
      // A NaN score already loses to an existing best. As the first candidate it must be refused,
      // or best_score would become NaN and no later score could compare below it.
      if (!best && std::isnan(score)) continue;
      best = candidate;
      best_score = score;
    }
  }
  return best;
}

}  // namespace

bool widgetHasPointerTargetFlag(const WidgetNode& node) {
  return node.pointer_target != 0 || node.actions.press != 0 || node.actions.toggle != 0;
}

bool widgetTakesHover(const WidgetNode& node) {
  return node.widget_id != 0 && node.disabled == 0 && (widgetHasPointerTargetFlag(node) || isHoverableKind(node.kind));
}

WidgetHit widgetHitRecord(WidgetLayoutTree tree, std::size_t i) {
  const WidgetLayoutNode& layout = tree[i];
  return WidgetHit{.widget_id = layout.node.widget_id,
                   .depth = layout.depth,
                   .node_index = i,
                   .frame = layout.frame,
                   .kind = static_cast<std::uint8_t>(layout.node.kind),
                   .state = widgetStateBytes(layout.node),
                   .role = layout.node.role_override,
                   .present = 1};
}

WidgetHit hoverTargetForHit(WidgetLayoutTree tree, const WidgetHit& hit) {
  // The index comes from the record, so it is checked against this tree before any node is read.
  if (hit.present == 0 || hit.node_index >= tree.size()) return {};
  const auto hit_index = static_cast<std::size_t>(hit.node_index);
  const WidgetNode& hit_node = tree[hit_index].node;
  // An enabled link keeps the hover even inside a button. A disabled one goes through the climb
  // like other nodes.
  if (hit_node.role_override == static_cast<std::uint8_t>(SemanticRole::link) && hit_node.disabled == 0) return hit;
  std::size_t chosen = hit_index;
  for (std::optional<std::size_t> i = hit_index; i; i = widgetParentIndex(tree, *i)) {
    if (widgetTakesHover(tree[*i].node)) {
      chosen = *i;
      break;
    }
  }
  // This also applies when the climb found nothing and chosen is still the hit cell. A cell
  // without a row above it keeps the hover.
  if (tree[chosen].node.kind == WidgetKind::data_cell) {
    chosen = nearestAncestorOfKind(tree, chosen, WidgetKind::data_row).value_or(chosen);
  }
  return chosen == hit_index ? hit : widgetHitRecord(tree, chosen);
}

std::optional<WidgetFocusTarget> focusTarget(WidgetLayoutTree tree, Rect view, std::optional<std::uint64_t> current_id,
                                             FocusDirection direction) {
  if (tree.empty()) return std::nullopt;
  // For an unknown id, next starts at the first node and previous at the last, while the
  // directional moves give nothing.
  const std::optional<std::size_t> current = nodeWithId(tree, current_id);
  switch (direction) {
    case FocusDirection::next:
      return nextTarget(tree, view, current);
    case FocusDirection::previous:
      return previousTarget(tree, view, current);
    // Values outside the enumeration land here too and find no target, since beyondCentre rejects
    // them.
    default:
      return directionalTarget(tree, view, current, direction);
  }
}

}  // namespace teskar
