// The screenshot command: plans a view's canvas frame like the frame tick,
// draws it with the reference renderer into page-allocated buffers, encodes
// it as PNG and replaces "screenshot-<label>.png" through one rename.
#include "teskar/automation/automation_screenshot.hpp"

#include <cmath>
#include <cstring>

#include "teskar/automation/automation_widgets.hpp"
#include "teskar/automation/screenshot_files.hpp"
#include "teskar/base/byte_writer.hpp"
#include "teskar/base/hash.hpp"
#include "teskar/base/page_buffer.hpp"
#include "teskar/canvas/display_list.hpp"
#include "teskar/reference/pixel_rules.hpp"
#include "teskar/reference/png_writer.hpp"
#include "teskar/reference/reference_renderer.hpp"
#include "teskar/reference/render_surface.hpp"
#include "teskar/reference/transfer_tables.hpp"
#include "teskar/runtime/file_system.hpp"
#include "teskar/runtime/journal.hpp"
#include "teskar/runtime/runtime.hpp"
#include "teskar/runtime/runtime_log.hpp"
#include "teskar/runtime/window_table.hpp"

namespace teskar {

namespace {

// A side of exactly 16384 pixels still passes. The limit is a whole number, so rounding an
// accepted side up cannot take it past the limit.
constexpr float kMaxScreenshotSide = 16384;
// Sets the length of the image array on the stack in publishAutomationScreenshot; referenceImages
// copies no more than this many.
constexpr std::size_t kMaxScreenshotImages = 64;

// Rejects NaN, infinities, zero and negative values. A bad scale from the command is an error,
// while a bad scale from the plan is replaced by 1.
bool validScale(float scale) { return std::isfinite(scale) && scale > 0; }

// Points times scale, rounded up; checked for each side and for the bytes.
Result<ScreenshotPixelSize> scaledPixelSize(float width, float height, float scale) {
  const float w = width * scale;
  const float h = height * scale;
  // Tests the product, not the inputs, so two finite values whose product overflows to infinity
  // are refused too. A view with a zero side fails here. Example: 100.5 by 50 points at scale 1.5
  // gives 150.75 by 75, which becomes 151 by 75 pixels.
  const auto usable = [](float v) { return std::isfinite(v) && v > 0 && v <= kMaxScreenshotSide; };
  if (!usable(w) || !usable(h)) return fail(Error::InvalidGpuSurfacePixels);
  ScreenshotPixelSize size{static_cast<std::uint64_t>(std::ceil(w)), static_cast<std::uint64_t>(std::ceil(h))};
  std::uint64_t bytes = 0;
  // The byte count is computed only for the check and then dropped; callers may multiply the two
  // sides by 4 again without overflow.
  if (__builtin_mul_overflow(size.width, size.height, &bytes) || __builtin_mul_overflow(bytes, 4, &bytes)) {
    return fail(Error::InvalidGpuSurfacePixels);
  }
  return size;
}

// The first open view of the window with the label, which must be a GPU
// surface.
Result<std::uint32_t> drawnView(const Runtime& runtime, std::uint64_t window_id, std::string_view label) {
  const RuntimeWindow* window = findWindowById(runtime, window_id);
  if (window == nullptr || !window->open) return fail(Error::WindowNotFound);
  const std::optional<std::uint32_t> index = findAutomationView(runtime, window_id, label);
  if (!index) return fail(Error::ViewNotFound);
  if (runtime.views[*index].kind != ViewKind::gpu_surface) return fail(Error::InvalidViewOptions);
  return *index;
}

// Overwrites the pixels, alpha included, without blending. Rows are packed with no padding: on a
// surface 100 pixels wide, x 10 and y 2 start at byte (2 * 100 + 10) * 4 = 840. There is no bounds
// check, so the rectangle must lie inside the surface.
void fillRect(ReferenceRenderSurface& surface, const PixelRect& rect, Rgba8 colour) {
  const std::span<std::uint8_t> pixels = surface.pixels();
  for (std::uint64_t y = rect.y; y < rect.y + rect.height; ++y) {
    std::uint8_t* row = pixels.data() + (y * surface.width() + rect.x) * 4;
    for (std::uint64_t x = 0; x < rect.width; ++x) {
      row[x * 4] = colour.r;
      row[x * 4 + 1] = colour.g;
      row[x * 4 + 2] = colour.b;
      row[x * 4 + 3] = colour.a;
    }
  }
}

// The plan's images as the renderer takes them; the description's two
// words are the image's width and height.
std::size_t referenceImages(const CanvasFrame& frame, std::span<ReferenceImage> out) {
  const std::size_t count = std::min(frame.image_resources.size(), out.size());
  for (std::size_t i = 0; i < count; ++i) {
    const RenderImageResource& resource = frame.image_resources[i];
    out[i] = ReferenceImage{resource.image, resource.description[0], resource.description[1], resource.pixels,
                            {resource.description[0], resource.description[1]}};
  }
  return count;
}

// Clears first and draws second, so the commands land on the view's clear colour. The dirty bounds
// come in the plan's units and are scaled before use, as each command is.
Status drawFrame(const CanvasFrame& frame, const RuntimeView& view, float scale, ReferenceRenderSurface& surface) {
  const Color clear{view.clear_color[0], view.clear_color[1], view.clear_color[2], view.clear_color[3]};
  const Rgba8 colour = colorToRgba8(clear);
  const std::optional<Rect> dirty =
      frame.dirty_bounds.present != 0 ? std::optional<Rect>(referenceScaledRect(frame.dirty_bounds.rect, scale)) : std::nullopt;
  if (frame.full_repaint != 0) {
    fillRect(surface, PixelRect{0, 0, surface.width(), surface.height()}, colour);
  } else if (dirty) {
    if (const auto rect = referencePixelRect(*dirty, surface.width(), surface.height())) fillRect(surface, *rect, colour);
  } else {
    // With neither a full repaint nor dirty bounds there is nothing to draw, and the surface keeps
    // its contents.
    return {};
  }
  // Commands run in the order of the pass, and the first failure ends the drawing.
  for (const RenderCommand& command : frame.pass.commands) {
    TRY(renderCommand(surface, referenceScaledCommand(command, scale), dirty));
  }
  return {};
}

// Does nothing unless a recorder is active. The payload gets a hash and the length of the PNG
// instead of its bytes, which is why a small stack buffer is enough: the label plus 32 bytes for
// the rest.
void journalScreenshot(Runtime& runtime, std::string_view label, float scale, std::string_view png) {
  SessionRecorder* recorder = runtime.session_recorder;
  if (recorder == nullptr || !recorder->active()) return;
  std::uint8_t payload[kViewLabelBytes + 32];
  const std::size_t length = screenshotJournalPayload(recorder->events_committed, label, scale, wyhash(png, 0),
                                                      png.size(), payload);
  recorder->recordScreenshot(std::span<const std::uint8_t>(payload, length));
}

}  // namespace

// The cheap checks come before the page allocations, and each failed step returns before the file
// is written. With automation disabled the command reports success and writes nothing.
Status publishAutomationScreenshot(Runtime& runtime, const AppHandle&, const AutomationScreenshotArguments& arguments) {
  if (!runtime.automation_enabled) return {};
  if (!validScale(arguments.scale)) return fail(Error::InvalidCommand);
  const std::uint32_t found = TRY(automationGpuSurfaceViewIndexByLabel(runtime, arguments.view_label));
  // Found again by its own label: the command's may be an address.
  FixedString<kViewLabelBytes> label;
  (void)label.assign(runtime.views[found].label.view(), Error::ViewLabelTooLarge);
  const std::uint32_t view_index = TRY(drawnView(runtime, runtime.views[found].window_id, label.view()));
  const RuntimeView& view = runtime.views[view_index];
  // Both GPU sides must be positive, otherwise both come from the view's frame. A GPU size of 800
  // by 0 is not mixed with the frame's height.
  const bool gpu_sized = view.gpu_width > 0 && view.gpu_height > 0;
  const float width_pt = gpu_sized ? view.gpu_width : view.frame.width;
  const float height_pt = gpu_sized ? view.gpu_height : view.frame.height;
  // The buffers are sized from the view before the plan exists. Example: 200 by 100 points at
  // scale 2 gives 400 by 200 pixels, so each buffer takes 320000 bytes.
  const ScreenshotPixelSize allocated = TRY(scaledPixelSize(width_pt, height_pt, arguments.scale));
  const std::uint64_t buffer_bytes = allocated.width * allocated.height * 4;
  PageBuffer pixels;
  PageBuffer scratch;
  TRY(pixels.allocate(buffer_bytes));
  TRY(scratch.allocate(buffer_bytes));

  CanvasFrameInputs inputs;
  inputs.frame_index = view.gpu_frame.frame_index;
  inputs.timestamp_ns = motionClockNow(motionClockOf(view.gpu_frame));
  inputs.width = width_pt;
  inputs.height = height_pt;
  inputs.scale = arguments.scale;
  // The buffer is new and holds no earlier frame, so a partial repaint would leave the rest of the
  // picture unpainted.
  inputs.force_full = 1;
  const CanvasFrame frame = TRY(planCanvasFrameForView(runtime, view_index, inputs));
  const float plan_scale = validScale(frame.scale) ? frame.scale : 1;
  // The plan reports its own size and scale, which may differ from those requested. The picture
  // follows the plan, provided it fits the buffers already allocated; a smaller one uses only
  // their first part.
  const ScreenshotPixelSize size = TRY(scaledPixelSize(frame.width, frame.height, plan_scale));
  if (size.width * size.height * 4 > buffer_bytes) return fail(Error::ReferenceRenderSurfaceTooSmall);
  (void)ensureTransferTables();

  ReferenceImage images[kMaxScreenshotImages];
  const std::size_t image_count = referenceImages(frame, images);
  const std::uint64_t used = size.width * size.height * 4;
  ReferenceRenderSurface surface =
      TRY(ReferenceRenderSurface::make(size.width, size.height, pixels.bytes().first(used),
                                       scratch.bytes().first(used), std::span(images, image_count)));
  TRY(drawFrame(frame, runtime.views[view_index], plan_scale, surface));

  // The encoded size is worked out beforehand, so the writer gets one buffer of that length.
  const std::uint64_t png_bytes = TRY(pngEncodedSize(size.width, size.height));
  PageBuffer png;
  TRY(png.allocate(png_bytes));
  ByteWriter writer(png.chars());
  TRY(encodeRgba8Png(pixels.bytes().first(used), size.width, size.height, writer));
  // The file takes the label as the command gave it, while the journal entry below takes the
  // view's own label.
  TRY(writeAutomationScreenshotFile(runtime.automation, arguments.view_label, writer.view()));
  // Comes after the write, so a screenshot whose file could not be written leaves no journal
  // entry.
  journalScreenshot(runtime, label.view(), arguments.scale, writer.view());
  const TraceField fields[] = {TraceField::ofText("view", arguments.view_label),
                               TraceField::ofU64("width", size.width), TraceField::ofU64("height", size.height),
                               TraceField::ofU64("bytes", writer.view().size())};
  logAt(runtime, TraceLevel::info, "automation.screenshot", "screenshot published", fields);
  return {};
}

}  // namespace teskar
