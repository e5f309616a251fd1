#pragma once

// A window's declared shell turned into real views: validated, created
// through the view registry, docked and nested inside the window, stored for
// relayout when the window's size or insets change.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "teskar/base/bounded_list.hpp"
#include "teskar/base/fixed_string.hpp"
#include "teskar/base/result.hpp"
#include "teskar/runtime/window_shell.hpp"

namespace teskar {

struct Runtime;
struct RuntimeWindow;

// Default size of a kind where a spec declares none and the surroundings
// give none.
struct ShellKindSize {
  float width = 0;
  float height = 0;
};
ShellKindSize shellDefaultSize(ViewKind kind);

// The main web view state a failed shell creation puts back.
struct MainWebViewState {
  bool has_parent = false;
  FixedString<kShellLabelBytes> parent;
  Rect frame;
  std::int32_t layer = 0;
  bool frame_explicit = false;
};

// Labels of the views one shell creation made, in creation order.
using ShellCreatedList = BoundedList<FixedString<kShellLabelBytes>, kShellSpecCapacity>;

// Validates the declaration against the window, creates its views inside
// `bounds` and stores it. On failure every view it created is closed again,
// last first, and the main web view is put back as it was.
Status createShellViews(Runtime& runtime, std::uint64_t window_id, std::span<const ShellViewSpec> specs,
                        Rect bounds);

// Lays the stored shell out again in shellBoundsForWindow; a window without
// a shell succeeds at once. Views the page closed are skipped.
Status relayoutShellViews(Runtime& runtime, std::uint64_t window_id);

// The layout itself; in create mode it creates the views (recording their
// labels in `created`), in relayout mode it moves them.
Status applyShellViews(Runtime& runtime, std::uint64_t window_id, std::span<const ShellViewSpec> specs,
                       Rect bounds, bool relayout, ShellCreatedList* created);

// The frame of a spec docked to an edge of a rectangle.
Rect dockedShellFrame(Rect rect, const ShellViewSpec& spec, DockEdge edge);

// Drops everything the window owns in the runtime: views, web views, shell
// record and main-web-view parent. Nothing is asked of the platform.
void removeWindowRuntimeViews(Runtime& runtime, std::uint64_t window_id);

// Removes the window's shell record (later records move down).
void removeShellRecord(Runtime& runtime, std::uint64_t window_id);

MainWebViewState saveMainWebViewState(const RuntimeWindow& window);
void restoreMainWebViewState(Runtime& runtime, std::uint64_t window_id, const MainWebViewState& saved);

// Start-up checks of a declaration: every parent names a spec and no chain
// comes back to itself (InvalidLayout otherwise).
Status validateShellViewParentAcyclic(std::span<const ShellViewSpec> specs);
// An icon name of a chrome command: empty, or up to 64 bytes of a-z, 0-9,
// "_" and "-" after an optional "app:" prefix (InvalidName otherwise).
Status validateShellChromeIcon(std::string_view name);

}  // namespace teskar
