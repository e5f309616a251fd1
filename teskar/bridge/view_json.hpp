#pragma once

// The view JSON object of the view commands: 112 members in a fixed order,
// no whitespace, written from a view's public snapshot and, for GPU-surface
// views, the figures of its last canvas frame.
#include <cstddef>
#include <string_view>

#include "teskar/base/byte_writer.hpp"
#include "teskar/base/result.hpp"
#include "teskar/canvas/model/gpu_surface_frame.hpp"
#include "teskar/runtime/view_info.hpp"

namespace teskar {

inline constexpr std::size_t kViewJsonMemberCount = 112;

// The member names in writing order.
std::string_view viewJsonMemberName(std::size_t index);

// Writes one object. The canvas frame figures are those of the view's
// snapshot unless `last_frame` gives another frame record to report.
Status writeViewJsonToWriter(const ViewInfo& info, ByteWriter& writer, const GpuSurfaceFrame* last_frame = nullptr);

// The canvas frame figure members of the view object, comma-separated,
// without braces.
Status writeCanvasFrameFigureMembers(const GpuSurfaceFrame& frame, ByteWriter& writer);

// The JSON object of a child web view or a window's own web view.
Status writeWebViewJsonToWriter(const WebViewInfo& info, ByteWriter& writer);

}  // namespace teskar
