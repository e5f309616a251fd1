/*
 * Turns a window's declared shell views into frames and applies them through the view registry. A
 * layout run first works out what the docked views leave free, then makes passes over the
 * declaration, placing a view once its parent has a frame. Creation checks limits, runs the
 * layout, and stores the declaration, undoing its work if a step fails. Relayout rebuilds the
 * declaration from that stored record and updates frames and layers of existing views. The
 * remaining functions remove a window's records, save and restore its main web view, and validate
 * declarations.
 */
#include "teskar/runtime/shell_views.hpp"

#include <algorithm>

#include "teskar/runtime/runtime.hpp"
#include "teskar/runtime/view_registry.hpp"
#include "teskar/runtime/window_table.hpp"

namespace teskar {
namespace {

constexpr float kStackInset = 8;
constexpr float kStackGap = 8;

// A view that already has its frame. `local` is relative to the parent and the absolute position
// to the window: a child at local x 8 in a parent at 240 has absolute x 248.
struct PlacedEntry {
  FixedString<kShellLabelBytes> label;
  Rect local;
  float absolute_x = 0;
  float absolute_y = 0;
  ViewKind kind = ViewKind::webview;
  bool vertical = false;
};

// Where the next child of one parent goes, in that parent's own coordinates.
struct ParentCursor {
  FixedString<kShellLabelBytes> label;
  float x = 0;
  float y = 0;
};

// Working state of one layout run.
struct ShellLayout {
  BoundedList<PlacedEntry, kShellSpecCapacity> entries;
  BoundedList<ParentCursor, kShellSpecCapacity> cursors;
  // `dock` shrinks as docked views are placed, while `content` is fixed before the first pass and
  // serves the fill views.
  Rect dock;
  Rect content;
  // Indexed like the declaration. A spec marked here is skipped by later passes.
  bool placed[kShellSpecCapacity] = {};

  // Null means the label has no frame yet, which the caller takes as a reason to wait for a later
  // pass.
  const PlacedEntry* entry(std::string_view label) const {
    for (const PlacedEntry& placed_entry : entries) {
      if (placed_entry.label == label) return &placed_entry;
    }
    return nullptr;
  }

  // The cursor of a parent, added at 8, 8 (0, 0 for a split) when new.
  Result<ParentCursor*> parentCursor(const PlacedEntry& parent) {
    // Cursors are matched by label, so two parents with the same label would share one. Creation
    // refuses repeated labels.
    for (ParentCursor& cursor : cursors) {
      if (cursor.label == parent.label.view()) return &cursor;
    }
    ParentCursor cursor;
    cursor.label = parent.label;
    cursor.x = cursor.y = parent.kind == ViewKind::split ? 0 : kStackInset;
    TRY(cursors.push(cursor, Error::ViewLimitReached));
    return &cursors[cursors.size() - 1];
  }
};

// The maximum is applied last and wins over a larger minimum: 150 with minimum 200 and maximum 100
// becomes 200, then 100.
float clampWidth(float value, const ShellViewSpec& spec) {
  if (spec.min_width) value = std::max(value, *spec.min_width);
  if (spec.max_width) value = std::min(value, *spec.max_width);
  return value;
}

float clampHeight(float value, const ShellViewSpec& spec) {
  if (spec.min_height) value = std::max(value, *spec.min_height);
  if (spec.max_height) value = std::min(value, *spec.max_height);
  return value;
}

// Shrinks a rectangle by a frame docked to one of its edges.
void shrinkByDocked(Rect& rect, Rect frame, DockEdge edge) {
  // Top and left move the origin as well, bottom and right just shorten. From 800 by 600 at 0, 0,
  // a 48-high top frame leaves y 48 and height 552. A frame larger than the rectangle leaves size
  // 0, not a negative one.
  switch (edge) {
    case DockEdge::top:
      rect.y += frame.height;
      rect.height = std::max(rect.height - frame.height, 0.0f);
      break;
    case DockEdge::bottom:
      rect.height = std::max(rect.height - frame.height, 0.0f);
      break;
    case DockEdge::left:
      rect.x += frame.width;
      rect.width = std::max(rect.width - frame.width, 0.0f);
      break;
    case DockEdge::right:
      rect.width = std::max(rect.width - frame.width, 0.0f);
      break;
  }
}

// Goes through the docked views ahead of placement, so a fill view leaves room even for a bar
// declared after it. In 800 by 600, a toolbar of 48 at the top and a status bar of 28 at the
// bottom leave {0, 48, 800, 524}.
Rect contentRect(std::span<const ShellViewSpec> specs, Rect bounds) {
  Rect rest = bounds;
  for (const ShellViewSpec& spec : specs) {
    // The same choice as in topLevelFrame, where fill goes before dock. If the two differed, the
    // content area would not match the docked frames.
    if (spec.parent || spec.fill || !spec.dock) continue;
    shrinkByDocked(rest, dockedShellFrame(rest, spec, *spec.dock), *spec.dock);
  }
  return rest;
}

Rect topLevelFrame(ShellLayout& layout, const ShellViewSpec& spec) {
  const ShellKindSize size = shellDefaultSize(spec.kind);
  // Fill views take nothing away from the content area, so two of them without sizes of their own
  // cover each other.
  if (spec.fill) {
    const Rect& content = layout.content;
    return {spec.x.value_or(content.x), spec.y.value_or(content.y), clampWidth(spec.width.value_or(content.width), spec),
            clampHeight(spec.height.value_or(content.height), spec)};
  }
  if (spec.dock) {
    const Rect frame = dockedShellFrame(layout.dock, spec, *spec.dock);
    // The next docked view sees just what is left, so declaration order matters. A left sidebar
    // declared after a 48-high top toolbar starts at y 48; declared before it, it takes the full
    // height.
    shrinkByDocked(layout.dock, frame, *spec.dock);
    return frame;
  }
  // Without fill or dock the view sits at 0, 0 in its kind's default size. Kinds whose default is
  // 0 need a size in the declaration to show up.
  return {spec.x.value_or(0), spec.y.value_or(0), clampWidth(spec.width.value_or(size.width), spec),
          clampHeight(spec.height.value_or(size.height), spec)};
}

// Children of a split sit side by side (or one under another) without gaps
// and fill the split across.
Rect splitChildFrame(const PlacedEntry& parent, ParentCursor& cursor, const ShellViewSpec& spec) {
  const ShellKindSize size = shellDefaultSize(spec.kind);
  const bool vertical = parent.vertical;
  const float x = spec.x.value_or(vertical ? 0 : cursor.x);
  const float y = spec.y.value_or(vertical ? cursor.y : 0);
  // Across the split a child takes what the parent has left, and along it its default size unless
  // it fills. In a horizontal split 800 wide, a sidebar takes 240 and moves the cursor there, and
  // a fill child after it gets 800 - 240 = 560.
  float width = spec.width.value_or(vertical || spec.fill ? std::max(parent.local.width - x, 0.0f) : size.width);
  float height = spec.height.value_or(!vertical || spec.fill ? std::max(parent.local.height - y, 0.0f) : size.height);
  width = clampWidth(width, spec);
  height = clampHeight(height, spec);
  if (vertical) {
    // The maximum keeps the cursor from moving back. With the cursor at 240, a child placed
    // explicitly at 0 and 100 long leaves it at 240.
    cursor.y = std::max(cursor.y, y + height);
  } else {
    cursor.x = std::max(cursor.x, x + width);
  }
  return {x, y, width, height};
}

// Children of any other view are stacked with an 8-point inset and gap.
Rect stackedChildFrame(const PlacedEntry& parent, ParentCursor& cursor, const ShellViewSpec& spec) {
  const ShellKindSize size = shellDefaultSize(spec.kind);
  const float parent_height = parent.local.height;
  // A spacer takes the parent's height by default, but at least 1, so it does not vanish in a
  // parent without height.
  const float default_height = spec.kind == ViewKind::spacer ? std::max(parent_height, 1.0f) : size.height;
  const float width = clampWidth(spec.width.value_or(size.width), spec);
  const float height = clampHeight(spec.height.value_or(default_height), spec);
  float x = 0;
  float y = 0;
  if (parent.vertical) {
    x = spec.x.value_or(kStackInset);
    y = spec.y.value_or(cursor.y);
    // A child with an explicit position stays out of the flow and does not move the cursor, unlike
    // in a split.
    if (!spec.y) cursor.y = y + height + kStackGap;
  } else {
    x = spec.x.value_or(cursor.x);
    // In a 48-high toolbar the first button (96 by 32) gets x 8 and y (48 - 32) / 2 = 8. The
    // cursor moves to 8 + 96 + 8 = 112, where the second one starts.
    if (!spec.x) cursor.x = x + width + kStackGap;
    // A child taller than its parent starts at 0 instead of above the parent's top.
    y = spec.y.value_or(parent_height > height ? (parent_height - height) / 2 : 0);
  }
  return {x, y, width, height};
}

// This label stands for the web view the window record itself describes, so it is updated in place
// and not created.
bool isMainWebViewSpec(const ShellViewSpec& spec) { return spec.kind == ViewKind::webview && spec.label == "main"; }

// The options borrow the declaration's texts, which must therefore outlive the call they are
// passed to.
ViewOptions shellViewOptions(std::uint64_t window_id, const ShellViewSpec& spec, Rect frame) {
  ViewOptions options;
  options.window_id = window_id;
  options.label = spec.label;
  options.has_parent = spec.parent.has_value();
  if (spec.parent) options.parent = *spec.parent;
  options.role = spec.role.value_or(std::string_view());
  options.accessibility_label = spec.accessibility_label.value_or(std::string_view());
  // An absent text falls back to the role, while an empty but present text stays empty.
  options.text = spec.text ? *spec.text : options.role;
  options.command = spec.command.value_or(std::string_view());
  options.url = spec.url.value_or(std::string_view());
  options.frame = frame;
  options.layer = spec.layer;
  options.kind = spec.kind;
  options.visible = spec.visible;
  options.enabled = spec.enabled;
  options.transparent = false;
  options.bridge = spec.kind == ViewKind::webview;
  options.gpu.backend = spec.gpu_backend.value_or(1);
  options.gpu.pixel_format = spec.gpu_pixel_format.value_or(1);
  options.gpu.present_mode = spec.gpu_present_mode.value_or(1);
  options.gpu.alpha_mode = spec.gpu_alpha_mode.value_or(1);
  options.gpu.color_space = spec.gpu_color_space.value_or(1);
  options.gpu.vsync = spec.gpu_vsync.value_or(true);
  return options;
}

// The two flags mark what the update carries. Text, visibility and the rest are left unset, so a
// relayout does not ask to change them.
ViewUpdate frameAndLayer(Rect frame, std::int32_t layer) {
  ViewUpdate update;
  update.has_frame = true;
  update.frame = frame;
  update.has_layer = true;
  update.layer = layer;
  return update;
}

// Two codes, because native views and web views are looked up in separate tables.
bool isMissingView(const Status& status) {
  return !status && (status.error() == Error::ViewNotFound || status.error() == Error::WebViewNotFound);
}

// The page may have closed a shell view; relayout leaves it closed.
Status ignoreMissingOnRelayout(Status status, bool relayout) {
  // During creation the same error is passed on, since a view missing then is a real failure.
  if (relayout && isMissingView(status)) return {};
  return status;
}

Status placeMainWebView(Runtime& runtime, std::uint64_t window_id, const ShellViewSpec& spec,
                        const PlacedEntry& entry, bool relayout) {
  RuntimeWindow* window = findWindowById(runtime, window_id);
  if (window == nullptr) return fail(Error::WindowNotFound);
  // Written before the update, so a failure below leaves the new parent in the record. Creation
  // puts the old one back from its saved state.
  window->has_main_web_view_parent = spec.parent.has_value();
  if (spec.parent) {
    TRY(window->main_web_view_parent.assign(*spec.parent, Error::NoSpaceLeft));
  } else {
    window->main_web_view_parent.clear();
  }
  // The main web view is given window coordinates even under a parent, so the absolute position is
  // used here, where other views get the local frame.
  const Rect frame = spec.parent ? Rect{entry.absolute_x, entry.absolute_y, entry.local.width, entry.local.height}
                                 : entry.local;
  auto updated = updateView(runtime, window_id, "main", frameAndLayer(frame, spec.layer));
  return ignoreMissingOnRelayout(updated ? Status{} : fail(updated.error()), relayout);
}

Status placeShellView(Runtime& runtime, std::uint64_t window_id, const ShellViewSpec& spec, const PlacedEntry& entry,
                      bool relayout, ShellCreatedList* created) {
  // Comes first, because creating a second view labelled "main" is not wanted in either mode.
  if (isMainWebViewSpec(spec)) return placeMainWebView(runtime, window_id, spec, entry, relayout);
  if (relayout) {
    auto updated = updateView(runtime, window_id, spec.label, frameAndLayer(entry.local, spec.layer));
    return ignoreMissingOnRelayout(updated ? Status{} : fail(updated.error()), true);
  }
  TRY(createView(runtime, shellViewOptions(window_id, spec, entry.local)));
  // Noted after createView succeeded, so the undo list names views that exist.
  if (created != nullptr) {
    FixedString<kShellLabelBytes> label;
    TRY(label.assign(spec.label, Error::NoSpaceLeft));
    TRY(created->push(label, Error::ViewLimitReached));
  }
  return {};
}

// One placement pass; answers how many specs it placed.
Result<std::size_t> placementPass(Runtime& runtime, std::uint64_t window_id, std::span<const ShellViewSpec> specs,
                                  ShellLayout& layout, bool relayout, ShellCreatedList* created) {
  std::size_t placed = 0;
  for (std::size_t i = 0; i < specs.size(); ++i) {
    // Placing a docked view twice would shrink the dock area twice, and creating a view twice
    // would repeat its label.
    if (layout.placed[i]) continue;
    const ShellViewSpec& spec = specs[i];
    PlacedEntry entry;
    TRY(entry.label.assign(spec.label, Error::NoSpaceLeft));
    entry.kind = spec.kind;
    entry.vertical = spec.vertical.value_or(false);
    if (spec.parent) {
      const PlacedEntry* parent = layout.entry(*spec.parent);
      // The parent comes later in the declaration. With a child listed before its parent, the
      // first pass places the parent and the second the child. Listed parent first, both are done
      // in one pass.
      if (parent == nullptr) continue;
      ParentCursor* cursor = TRY(layout.parentCursor(*parent));
      entry.local = parent->kind == ViewKind::split ? splitChildFrame(*parent, *cursor, spec)
                                                    : stackedChildFrame(*parent, *cursor, spec);
      entry.absolute_x = entry.local.x + parent->absolute_x;
      entry.absolute_y = entry.local.y + parent->absolute_y;
    } else {
      entry.local = topLevelFrame(layout, spec);
      entry.absolute_x = entry.local.x;
      entry.absolute_y = entry.local.y;
    }
    // Added at once, so children further on in the same pass already find their parent.
    TRY(layout.entries.push(entry, Error::ViewLimitReached));
    TRY(placeShellView(runtime, window_id, spec, entry, relayout, created));
    layout.placed[i] = true;
    ++placed;
  }
  return placed;
}

// A declaration rebuilt from a stored record; texts point into `record`.
std::size_t specsFromRecord(const WindowShellRecord& record, std::span<ShellViewSpec> out) {
  const std::size_t count = std::min<std::size_t>(record.spec_count, out.size());
  for (std::size_t i = 0; i < count; ++i) {
    const StoredShellViewSpec& stored = record.specs[i];
    ShellViewSpec& spec = out[i];
    // The caller's array is reused between calls, so values from an earlier window have to be
    // wiped first.
    spec = ShellViewSpec{};
    spec.label = record.labels[i].view();
    spec.kind = stored.kind;
    // The stored parent text counts only when the flag is set. Otherwise the spec stays at top
    // level.
    if (stored.has_parent) spec.parent = record.parents[i].view();
    spec.dock = stored.dock;
    spec.fill = stored.fill;
    spec.vertical = stored.vertical;
    spec.x = stored.x;
    spec.y = stored.y;
    spec.width = stored.width;
    spec.height = stored.height;
    spec.min_width = stored.min_width;
    spec.min_height = stored.min_height;
    spec.max_width = stored.max_width;
    spec.max_height = stored.max_height;
    spec.layer = stored.layer;
    spec.visible = stored.visible;
    spec.enabled = stored.enabled;
  }
  return count;
}

// Keeps what layout needs. Role, texts, command and GPU settings are not copied, which is enough
// because relayout sends just frames and layers.
Status storeSpec(WindowShellRecord& record, std::size_t index, const ShellViewSpec& spec) {
  TRY(record.labels[index].assign(spec.label, Error::NoSpaceLeft));
  // The record being filled is reused between calls and may still hold a parent from an earlier
  // declaration.
  record.parents[index].clear();
  if (spec.parent) TRY(record.parents[index].assign(*spec.parent, Error::NoSpaceLeft));
  StoredShellViewSpec& stored = record.specs[index];
  stored = StoredShellViewSpec{};
  stored.kind = spec.kind;
  stored.has_parent = spec.parent.has_value();
  stored.dock = spec.dock;
  stored.fill = spec.fill;
  stored.vertical = spec.vertical;
  stored.x = spec.x;
  stored.y = spec.y;
  stored.width = spec.width;
  stored.height = spec.height;
  stored.min_width = spec.min_width;
  stored.min_height = spec.min_height;
  stored.max_width = spec.max_width;
  stored.max_height = spec.max_height;
  stored.layer = spec.layer;
  stored.visible = spec.visible;
  stored.enabled = spec.enabled;
  return {};
}

// The index holds until a record is removed, because removal moves later records down.
std::optional<std::uint32_t> shellRecordIndex(const Runtime& runtime, std::uint64_t window_id) {
  for (std::uint32_t i = 0; i < runtime.shell_count; ++i) {
    if (runtime.shells[i].window_id == window_id) return i;
  }
  return std::nullopt;
}

// Overwrites the window's shell record or appends one.
Status storeShell(Runtime& runtime, std::uint64_t window_id, std::span<const ShellViewSpec> specs) {
  auto index = shellRecordIndex(runtime, window_id);
  // A window that already has a record overwrites it, so a full table refuses new windows only.
  if (!index && runtime.shell_count >= kShellRecordCapacity) return fail(Error::WindowLimitReached);
  // Built aside first so a failure leaves the stored declaration alone.
  static thread_local WindowShellRecord staged;
  staged.window_id = window_id;
  staged.spec_count = 0;
  for (std::size_t i = 0; i < specs.size(); ++i) TRY(storeSpec(staged, i, specs[i]));
  staged.spec_count = static_cast<std::uint32_t>(specs.size());
  // Appending uses the old count as the index: with 2 records the new one goes to index 2 and the
  // count becomes 3.
  if (!index) index = runtime.shell_count++;
  runtime.shells[*index] = staged;
  return {};
}

// Counts the native views and web views a declaration would add, refusing
// repeated labels and labels already used in the window.
Status checkShellCapacity(const Runtime& runtime, std::uint64_t window_id, std::span<const ShellViewSpec> specs) {
  // Runs before anything is created, so these refusals need no undo.
  std::size_t native = 0;
  std::size_t web = 0;
  for (std::size_t i = 0; i < specs.size(); ++i) {
    const ShellViewSpec& spec = specs[i];
    for (std::size_t j = 0; j < i; ++j) {
      if (specs[j].label == spec.label) return fail(Error::DuplicateViewLabel);
    }
    // Already part of the window, so it takes no slot and its label may exist. It still went
    // through the check for repeats within the declaration.
    if (isMainWebViewSpec(spec)) continue;
    if (viewLabelExists(runtime, window_id, spec.label)) return fail(Error::DuplicateViewLabel);
    if (spec.kind == ViewKind::webview) {
      ++web;
    } else {
      ++native;
    }
  }
  // Compares with the free slots: with 30 of 32 in use, 3 native views are refused. The unsigned
  // subtraction relies on the count not exceeding the capacity.
  if (native > kViewCapacity - runtime.view_count) return fail(Error::ViewLimitReached);
  if (web > kWebViewCapacity - runtime.web_view_count) return fail(Error::WebViewLimitReached);
  return {};
}

// Closes what a failed creation made, last first, and puts the main web
// view back.
void undoShellCreation(Runtime& runtime, std::uint64_t window_id, const ShellCreatedList& created,
                       const MainWebViewState& saved) {
  // Parents are created before their children, so going backwards closes children first. Close
  // errors are dropped because the caller reports the one that started the undo. Counting down to
  // 1 keeps the unsigned index from wrapping.
  for (std::size_t i = created.size(); i > 0; --i) (void)closeView(runtime, window_id, created[i - 1].view());
  restoreMainWebViewState(runtime, window_id, saved);
}

}  // namespace

// A 0 is a dimension without a size of its own. Docking and filling replace it with the space
// available, as a toolbar {0, 48} takes the full width; elsewhere it is used as it is.
ShellKindSize shellDefaultSize(ViewKind kind) {
  switch (kind) {
    case ViewKind::webview: return {0, 0};
    case ViewKind::toolbar: return {0, 48};
    case ViewKind::titlebar_accessory: return {0, 36};
    case ViewKind::sidebar: return {240, 0};
    case ViewKind::statusbar: return {0, 28};
    case ViewKind::split: return {0, 0};
    case ViewKind::stack: return {0, 0};
    case ViewKind::button: return {96, 32};
    case ViewKind::icon_button: return {32, 32};
    case ViewKind::list_item: return {220, 32};
    case ViewKind::checkbox: return {96, 32};
    case ViewKind::toggle: return {96, 32};
    case ViewKind::segmented_control: return {168, 32};
    case ViewKind::text_field: return {220, 28};
    case ViewKind::search_field: return {220, 28};
    case ViewKind::label: return {160, 24};
    case ViewKind::spacer: return {12, 1};
    case ViewKind::gpu_surface: return {0, 0};
    case ViewKind::progress_indicator: return {24, 24};
  }
  return {0, 0};
}

// Full length along the edge, own size across it, both within the spec's limits. Any x or y in the
// spec is ignored. The rectangle itself is not changed, so the caller has to shrink it for the
// next view.
Rect dockedShellFrame(Rect rect, const ShellViewSpec& spec, DockEdge edge) {
  const ShellKindSize size = shellDefaultSize(spec.kind);
  if (edge == DockEdge::top || edge == DockEdge::bottom) {
    const float width = clampWidth(spec.width.value_or(rect.width), spec);
    const float height = clampHeight(spec.height.value_or(size.height), spec);
    // A bottom frame in a rectangle from y 48 and 552 high, itself 28 high, starts at 48 + 552 -
    // 28 = 572. One that is too tall starts at the rectangle's top.
    const float y = edge == DockEdge::top ? rect.y : rect.y + std::max(rect.height - height, 0.0f);
    return {rect.x, y, width, height};
  }
  const float width = clampWidth(spec.width.value_or(size.width), spec);
  const float height = clampHeight(spec.height.value_or(rect.height), spec);
  const float x = edge == DockEdge::left ? rect.x : rect.x + std::max(rect.width - width, 0.0f);
  return {x, rect.y, width, height};
}

Status applyShellViews(Runtime& runtime, std::uint64_t window_id, std::span<const ShellViewSpec> specs, Rect bounds,
                       bool relayout, ShellCreatedList* created) {
  // The layout's lists and its placed flags have this capacity, so a longer declaration would run
  // past them.
  if (specs.size() > kShellSpecCapacity) return fail(Error::ViewLimitReached);
  ShellLayout layout;
  layout.content = contentRect(specs, bounds);
  layout.dock = bounds;
  std::size_t placed = 0;
  // Each round places at least one view or fails, so there are at most as many rounds as specs.
  // Two specs naming each other as parent also stop here, since neither can go first. Views placed
  // in earlier rounds remain, and the caller has to undo them.
  while (placed < specs.size()) {
    const std::size_t progress = TRY(placementPass(runtime, window_id, specs, layout, relayout, created));
    // A pass that places nothing means a parent names no spec.
    if (progress == 0) return fail(Error::InvalidViewOptions);
    placed += progress;
  }
  return {};
}

Status createShellViews(Runtime& runtime, std::uint64_t window_id, std::span<const ShellViewSpec> specs,
                        Rect bounds) {
  if (specs.size() > kShellSpecCapacity) return fail(Error::ViewLimitReached);
  const RuntimeWindow* window = findWindowById(runtime, window_id);
  if (window == nullptr || !window->open) return fail(Error::WindowNotFound);
  TRY(checkShellCapacity(runtime, window_id, specs));
  // Taken before the layout, which may change the main web view, and held by value because the
  // window record is written meanwhile.
  const MainWebViewState saved = saveMainWebViewState(*window);

  ShellCreatedList created;
  Status status = applyShellViews(runtime, window_id, specs, bounds, false, &created);
  // Stored after the views exist, so a relayout never works from a declaration whose creation
  // failed.
  if (status) status = storeShell(runtime, window_id, specs);
  if (!status) {
    undoShellCreation(runtime, window_id, created, saved);
    return status;
  }
  return {};
}

Status relayoutShellViews(Runtime& runtime, std::uint64_t window_id) {
  const auto index = shellRecordIndex(runtime, window_id);
  // A window without a shell has nothing to lay out, which counts as success.
  if (!index) return {};
  // Copied out: the platform calls below must not read the table.
  static thread_local WindowShellRecord record;
  static thread_local ShellViewSpec specs[kShellSpecCapacity];
  record = runtime.shells[*index];
  // The rebuilt specs point into `record`, so it must stay unchanged until the layout is done.
  const std::size_t count = specsFromRecord(record, specs);
  return applyShellViews(runtime, window_id, std::span<const ShellViewSpec>(specs, count),
                         shellBoundsForWindow(runtime, window_id), true, nullptr);
}

void removeShellRecord(Runtime& runtime, std::uint64_t window_id) {
  const auto index = shellRecordIndex(runtime, window_id);
  if (!index) return;
  // Closes the gap and keeps the order: removing index 1 of 4 moves 2 to 1 and 3 to 2. A removed
  // last record needs no move.
  for (std::uint32_t i = *index + 1; i < runtime.shell_count; ++i) runtime.shells[i - 1] = runtime.shells[i];
  --runtime.shell_count;
}

void removeWindowRuntimeViews(Runtime& runtime, std::uint64_t window_id) {
  if (RuntimeWindow* window = findWindowById(runtime, window_id)) {
    window->has_main_web_view_parent = false;
    window->main_web_view_parent.clear();
  }
  removeShellRecord(runtime, window_id);
  // Removal moves later slots down, so the walk runs from the end. Going forwards, with slots 1
  // and 2 both of this window, removing 1 would bring 2 into its place and the loop would step
  // over it.
  for (std::uint32_t i = runtime.view_count; i > 0; --i) {
    if (runtime.views[i - 1].window_id == window_id) removeViewAt(runtime, i - 1);
  }
  for (std::uint32_t i = runtime.web_view_count; i > 0; --i) {
    if (runtime.web_views[i - 1].window_id == window_id) removeWebViewAt(runtime, i - 1);
  }
}

// Covers the fields that placing a shell can touch. Zoom and focus are not part of it.
MainWebViewState saveMainWebViewState(const RuntimeWindow& window) {
  MainWebViewState saved;
  saved.has_parent = window.has_main_web_view_parent;
  saved.parent = window.main_web_view_parent;
  saved.frame = window.main_web_view_frame;
  saved.layer = window.main_web_view_layer;
  saved.frame_explicit = window.main_web_view_frame_explicit;
  return saved;
}

void restoreMainWebViewState(Runtime& runtime, std::uint64_t window_id, const MainWebViewState& saved) {
  RuntimeWindow* window = findWindowById(runtime, window_id);
  if (window == nullptr) return;
  const PlatformServices& services = runtime.platform.services;
  // Without a source the platform is not called, and the record alone is put back.
  if (window->source.present) {
    const bool frame_changed =
        !(window->main_web_view_frame == saved.frame) || window->main_web_view_frame_explicit != saved.frame_explicit;
    const bool layer_changed = window->main_web_view_layer != saved.layer;
    if (frame_changed && services.setWebViewFrame != nullptr) {
      (void)services.setWebViewFrame(services.context, window_id, "main", saved.frame);
    }
    if (layer_changed && services.setWebViewLayer != nullptr) {
      (void)services.setWebViewLayer(services.context, window_id, "main", saved.layer);
    }
    // Looked up again because the window table may have changed during the platform calls.
    window = findWindowById(runtime, window_id);
    if (window == nullptr) return;
  }
  // Written whatever the platform answered, so the record returns to the saved state in any case.
  window->main_web_view_frame = saved.frame;
  window->main_web_view_frame_explicit = saved.frame_explicit;
  window->main_web_view_layer = saved.layer;
  window->has_main_web_view_parent = saved.has_parent;
  window->main_web_view_parent = saved.parent;
}

Status validateShellViewParentAcyclic(std::span<const ShellViewSpec> specs) {
  // A chain longer than the number of shell views must revisit one: a cycle.
  for (const ShellViewSpec& start : specs) {
    const ShellViewSpec* spec = &start;
    for (std::size_t steps = 0; spec->parent; ++steps) {
      // With 3 specs, a chain without a cycle follows at most 2 parents. Reaching step 3 with a
      // parent still to follow means a label came up twice.
      if (steps >= specs.size()) return fail(Error::InvalidLayout);
      const auto parent = std::find_if(specs.begin(), specs.end(),
                                       [&](const ShellViewSpec& other) { return other.label == *spec->parent; });
      // A parent outside the declaration is refused too, so children can hang only on views
      // declared with them.
      if (parent == specs.end()) return fail(Error::InvalidLayout);
      spec = &*parent;
    }
  }
  return {};
}

Status validateShellChromeIcon(std::string_view name) {
  if (name.empty()) return {};
  // The limit includes the prefix, so a name after "app:" has at most 60 characters.
  if (name.size() > 64) return fail(Error::InvalidName);
  if (name.starts_with("app:")) {
    name.remove_prefix(4);
    // The prefix alone names nothing, while a wholly empty name was accepted above.
    if (name.empty()) return fail(Error::InvalidName);
  }
  for (char c : name) {
    // Explicit ranges do not depend on the locale. "app:my-icon" passes; a capital, a dot or a
    // second colon is refused.
    const bool allowed = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (!allowed) return fail(Error::InvalidName);
  }
  return {};
}

}  // namespace teskar
