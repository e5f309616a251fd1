#pragma once

// The three automation texts printed from one snapshot: "snapshot.txt"
// (`writeText`), "accessibility.txt" (`writeA11yText`) and "windows.txt"
// (`writeWindowsText`), and the widget detail writers both widget lines
// share. Each stops at the writer's first error and returns it; what was
// written stays in the writer.
#include <span>

#include "teskar/automation/automation_snapshot.hpp"
#include "teskar/automation/text_writer.hpp"

namespace teskar {

Status writeText(const AutomationSnapshot& snapshot, TextWriter& writer);
Status writeA11yText(const AutomationSnapshot& snapshot, TextWriter& writer);
Status writeWindowsText(const AutomationSnapshot& snapshot, TextWriter& writer);

// A float as the shortest plain decimal that reads back to it; "nan" for
// every NaN, "-0" for negative zero.
Status writeSnapshotFloat(TextWriter& writer, float value);

// Each writes its " key=[...]" part, or nothing when the part is absent.
Status writeWidgetGrid(const SnapshotWidget& widget, TextWriter& writer);
Status writeWidgetGridValue(TextWriter& writer, std::string_view field, std::uint64_t value, bool& first);
Status writeWidgetList(const SnapshotWidget& widget, TextWriter& writer);
Status writeWidgetScroll(const SnapshotWidget& widget, TextWriter& writer);
Status writeWidgetVirtualRange(const SnapshotWidget& widget, TextWriter& writer);
Status writeWidgetState(const SnapshotWidget& widget, TextWriter& writer);
Status writeWidgetStateFlag(TextWriter& writer, std::string_view word, bool& first);
Status writeWidgetActions(const WidgetActionFlags& actions, TextWriter& writer);
Status writeWidgetAction(TextWriter& writer, std::string_view word, bool& first);
Status writeWidgetTextRanges(const SnapshotWidget& widget, TextWriter& writer);
Status writeWidgetContextMenu(std::span<const ContextMenuItem> items, TextWriter& writer);

}  // namespace teskar
