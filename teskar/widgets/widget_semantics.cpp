/*
 * Turns a laid-out widget tree into a flat list of records by one walk over its nodes, in which
 * parents come before their children. Hidden subtrees and concealed accordion content are skipped,
 * and a node without an id or a role gets no record while its children are still visited. Grid,
 * table and list positions need child counts, which the templates take from a `Counts` object: one
 * kind rescans the tree for each question, the other gathers its answers beforehand. Scroll state
 * is worked out before the numeric value and the actions, because both depend on it.
 */
#include "teskar/widgets/widget_semantics.hpp"

#include <algorithm>
#include <array>

#include "teskar/text/text_utf8.hpp"
#include "teskar/widgets/model/chart_series.hpp"
#include "teskar/widgets/model/widget_kinds.hpp"
#include "teskar/widgets/model/widget_render_theme.hpp"
#include "teskar/widgets/widget_metrics.hpp"
#include "teskar/widgets/widget_targets.hpp"

namespace teskar {

namespace {

using R = SemanticRole;

// Indexed by the numeric value of SemanticRole, for lookups in both directions, so the order must
// follow the enum. A missing entry would still compile and leave an empty name at the end.
constexpr std::array<std::string_view, kSemanticRoleCount> kRoleNames = {
    "none",  "group",    "text",     "link",     "image",    "button",   "textbox", "tooltip",  "dialog",
    "menu",  "menuitem", "list",     "listitem", "row",      "grid",     "gridcell", "tab",     "checkbox",
    "radio", "switch",   "slider",   "progressbar", "chart", "tree",     "treeitem", "separator",
};

// Role of each kind, in kind order.
constexpr std::array<SemanticRole, kWidgetKindCount> kKindRoles = {
    R::group,  R::group,  R::group,    R::group,    R::grid,     R::grid,     R::group,    R::list,     R::group,
    R::group,  R::group,  R::group,    R::group,    R::group,    R::group,    R::group,    R::group,    R::group,
    R::group,  R::dialog, R::dialog,   R::dialog,   R::group,    R::dialog,   R::menu,     R::menu,     R::text,
    R::image,  R::image,  R::image,    R::text,     R::button,   R::button,   R::button,   R::button,   R::textbox,
    R::textbox, R::textbox, R::textbox, R::textbox, R::tooltip,  R::menuitem, R::listitem, R::row,      R::gridcell,
    R::text,   R::tab,    R::checkbox, R::radio,    R::switch_,  R::button,   R::slider,   R::progressbar,
    R::none,   R::none,   R::progressbar, R::chart, R::group,    R::separator, R::tree,    R::group,
};
// These checks pin a few positions in the table. An entry inserted or dropped before one of them
// shifts the rest and stops the build, unless the neighbouring role happens to be the same.
static_assert(kKindRoles[static_cast<std::size_t>(WidgetKind::data_cell)] == R::gridcell);
static_assert(kKindRoles[static_cast<std::size_t>(WidgetKind::selectable_button)] == R::button);
static_assert(kKindRoles[static_cast<std::size_t>(WidgetKind::split_divider)] == R::separator);
static_assert(kKindRoles[static_cast<std::size_t>(WidgetKind::tree)] == R::tree);
static_assert(kKindRoles[static_cast<std::size_t>(WidgetKind::input_group)] == R::group);

constexpr std::size_t kNodeLimit = kWidgetNodeCapacity;
// The largest value a 32-bit unsigned integer holds; set positions are capped here before they are
// narrowed.
constexpr std::uint64_t kSetCountLimit = 4294967295u;

bool isKind(const WidgetNode& node, WidgetKind kind) { return node.kind == kind; }

bool isTable(const WidgetNode& node) {
  return node.kind == WidgetKind::table || node.kind == WidgetKind::data_grid;
}

// A grid used only for layout reports no rows or columns. It has to ask for the grid role through
// its override, whatever role its kind would give it.
bool isRoleGrid(const WidgetNode& node) {
  return node.kind == WidgetKind::grid && node.role_override == static_cast<std::uint8_t>(SemanticRole::grid);
}

// Gates widgetScrollSemantics: a kind that answers false here gets no scroll fraction and no
// focus, increment or decrement action from scrolling.
bool scrollsVertically(const WidgetNode& node) {
  switch (node.kind) {
    case WidgetKind::scroll_view:
      return true;
    case WidgetKind::grid:
    case WidgetKind::table:
    case WidgetKind::data_grid:
    case WidgetKind::list:
      return node.virtualised != 0;
    default:
      return false;
  }
}

template <class T>
OptionalValue<T> some(T value) {
  return {value, true};
}

// The child counts grid, table and list positions read, by rescanning the
// tree for every question.
struct RescanCounts {
  // For the arguments the `Counts` templates pass, each method must answer as its PassCounts
  // namesake does; otherwise large and small trees would report different positions.
  WidgetLayoutTree tree;

  // Children come after their parent, so the scan starts just behind it. It runs to the end of the
  // tree, as deeper descendants may lie between two children. A node without a parent never
  // matches, since an empty optional equals no index.
  std::uint64_t children(std::size_t parent) const {
    std::uint64_t n = 0;
    for (std::size_t j = parent + 1; j < tree.size(); ++j) n += widgetParentIndex(tree, j) == parent ? 1 : 0;
    return n;
  }
  std::uint64_t kindChildren(std::size_t parent, WidgetKind kind) const {
    std::uint64_t n = 0;
    for (std::size_t j = parent + 1; j < tree.size(); ++j) {
      n += widgetParentIndex(tree, j) == parent && isKind(tree[j].node, kind) ? 1 : 0;
    }
    return n;
  }
  std::uint64_t ordinal(std::size_t node) const {
    // The node must have a parent, because the result is dereferenced without a check.
    // gridPosition returns early for a node without one before it asks for an ordinal.
    const auto parent = widgetParentIndex(tree, node);
    std::uint64_t n = 0;
    for (std::size_t j = *parent + 1; j < node; ++j) n += widgetParentIndex(tree, j) == parent ? 1 : 0;
    return n;
  }
  std::uint64_t kindOrdinal(std::size_t node) const {
    // The node is looked up under its own parent and kind, so the lookup finds it and the 0 is not
    // used. The parent must exist here too.
    return directChildOrdinalByKind(tree, *widgetParentIndex(tree, node), node, tree[node].node.kind).value_or(0);
  }
  std::uint64_t maxRowCells(std::size_t table) const {
    std::uint64_t most = 0;
    for (std::size_t j = table + 1; j < tree.size(); ++j) {
      if (widgetParentIndex(tree, j) == table && isKind(tree[j].node, WidgetKind::data_row)) {
        // Each row starts another scan of the tree, so the cost grows with rows times nodes. Rows
        // of 3 and 5 cells give 5.
        most = std::max(most, dataRowColumnCount(tree, j));
      }
    }
    return most;
  }
};

// The same counts gathered in one pass over at most 1024 nodes.
struct PassCounts {
  // The arrays start uninitialised and are indexed by node, or by parent for the tallies. Call
  // `fill` before any query; afterwards only entries below the tree's size hold values.
  std::uint32_t child_count[kNodeLimit];
  std::uint32_t child_ordinal[kNodeLimit];
  std::uint32_t kind_ordinal[kNodeLimit];  // list_item, data_row and data_cell children only
  std::uint32_t list_items[kNodeLimit];
  std::uint32_t data_rows[kNodeLimit];
  std::uint32_t data_cells[kNodeLimit];
  std::uint32_t max_row_cells[kNodeLimit];

  // Picks the tally, indexed by parent, that a child of this kind adds to. For other kinds there
  // is none, and their `kind_ordinal` stays 0.
  std::uint32_t* kindCounter(WidgetKind kind) {
    switch (kind) {
      case WidgetKind::list_item:
        return list_items;
      case WidgetKind::data_row:
        return data_rows;
      case WidgetKind::data_cell:
        return data_cells;
      default:
        return nullptr;
    }
  }

  // Example: a table at 0, its row at 1 and two cells at 2 and 3. The first loop gives
  // data_rows[0] = 1, data_cells[1] = 2 and cell ordinals 0 and 1; the second lifts
  // max_row_cells[0] to 2.
  void fill(WidgetLayoutTree tree) {
    // Keeps the writes inside the arrays. Nodes past the limit would go uncounted, which is why
    // collectSemantics sends larger trees to RescanCounts.
    const std::size_t n = std::min(tree.size(), kNodeLimit);
    std::fill_n(child_count, n, 0u);
    std::fill_n(list_items, n, 0u);
    std::fill_n(data_rows, n, 0u);
    std::fill_n(data_cells, n, 0u);
    std::fill_n(max_row_cells, n, 0u);
    for (std::size_t i = 0; i < n; ++i) {
      child_ordinal[i] = 0;
      kind_ordinal[i] = 0;
      const auto parent = widgetParentIndex(tree, i);
      if (!parent) continue;
      // The count before the increment is the number of earlier siblings, which is the 0-based
      // ordinal. This relies on siblings being visited in tree order.
      child_ordinal[i] = child_count[*parent]++;
      if (std::uint32_t* counter = kindCounter(tree[i].node.kind)) kind_ordinal[i] = counter[*parent]++;
    }
    // Needs its own loop: a row's cells come after the row, so its cell count is complete only
    // once the first loop has ended.
    for (std::size_t i = 0; i < n; ++i) {
      const auto parent = widgetParentIndex(tree, i);
      if (parent && isKind(tree[i].node, WidgetKind::data_row)) {
        max_row_cells[*parent] = std::max(max_row_cells[*parent], data_cells[i]);
      }
    }
  }

  std::uint64_t children(std::size_t parent) const { return child_count[parent]; }
  // Ask only for list_item, data_row or data_cell. The default branch answers with the cell tally,
  // so another kind needs its own array and case first.
  std::uint64_t kindChildren(std::size_t parent, WidgetKind kind) const {
    switch (kind) {
      case WidgetKind::list_item:
        return list_items[parent];
      case WidgetKind::data_row:
        return data_rows[parent];
      default:
        return data_cells[parent];
    }
  }
  std::uint64_t ordinal(std::size_t node) const { return child_ordinal[node]; }
  std::uint64_t kindOrdinal(std::size_t node) const { return kind_ordinal[node]; }
  std::uint64_t maxRowCells(std::size_t table) const { return max_row_cells[table]; }
};

// The explicit count lets a table that holds only some of its rows report the full number: with a
// count of 5000 and 20 row children the answer is 5000.
template <class Counts>
std::uint64_t tableRowCount(WidgetLayoutTree tree, std::size_t table, const Counts& counts) {
  const WidgetNode& node = tree[table].node;
  return node.count.set ? node.count.value : counts.kindChildren(table, WidgetKind::data_row);
}

// Row and column counts of a role-grid grid.
template <class Counts>
void roleGridCounts(WidgetLayoutTree tree, std::size_t grid, const Counts& counts, WidgetGridPosition& out,
                    std::uint64_t& columns) {
  const WidgetNode& node = tree[grid].node;
  const std::uint64_t n = counts.children(grid);
  columns = widgetGridColumns(node, n);
  // Rounds up so that a partly filled last row counts: 7 children in 3 columns give (7 + 2) / 3 =
  // 3 rows. The test for 0 columns avoids a division by zero.
  const std::uint64_t rows = columns == 0 ? 0 : (n + columns - 1) / columns;
  // On such a grid `count` stands for rows, not cells, and replaces the computed number without
  // changing the columns.
  out.row_count = some<std::uint64_t>(node.count.set ? node.count.value : rows);
  out.column_count = some(columns);
}

// `parent` is node i's parent.
template <class Counts>
WidgetGridPosition gridPosition(WidgetLayoutTree tree, std::size_t i, std::optional<std::size_t> parent,
                                const Counts& counts) {
  // The order of the cases decides what a nested container reports. A grid or table describes its
  // own counts and returns, so one placed directly in a role grid gets no row or column index of
  // its own.
  WidgetGridPosition out;
  const WidgetNode& node = tree[i].node;
  std::uint64_t columns = 0;
  if (isRoleGrid(node)) {
    roleGridCounts(tree, i, counts, out, columns);
    return out;
  }
  if (isTable(node)) {
    out.row_count = some(tableRowCount(tree, i, counts));
    out.column_count = some(counts.maxRowCells(i));
    return out;
  }
  if (!parent) return out;
  const WidgetNode& parent_node = tree[*parent].node;
  if (isRoleGrid(parent_node)) {
    roleGridCounts(tree, *parent, counts, out, columns);
    // The node is itself a counted child, so the child count behind `columns` is at least 1. With
    // 3 columns, index 7 lands in row 2, column 1. An explicit index lets a grid showing a later
    // slice of its cells number them correctly.
    const std::uint64_t index = node.index.set ? node.index.value : counts.ordinal(i);
    out.row_index = some(index / columns);
    out.column_index = some(index % columns);
    return out;
  }
  if (isKind(node, WidgetKind::data_row) && isTable(parent_node)) {
    out.row_index = some<std::uint64_t>(node.index.set ? node.index.value : counts.kindOrdinal(i));
    out.row_count = some(tableRowCount(tree, *parent, counts));
    // A row reports its own number of cells, while the table reports that of its widest row, so
    // the two can differ.
    out.column_count = some(counts.kindChildren(i, WidgetKind::data_cell));
    return out;
  }
  if (!isKind(node, WidgetKind::data_cell) || !isKind(parent_node, WidgetKind::data_row)) return out;
  // A cell's position depends on its grandparent: a data_row outside a table gives its cells no
  // position at all.
  const auto table = widgetParentIndex(tree, *parent);
  if (table && isTable(tree[*table].node)) {
    out.row_index = some<std::uint64_t>(parent_node.index.set ? parent_node.index.value : counts.kindOrdinal(*parent));
    // Unlike the row, the column is taken by counting cells; an explicit index on the cell itself
    // is not consulted.
    out.column_index = some(counts.kindOrdinal(i));
    out.row_count = some(tableRowCount(tree, *table, counts));
    out.column_count = some(counts.kindChildren(*parent, WidgetKind::data_cell));
  }
  return out;
}

template <class Counts>
OptionalValue<SetPosition> positionInSet(WidgetLayoutTree tree, std::size_t i, std::optional<std::size_t> parent,
                                         const Counts& counts) {
  if (!parent || !isKind(tree[*parent].node, WidgetKind::list)) return {};
  const WidgetNode& node = tree[i].node;
  // An explicit position needs both index and count, and then holds for a child of any kind. With
  // only one of them set, a list_item falls back to both counted values and other kinds get no
  // position.
  if (node.index.set && node.count.set) return some(SetPosition{node.index.value, node.count.value});
  if (!isKind(node, WidgetKind::list_item)) return {};
  // Caps at the limit, since a plain cast would wrap large counts round to small ones. The third
  // of five items becomes {2, 5}.
  const auto saturated = [](std::uint64_t v) { return static_cast<std::uint32_t>(std::min(v, kSetCountLimit)); };
  return some(SetPosition{saturated(counts.kindOrdinal(i)),
                          saturated(counts.kindChildren(*parent, WidgetKind::list_item))});
}

OptionalValue<ByteRange> textRange(const OptionalValue<ByteRange>& range, std::string_view text) {
  if (!range.set) return {};
  const std::uint64_t a = textCharacterStart(text, range.value.start);
  const std::uint64_t b = textCharacterStart(text, range.value.end);
  // A selection made backwards has its end before its start. If the two character starts come out
  // as 5 and 2, the record holds 2 to 5.
  return some(ByteRange{std::min(a, b), std::max(a, b)});
}

// Kinds whose numeric value is 1 or 0 according to `isOn`, unless the node sets a number itself.
bool booleanValued(WidgetKind kind) {
  switch (kind) {
    case WidgetKind::accordion:
    case WidgetKind::toggle_button:
    case WidgetKind::menu_item:
    case WidgetKind::list_item:
    case WidgetKind::data_cell:
    case WidgetKind::segmented_item:
    case WidgetKind::checkbox:
    case WidgetKind::radio:
    case WidgetKind::toggle:
    case WidgetKind::selectable_button:
      return true;
    default:
      return false;
  }
}

// Either source is enough: a value of 0.5 counts as on even when `selected` is 0, and 0.49 does
// not.
bool isOn(const WidgetNode& node) { return node.selected != 0 || node.value >= 0.5f; }

// The first source that applies wins. A scrollable container reports its scroll fraction even if
// the node sets `numeric_value`, and an explicit number goes out unclamped, whereas a slider's
// `value` of 1.3 becomes 1.
OptionalValue<float> numericValue(const WidgetNode& node, const WidgetScrollSemantics& scroll) {
  if (scroll.fraction.set) return scroll.fraction;
  if (node.numeric_value.set) return node.numeric_value;
  if (booleanValued(node.kind)) return some(isOn(node) ? 1.0f : 0.0f);
  switch (node.kind) {
    case WidgetKind::slider:
    case WidgetKind::progress:
    case WidgetKind::split_divider:
      return some(std::clamp(node.value, 0.0f, 1.0f));
    case WidgetKind::chart:
      // The series list is tested before its first series is touched, because front() and back()
      // need a non-empty range. The value reported is the last point of the first series.
      if (node.chart_series.empty() || node.chart_series.front().values.empty()) return {};
      return some(node.chart_series.front().values.back());
    default:
      return {};
  }
}

// Popovers and menus count as expanded simply by being in the tree, while select and search_input
// count as collapsed unless the node says otherwise.
void expandedState(const WidgetNode& node, WidgetStateFlags& states) {
  OptionalValue<bool> expanded = node.expanded;
  if (!expanded.set) {
    switch (node.kind) {
      case WidgetKind::popover:
      case WidgetKind::menu:
      case WidgetKind::popup_menu:
        expanded = some(true);
        break;
      case WidgetKind::select:
      case WidgetKind::search_input:
        expanded = some(false);
        break;
      case WidgetKind::accordion:
        expanded = some(isOn(node));
        break;
      default:
        break;
    }
  }
  states.expanded = expanded.set && expanded.value ? 1 : 0;
  // Tells a collapsed widget from one that cannot expand: both have `expanded` at 0, but only the
  // first has this flag set.
  states.expanded_present = expanded.set ? 1 : 0;
}

// A node's own flags can only add to the defaults; a 0 in them does not take a default action
// away.
std::uint8_t flag(bool own, bool by_default) { return own || by_default ? 1 : 0; }

void applyActions(const WidgetNode& node, bool scrollable, WidgetSemantics& out) {
  // Leaves the actions and `focusable` as they were, which means off, because writeSemanticsRecord
  // has just reset the record.
  if (node.disabled != 0) return;
  const WidgetSemanticActions d = defaultSemanticActions(node);
  const WidgetActionFlags& own = node.actions;
  WidgetActionFlags& a = out.actions;
  a.focus = flag(own.focus, d.focus || scrollable);
  a.press = flag(own.press, d.press);
  a.toggle = flag(own.toggle, d.toggle);
  a.increment = flag(own.increment, d.increment || scrollable);
  a.decrement = flag(own.decrement, d.decrement || scrollable);
  // Being read-only overrides even the node's own flag, but selecting text stays possible through
  // `set_selection`.
  a.set_text = node.read_only != 0 ? 0 : flag(own.set_text, d.set_text);
  a.set_selection = flag(own.set_selection, d.set_selection);
  a.select = flag(own.select, d.select);
  a.drag = flag(own.drag, d.drag);
  a.drop_files = flag(own.drop_files, d.drop_files);
  a.dismiss = flag(own.dismiss, d.dismiss);
  // Tested through the override because no kind in kKindRoles maps to the treeitem role.
  const bool tree_item = node.role_override == static_cast<std::uint8_t>(SemanticRole::treeitem);
  // Wider than the focus action above: a node's `focusable` field or a treeitem role counts here
  // without switching on `actions.focus`.
  out.focusable = flag(own.focus, tree_item || node.focusable != 0 || scrollable ||
                                      isFocusByDefaultKind(node.kind));
}

// Writes the record of node `i` into `s`.
template <class Counts>
void writeSemanticsRecord(WidgetLayoutTree tree, std::size_t i, const Counts& counts, SemanticRole role,
                          WidgetSemantics& s) {
  const WidgetLayoutNode& layout = tree[i];
  const WidgetNode& node = layout.node;
  const bool text_input = isEditableTextKind(node.kind);
  // The caller's buffer may hold an older record, and several fields below are written only for
  // some kinds. The reset also clears `parent`, so the caller must set that afterwards.
  s = WidgetSemantics{};
  s.widget_id = node.widget_id;
  s.label = node.accessibility_label.empty() ? node.text : node.accessibility_label;
  if (text_input) s.value = node.text;
  if (text_input || node.kind == WidgetKind::select) s.placeholder = node.placeholder;
  const std::optional<std::size_t> parent = widgetParentIndex(tree, i);
  const WidgetGridPosition grid = gridPosition(tree, i, parent, counts);
  s.row_index = grid.row_index;
  s.column_index = grid.column_index;
  s.row_count = grid.row_count;
  s.column_count = grid.column_count;
  if (text_input || node.kind == WidgetKind::text) s.selection = textRange(node.selection_range, node.text);
  if (text_input) s.composition = textRange(node.composition_range, node.text);
  const WidgetScrollSemantics scroll = widgetScrollSemantics(tree, i);
  s.numeric_value = numericValue(node, scroll);
  s.position_in_set = positionInSet(tree, i, parent, counts);
  s.scroll = {.offset = scroll.offset, .viewport = scroll.viewport, .content = scroll.content,
              .present = scroll.present};
  s.frame = layout.frame;
  s.role = role;
  s.states = widgetStateBytes(node);
  // Must follow the assignment of `states`, which would otherwise overwrite the two expanded
  // flags.
  expandedState(node, s.states);
  applyActions(node, scroll.scrollable != 0, s);
}

// Record index + 1 of the node with a record at each depth of the current
// ancestor chain; 0 for none.
struct ParentStack {
  std::uint32_t entries[kWidgetDepthLimit] = {};

  // Drops the entries of an earlier sibling and everything below it, so that later nodes cannot
  // take them for ancestors. `depth` must be below kWidgetDepthLimit.
  void enter(std::uint64_t depth) { std::fill(entries + depth, entries + kWidgetDepthLimit, 0u); }
  // Climbs past ancestors that have no record. With record 0 at depth 0 and none at depth 1, a
  // node at depth 2 reads 0, then 1, and gets parent 0.
  OptionalValue<std::uint64_t> parentOf(std::uint64_t depth) const {
    for (std::uint64_t d = depth; d > 0; --d) {
      if (entries[d - 1] != 0) return some<std::uint64_t>(entries[d - 1] - 1);
    }
    return {};
  }
};

}  // namespace

std::string_view semanticRoleName(SemanticRole role) {
  const auto index = static_cast<std::size_t>(role);
  return index < kRoleNames.size() ? kRoleNames[index] : kRoleNames[0];
}

// Needs an exact match. The name "none" is found and gives SemanticRole::none, which differs from
// the empty result for an unknown name.
std::optional<SemanticRole> semanticRoleByName(std::string_view name) {
  for (std::size_t i = 0; i < kRoleNames.size(); ++i) {
    if (kRoleNames[i] == name) return static_cast<SemanticRole>(i);
  }
  return std::nullopt;
}

SemanticRole widgetSemanticRole(const WidgetNode& node) {
  // An override of 0 means there is none, so a node cannot use it to drop its role. Values past
  // the last role fall back to the kind as well.
  if (node.role_override != 0 && node.role_override < kSemanticRoleCount) {
    return static_cast<SemanticRole>(node.role_override);
  }
  const auto kind = static_cast<std::size_t>(node.kind);
  return kind < kKindRoles.size() ? kKindRoles[kind] : SemanticRole::none;
}

WidgetScrollSemantics widgetScrollSemantics(WidgetLayoutTree tree, std::size_t node_index) {
  if (node_index >= tree.size()) return {};
  const WidgetLayoutNode& layout = tree[node_index];
  const WidgetNode& node = layout.node;
  if (!scrollsVertically(node)) return {};
  const Rect frame = layout.frame;
  const float pad_top = node.padding[0];
  // Written as a negated comparison so that NaN is rejected along with zero and negative widths.
  // padding[0] is the top and padding[2] the bottom; the other two are the sides.
  if (!(frame.width - node.padding[3] - node.padding[1] > 0)) return {};
  const float viewport = std::max(frame.height - pad_top - node.padding[2], 0.0f);
  if (!(viewport > 0)) return {};
  float content = 0;
  if (node.virtualised != 0) {
    // The extent can come out as 0 or shorter than the view, so the viewport is the lower bound
    // and the range below is then 0. No theme is passed in, so items are measured with the default
    // one.
    content = std::max(viewport,
                       virtualWidgetScrollContentExtentWithTokens(node, defaultWidgetRenderTheme, viewport));
  } else {
    const float top = frame.y + std::min(pad_top, frame.height);
    float bottom = top + viewport;
    std::optional<std::uint64_t> accordion_depth;
    for (std::size_t j = node_index + 1; j < tree.size() && tree[j].depth > layout.depth; ++j) {
      // Everything below an accordion is passed over, open or closed, so only the accordion's own
      // frame adds to the height. The mark is cleared at the first node that is no deeper than it.
      if (accordion_depth && tree[j].depth > *accordion_depth) continue;
      accordion_depth.reset();
      if (tree[j].node.kind == WidgetKind::accordion) accordion_depth = tree[j].depth;
      // Adding `node.value` takes the scroll shift back out of the frame. Say the view starts at 0
      // with a viewport of 100 and a value of 40: a child at 110 with height 50 ends at 200, so
      // the range is 100 and the fraction 0.4.
      bottom = std::max(bottom, node.value + tree[j].frame.y + tree[j].frame.height);
    }
    content = std::max(bottom - top, 0.0f);
  }
  const float range = std::max(content - viewport, 0.0f);
  WidgetScrollSemantics out{.offset = std::min(std::max(node.value, 0.0f), range),
                            .viewport = viewport,
                            .content = content,
                            .present = 1,
                            .fraction = {},
                            .scrollable = 0};
  // Content that fits still reports offset, viewport and size, but no fraction, which would need a
  // division by zero.
  if (range > 0) {
    out.fraction = some(out.offset / range);
    out.scrollable = 1;
  }
  return out;
}

std::optional<std::uint64_t> directChildOrdinalByKind(WidgetLayoutTree tree, std::size_t parent_index,
                                                      std::size_t node_index, WidgetKind kind) {
  // A node without a parent fails here too, because an empty optional differs from every index.
  if (widgetParentIndex(tree, node_index) != parent_index || tree[node_index].node.kind != kind) {
    return std::nullopt;
  }
  std::uint64_t ordinal = 0;
  for (std::size_t j = parent_index + 1; j < node_index; ++j) {
    ordinal += widgetParentIndex(tree, j) == parent_index && isKind(tree[j].node, kind) ? 1 : 0;
  }
  return ordinal;
}

WidgetGridPosition widgetGridChildSemantics(WidgetLayoutTree tree, std::size_t node_index) {
  if (node_index >= tree.size()) return {};
  // A single question does not repay filling the one-pass counters, so this rescans. Asking for
  // each node of a tree this way costs a scan or more apiece.
  return gridPosition(tree, node_index, widgetParentIndex(tree, node_index), RescanCounts{tree});
}

std::uint64_t dataRowColumnCount(WidgetLayoutTree tree, std::size_t row_index) {
  if (row_index >= tree.size()) return 0;
  // RescanCounts::maxRowCells calls back into this function. That does not recurse, since
  // `kindChildren` scans the tree itself.
  return RescanCounts{tree}.kindChildren(row_index, WidgetKind::data_cell);
}

std::uint64_t dataGridRowCount(WidgetLayoutTree tree, std::size_t table_index) {
  if (table_index >= tree.size()) return 0;
  return tableRowCount(tree, table_index, RescanCounts{tree});
}

namespace {

template <class Counts>
Result<std::size_t> collectWith(WidgetLayoutTree tree, std::span<WidgetSemantics> out, const Counts& counts) {
  const std::size_t capacity = std::min(out.size(), kWidgetSemanticsCapacity);
  ParentStack stack;
  std::optional<std::uint64_t> skip_below;  // depth of the hidden node or concealing accordion
  std::size_t count = 0;
  for (std::size_t i = 0; i < tree.size(); ++i) {
    const std::uint64_t depth = tree[i].depth;
    // Comes before the hidden test, so skipped nodes are checked as well. It also keeps `depth`
    // within the bounds of the parent stack.
    if (depth >= kWidgetDepthLimit) return fail(Error::WidgetDepthExceeded);
    // Nodes deeper than the mark belong to the skipped subtree. The first one at the same depth or
    // above ends it and is handled normally.
    if (skip_below && depth > *skip_below) continue;
    skip_below.reset();
    const WidgetNode& node = tree[i].node;
    if (node.hidden != 0) {
      skip_below = depth;
      continue;
    }
    // The accordion itself still gets its record; only what lies below it is left out.
    if (widgetAccordionConcealsContent(tree, i)) skip_below = depth;
    // Must run before the id and role tests. Otherwise a node without a record would leave its
    // earlier sibling's entry in place, and its children would be attached to that sibling.
    stack.enter(depth);
    if (node.widget_id == 0) continue;
    const SemanticRole role = widgetSemanticRole(node);
    if (role == SemanticRole::none) continue;
    // Tested only when another record is due, so a list that fits exactly succeeds even if nodes
    // without records follow.
    if (count >= capacity) return fail(Error::WidgetSemanticsListFull);
    writeSemanticsRecord(tree, i, counts, role, out[count]);
    out[count].parent = stack.parentOf(depth);
    // Stored as index plus one, because 0 means no record; the first record goes in as 1.
    stack.entries[depth] = static_cast<std::uint32_t>(count + 1);
    ++count;
  }
  return count;
}

}  // namespace

Result<std::size_t> collectSemantics(WidgetLayoutTree tree, std::span<WidgetSemantics> out) {
  // A tree past the node limit has no room in the one-pass counters; it is
  // counted by rescanning and fails once a 1025th record is needed.
  if (tree.size() > kNodeLimit) return collectWith(tree, out, RescanCounts{tree});
  // Seven arrays of 1024 four-byte counters take 28 KiB of stack, and are left unset until `fill`
  // runs.
  PassCounts counts;
  counts.fill(tree);
  return collectWith(tree, out, counts);
}

namespace {

// A template because both flag structs use the same field names. A new action needs a case here
// and a matching field in each struct.
template <class Flags>
bool actionSupported(const Flags& a, std::uint8_t widget_action) {
  switch (widget_action) {
    case 0: return a.focus;
    case 1: return a.press;
    case 2: return a.toggle;
    case 3: return a.increment;
    case 4: return a.decrement;
    case 5:
    case 7:
    case 8:
    case 9: return a.set_text;
    case 6: return a.set_selection;
    case 10: return a.select;
    case 11: return a.drag;
    case 12: return a.drop_files;
    case 13: return a.dismiss;
    default: return false;
  }
}

}  // namespace

bool canvasWidgetAccessibilityActionSupported(const WidgetActionFlags& actions, std::uint8_t widget_action) {
  return actionSupported(actions, widget_action);
}

bool canvasWidgetAccessibilityActionSupported(const WidgetSemanticActions& actions, std::uint8_t widget_action) {
  return actionSupported(actions, widget_action);
}

}  // namespace teskar
